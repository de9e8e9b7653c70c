#pragma once

// The engine's log file: one JSON object per line,
// {"level","module","event","extra"} in that order, appended to runtime.log.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace mirel_server::logutil {

// The engine's log seam. Never fails towards the caller; any thread.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void emit(std::string_view level, std::string_view module, std::string_view event,
                      std::string_view extra) = 0;
};

// Appends one line to `path`, creating missing folders (0700) and the file
// (0600): the log is its user's alone. Every failure only loses that line. The whole line goes out in one
// write so lines from different threads never interleave.
void append_log(const std::filesystem::path& path, std::string_view level, std::string_view module,
                std::string_view event, std::string_view extra);

// Longest client-supplied value a log line carries whole.
inline constexpr size_t kMaxLoggedValueBytes = 256;

// A value a client (or a model) supplied, as it goes into a log line: whole
// when it is at most kMaxLoggedValueBytes long, else its first bytes up to
// that bound (never splitting a UTF-8 sequence) followed by
// "…[cut <total> bytes]", so that no request can flood the log.
std::string clip(std::string_view value);

// The line append_log writes, newline included.
std::string format_log_line(std::string_view level, std::string_view module, std::string_view event,
                            std::string_view extra);

class FileLogSink final : public LogSink {
public:
    explicit FileLogSink(std::filesystem::path path) : path_(std::move(path)) {}
    void emit(std::string_view level, std::string_view module, std::string_view event,
              std::string_view extra) override {
        append_log(path_, level, module, event, extra);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Keeps nothing; for components built without a log file.
class NullLogSink final : public LogSink {
public:
    void emit(std::string_view, std::string_view, std::string_view, std::string_view) override {}
};

} // namespace mirel_server::logutil
