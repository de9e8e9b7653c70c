#pragma once

// An engine log sink for tests that keeps every line as
// "<level> <module> <event> <extra>".

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log/logutil.h"

namespace mirel_server::test_support {

class RecordingLogSink final : public logutil::LogSink {
public:
    void emit(std::string_view level, std::string_view module, std::string_view event,
              std::string_view extra) override {
        std::lock_guard lk(mu_);
        lines_.push_back(std::string(level) + " " + std::string(module) + " " + std::string(event) + " " +
                         std::string(extra));
    }
    std::vector<std::string> lines() {
        std::lock_guard lk(mu_);
        return lines_;
    }

private:
    std::mutex mu_;
    std::vector<std::string> lines_;
};

} // namespace mirel_server::test_support
