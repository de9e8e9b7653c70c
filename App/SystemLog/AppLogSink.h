#pragma once

#include "Seams/LogEvent.h"

namespace mirel::app {

// The application's sink: each record becomes one line in the system log
// through syslog(3), under the bundle identifier. "ERROR" and "WARN" go at
// error priority, every other level at info. The sink does no redaction of
// its own: emitters sanitise their fields first.
class AppLogSink final : public LogSink {
public:
    static constexpr const char* kIdentifier = MIREL_BUNDLE_IDENTIFIER;
    static constexpr const char* kCategory = "app";

    AppLogSink(); // opens the log handle once
    void emit(const LogEvent& event) override;

    // `module event ["key": "value", ...]`, "[:]" for no fields. Quotes,
    // backslashes and control characters inside keys and values are escaped,
    // so one record is always exactly one line.
    static QString renderLine(const LogEvent& event);
    // The syslog priority of a level (exact, case-sensitive comparison).
    static int priorityFor(const QString& level);
};

} // namespace mirel::app
