#pragma once

#include <mutex>
#include <vector>

#include "Foundation/LogEvent.h"

namespace mirel {

// Keeps every record in arrival order; tests read them back with events().
class InMemoryLogSink final : public LogSink {
public:
    void emit(const LogEvent& event) override {
        std::lock_guard lock(lock_);
        storage_.push_back(event);
    }
    std::vector<LogEvent> events() const {
        std::lock_guard lock(lock_);
        return storage_;
    }

private:
    mutable std::mutex lock_;
    std::vector<LogEvent> storage_;
};

} // namespace mirel
