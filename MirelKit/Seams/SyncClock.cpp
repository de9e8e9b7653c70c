#include "Seams/SyncClock.h"

#include <condition_variable>
#include <mutex>

namespace mirel {

bool cancellableSleep(std::chrono::nanoseconds duration, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    auto deadline = std::chrono::steady_clock::now() + duration;
    // wait_until with a stop token returns the predicate's value: true only
    // when the stop was requested.
    bool stopped = cv.wait_until(lock, stop, deadline, [] { return false; });
    return !stopped && !stop.stop_requested();
}

void SystemSyncClock::sleepFor(std::chrono::nanoseconds duration, std::stop_token stop) {
    if (!cancellableSleep(duration, stop)) {
        throw CancelledError();
    }
}

} // namespace mirel
