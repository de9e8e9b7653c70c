#pragma once

// Small helpers of the app benchmarks: times in milliseconds, the main
// thread's own CPU time, percentiles, and an event loop that sleeps between
// events (so that the thread's CPU time is the app's work, not a spin).
#include <algorithm>
#include <chrono>
#include <time.h>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace mirel::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time the calling thread has used, in ms.
inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The value at fraction `p` (0 to 1) of the sorted values; 0 for none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * double(v.size() - 1))];
}

// Runs the event loop as the app does until `done` holds or `limit` has
// passed; false when it never held. The thread sleeps until an event comes
// (a 5 ms timer wakes it to look again): processEvents() with a time limit
// never sleeps, and its spinning would count as the app's work.
template <typename F>
bool runUntil(F done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace mirel::bench
