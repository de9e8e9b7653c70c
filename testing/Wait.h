#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace mirel::testing {

// Polls `cond` every few milliseconds until it holds or `timeout` passes;
// its last answer.
inline bool waitUntil(const std::function<bool()>& cond,
                      std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

} // namespace mirel::testing
