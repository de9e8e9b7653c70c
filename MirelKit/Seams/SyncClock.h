#pragma once

#include <chrono>
#include <stdexcept>
#include <stop_token>

namespace mirel {

// Thrown by a sleep whose waiting task was cancelled.
class CancelledError : public std::runtime_error {
public:
    CancelledError() : std::runtime_error("cancelled") {}
};

// Injectable clock. `sleepFor` blocks the caller and throws CancelledError
// when `stop` is requested before the duration has passed.
class SyncClock {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    virtual ~SyncClock() = default;
    virtual TimePoint now() const = 0;
    virtual void sleepFor(std::chrono::nanoseconds duration, std::stop_token stop = {}) = 0;
};

// The wall clock with a cancellable sleep.
class SystemSyncClock final : public SyncClock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
    void sleepFor(std::chrono::nanoseconds duration, std::stop_token stop = {}) override;
};

// Sleeps up to `duration`, waking early when `stop` is requested.
// Returns false when woken by the stop request.
bool cancellableSleep(std::chrono::nanoseconds duration, std::stop_token stop);

} // namespace mirel
