#pragma once

#include <mutex>
#include <utility>

namespace mirel {

// A value behind its own lock, readable and writable from any thread.
template <typename T> class LockBox {
public:
    LockBox() = default;
    explicit LockBox(T initial) : value_(std::move(initial)) {}

    T get() const {
        std::lock_guard lock(m_);
        return value_;
    }
    void set(T v) {
        std::lock_guard lock(m_);
        value_ = std::move(v);
    }
    template <typename F> auto withLock(F&& f) {
        std::lock_guard lock(m_);
        return f(value_);
    }

private:
    mutable std::mutex m_;
    T value_{};
};

} // namespace mirel
