#include "Logging/DiagnosticsReport.h"

#include <QStringList>

#include "Logging/LogRedactor.h"

namespace mirel::DiagnosticsReport {

namespace {
constexpr qsizetype kLabelWidth = 12;
constexpr size_t kMaxRecentEvents = 20;

QString labelled(const char* label, const QString& value) {
    return QString::fromLatin1(label).leftJustified(kLabelWidth, QLatin1Char(' ')) + QLatin1Char(' ') + value;
}
} // namespace

QString render(const Input& input) {
    QStringList lines;
    lines << QStringLiteral("Mirel Diagnostics") << labelled("Generated", input.generatedAt)
          << labelled("App", input.appVersion) << labelled("OS", input.osVersion) << QString()
          << QStringLiteral("[ Runtime ]") << labelled("Engine", rawValue(input.engineKind))
          << labelled("UDS",
                      input.udsConnected ? QStringLiteral("connected") : QStringLiteral("disconnected"))
          << labelled("Reconnects", QString::number(input.reconnectCount)) << QString()
          << QStringLiteral("[ Session ]")
          << labelled("Session",
                      input.sessionId ? LogRedactor::truncateID(*input.sessionId) : QStringLiteral("none"))
          << labelled("Messages", QString::number(input.messageCount)) << QString()
          << QStringLiteral("[ Recent Events ]");
    if (input.recentEvents.empty()) {
        lines << QStringLiteral("none");
    }
    for (size_t i = 0; i < input.recentEvents.size() && i < kMaxRecentEvents; ++i) {
        lines << input.recentEvents[i];
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace mirel::DiagnosticsReport
