#pragma once

// A flag that one thread raises and another waits for in poll(2) beside
// its other descriptors: raising it makes its descriptor readable, so the
// waiter wakes at once instead of at its next time-out.

#include <atomic>

namespace mirel_server {

class StopFlag {
public:
    StopFlag();
    ~StopFlag();
    StopFlag(const StopFlag&) = delete;
    StopFlag& operator=(const StopFlag&) = delete;

    // Raises the flag and wakes the waiter. Async-signal-safe (an atomic
    // store and write(2)), so a signal handler may call it.
    void raise() noexcept;
    bool raised() const noexcept { return raised_.load(std::memory_order_acquire); }
    // Readable once the flag is raised; -1 when no descriptor could be
    // made, and the waiter must then look at raised() now and then.
    int wake_fd() const noexcept { return fd_; }

private:
    std::atomic<bool> raised_{false};
    int fd_ = -1;
};

} // namespace mirel_server
