#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace mirel {

// An unbounded multi-producer, multi-consumer stream of values: the form an
// asynchronous stream takes here. `next()` blocks until a value arrives or the
// channel is closed and drained, then returns nullopt.
template <typename T> class Channel {
public:
    // Returns false (and drops the value) once the channel is closed.
    bool send(T value) {
        bool wake = false;
        {
            std::lock_guard lock(m_);
            if (closed_) {
                return false;
            }
            q_.push_back(std::move(value));
            // A receiver not waiting looks at the queue before it waits, so
            // only one that waits needs waking (which costs a lock and a
            // system call on every value of a fast stream).
            wake = waiting_ > 0;
        }
        if (wake) {
            cv_.notify_one();
        }
        return true;
    }

    // Sends the values in order under one lock, with at most one wake-up;
    // `values` is left empty. False (all dropped) once the channel is closed.
    template <typename Values> bool sendAll(Values& values) {
        int waiting = 0;
        const size_t count = values.size();
        {
            std::lock_guard lock(m_);
            if (closed_) {
                values.clear();
                return false;
            }
            for (auto& value : values) {
                q_.push_back(std::move(value));
            }
            waiting = count > 0 ? waiting_ : 0;
        }
        values.clear();
        if (waiting > 1 && count > 1) {
            cv_.notify_all();
        } else if (waiting > 0) {
            cv_.notify_one();
        }
        return true;
    }

    void close() {
        {
            std::lock_guard lock(m_);
            closed_ = true;
        }
        cv_.notify_all();
    }

    bool isClosed() const {
        std::lock_guard lock(m_);
        return closed_;
    }

    std::optional<T> next() {
        std::unique_lock lock(m_);
        waitLocked(lock);
        return popLocked();
    }

    // Like next(), but takes every value queued by then, in order: one
    // wake-up and one lock for all that came meanwhile. Empty once the
    // channel is closed and drained.
    std::deque<T> nextAll() {
        std::unique_lock lock(m_);
        waitLocked(lock);
        std::deque<T> out;
        out.swap(q_);
        return out;
    }

    // Like next(), but also returns nullopt when `stop` is requested.
    std::optional<T> next(std::stop_token stop) {
        std::unique_lock lock(m_);
        ++waiting_;
        cv_.wait(lock, stop, [&] { return !q_.empty() || closed_; });
        --waiting_;
        return popLocked();
    }

    // Waits at most `timeout`; nullopt on time-out or when closed and drained.
    template <typename Rep, typename Period>
    std::optional<T> nextFor(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(m_);
        ++waiting_;
        cv_.wait_for(lock, timeout, [&] { return !q_.empty() || closed_; });
        --waiting_;
        return popLocked();
    }

    std::optional<T> tryNext() {
        std::lock_guard lock(m_);
        return popLocked();
    }

private:
    void waitLocked(std::unique_lock<std::mutex>& lock) {
        ++waiting_;
        cv_.wait(lock, [&] { return !q_.empty() || closed_; });
        --waiting_;
    }

    std::optional<T> popLocked() {
        if (q_.empty()) {
            return std::nullopt;
        }
        T v = std::move(q_.front());
        q_.pop_front();
        return v;
    }

    mutable std::mutex m_;
    std::condition_variable_any cv_;
    std::deque<T> q_;
    int waiting_ = 0; // receivers inside a wait
    bool closed_ = false;
};

} // namespace mirel
