#pragma once

#include <memory>

#include "Logging/LogRedactor.h"
#include "Seams/LogEvent.h"

namespace mirel {

// The emitting convention every component follows: stamp the time, redact the
// fields, fill in the component's fixed module, emit once. Components hold one
// of these instead of repeating the four steps.
class ComponentLogger {
public:
    ComponentLogger() = default;
    ComponentLogger(std::shared_ptr<LogSink> sink, QString module)
        : sink_(std::move(sink)), module_(std::move(module)) {}

    void emit(const QString& level, const QString& event, const LogFields& fields = {}) const {
        if (sink_) {
            sink_->emit(LogEvent{logTimestampNow(), level, module_, event, LogRedactor::sanitize(fields)});
        }
    }
    // For the records whose contract leaves `ts` empty.
    void emitUnstamped(const QString& level, const QString& event, const LogFields& fields = {}) const {
        if (sink_) {
            sink_->emit(LogEvent{QString(), level, module_, event, LogRedactor::sanitize(fields)});
        }
    }
    // For components whose records carry the time of their own clock.
    void emitAt(const QString& ts, const QString& level, const QString& event, const LogFields& fields = {}) const {
        if (sink_) {
            sink_->emit(LogEvent{ts, level, module_, event, LogRedactor::sanitize(fields)});
        }
    }
    void info(const QString& event, const LogFields& fields = {}) const { emit(QStringLiteral("INFO"), event, fields); }
    void warn(const QString& event, const LogFields& fields = {}) const { emit(QStringLiteral("WARN"), event, fields); }
    void error(const QString& event, const LogFields& fields = {}) const { emit(QStringLiteral("ERROR"), event, fields); }
    void debug(const QString& event, const LogFields& fields = {}) const { emit(QStringLiteral("DEBUG"), event, fields); }

    const std::shared_ptr<LogSink>& sink() const { return sink_; }
    const QString& module() const { return module_; }

private:
    std::shared_ptr<LogSink> sink_;
    QString module_;
};

} // namespace mirel
