#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "Seams/LogEvent.h"

namespace mirel {

// Keeps every record in arrival order; tests read them back with events().
class InMemoryLogSink final : public LogSink {
public:
    void emit(const LogEvent& event) override {
        std::function<void(const LogEvent&)> observer;
        {
            std::lock_guard lock(lock_);
            storage_.push_back(event);
            observer = observer_;
        }
        if (observer) {
            observer(event);
        }
    }
    // Called with every record as it is kept, on the thread that emits it
    // (tests that act at a given moment of the code they watch).
    void setObserver(std::function<void(const LogEvent&)> observer) {
        std::lock_guard lock(lock_);
        observer_ = std::move(observer);
    }
    std::vector<LogEvent> events() const {
        std::lock_guard lock(lock_);
        return storage_;
    }

private:
    mutable std::mutex lock_;
    std::vector<LogEvent> storage_;
    std::function<void(const LogEvent&)> observer_;
};

} // namespace mirel
