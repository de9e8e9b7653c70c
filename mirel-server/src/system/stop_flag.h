#pragma once

// A flag that one thread raises and another waits for in poll(2) on its
// listening socket: raising it shuts that socket down, which wakes the
// waiter at once (and refuses new clients from then on) without taking a
// descriptor of its own.

#include <atomic>

namespace mirel_server {

class StopFlag {
public:
    // Raises the flag and wakes the waiter. Async-signal-safe (atomics and
    // shutdown(2)), so a signal handler may call it.
    void raise() noexcept;
    bool raised() const noexcept { return raised_.load(std::memory_order_acquire); }
    // The listening socket that raise() shuts down; shut down at once when
    // the flag is already raised. -1 forgets it (before it is closed).
    void wake_listener(int listener) noexcept;

private:
    std::atomic<bool> raised_{false};
    std::atomic<int> listener_{-1};
};

} // namespace mirel_server
