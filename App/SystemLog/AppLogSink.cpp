#include "SystemLog/AppLogSink.h"

#include <syslog.h>

namespace mirel::app {

namespace {

void appendQuoted(QString& out, const QString& text) {
    out += QLatin1Char('"');
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case 0:
            out += QLatin1String("\\0");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() == 0x2028 || c.unicode() == 0x2029) {
                out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
            } else {
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
}

} // namespace

AppLogSink::AppLogSink() {
    // The identifier has static storage, as openlog keeps the pointer.
    openlog(kIdentifier, LOG_PID, LOG_USER);
}

QString AppLogSink::renderLine(const LogEvent& event) {
    QString line = event.module + QLatin1Char(' ') + event.event + QLatin1Char(' ');
    if (event.fields.empty()) {
        return line + QLatin1String("[:]");
    }
    line += QLatin1Char('[');
    bool first = true;
    for (const auto& [key, value] : event.fields) {
        if (!first) {
            line += QLatin1String(", ");
        }
        first = false;
        appendQuoted(line, key);
        line += QLatin1String(": ");
        appendQuoted(line, value);
    }
    line += QLatin1Char(']');
    return line;
}

int AppLogSink::priorityFor(const QString& level) {
    if (level == QLatin1String("ERROR") || level == QLatin1String("WARN")) {
        return LOG_ERR;
    }
    return LOG_INFO;
}

void AppLogSink::emit(const LogEvent& event) {
    const QByteArray line = renderLine(event).toUtf8();
    // Always through "%s": the line is data, never a format.
    syslog(priorityFor(event.level), "%s", line.constData());
}

} // namespace mirel::app
