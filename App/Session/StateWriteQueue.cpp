#include "Session/StateWriteQueue.h"

namespace mirel::app {

StateWriteQueue::StateWriteQueue() {
    pool_.setMaxThreadCount(1);
    pool_.setObjectName(QStringLiteral("mirel.state-writes"));
}

StateWriteQueue::~StateWriteQueue() {
    waitForIdle();
    pool_.waitForDone();
}

void StateWriteQueue::submit(const QString& key, std::function<void()> job) {
    bool start = false;
    {
        std::lock_guard guard(lock_);
        auto [it, inserted] = jobs_.insert_or_assign(key, std::move(job));
        if (inserted) {
            order_.push_back(key);
        }
        if (!running_) {
            running_ = true;
            start = true;
        }
    }
    if (start) {
        pool_.start([this] { drain(); });
    }
}

void StateWriteQueue::drain() {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard guard(lock_);
            if (order_.empty()) {
                running_ = false;
                idle_.notify_all();
                return;
            }
            const QString key = order_.front();
            order_.pop_front();
            auto it = jobs_.find(key);
            job = std::move(it->second);
            jobs_.erase(it);
        }
        job();
    }
}

void StateWriteQueue::waitForIdle() {
    std::unique_lock guard(lock_);
    idle_.wait(guard, [this] { return !running_; });
}

} // namespace mirel::app
