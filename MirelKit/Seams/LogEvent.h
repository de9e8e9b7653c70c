#pragma once

#include <map>

#include <QString>

namespace mirel {

using LogFields = std::map<QString, QString>;

// One log record. `ts` is "YYYY-MM-DDTHH:MM:SSZ" (UTC, whole seconds) or
// empty where the emitter's contract says so.
struct LogEvent {
    QString ts;
    QString level; // "DEBUG", "INFO", "WARN", "ERROR"
    QString module;
    QString event;
    LogFields fields;

    friend bool operator==(const LogEvent&, const LogEvent&) = default;
};

// The application's log seam. Implementations accept calls from any thread.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void emit(const LogEvent& event) = 0;
};

// Current UTC time in the record form above.
QString logTimestampNow();

} // namespace mirel
