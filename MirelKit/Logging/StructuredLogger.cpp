#include "Logging/StructuredLogger.h"

#include <chrono>

#include <QDateTime>

#include "Logging/LogRedactor.h"

namespace mirel {

namespace {

QString isoSeconds(SyncClock::TimePoint t) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

} // namespace

StructuredLogger::StructuredLogger(std::shared_ptr<LogSink> sink, std::shared_ptr<SyncClock> clock,
                                   double dedupWindowSeconds)
    : sink_(std::move(sink)), clock_(std::move(clock)), dedupWindowSeconds_(dedupWindowSeconds) {}

void StructuredLogger::log(const QString& level, const QString& module, const QString& event,
                           const LogFields& fields) {
    const auto now = clock_ ? clock_->now() : std::chrono::system_clock::now();
    // The key takes the session as passed in, before it is shortened.
    auto session = fields.find(QStringLiteral("sessionId"));
    const QString key = module + QLatin1Char('|') + event + QLatin1Char('|') +
                        (session == fields.end() ? QString() : session->second);
    LogFields sanitized = LogRedactor::sanitize(fields);

    bool emit = false;
    {
        std::lock_guard guard(lock_);
        auto it = dedupMap_.find(key);
        if (it == dedupMap_.end()) {
            dedupMap_.emplace(key, DedupEntry{now, 0});
            emit = true;
        } else {
            const double elapsed = std::chrono::duration<double>(now - it->second.lastEmitted).count();
            if (elapsed < dedupWindowSeconds_) {
                ++it->second.suppressed;
            } else {
                if (it->second.suppressed > 0) {
                    sanitized[QStringLiteral("suppressedCount")] = QString::number(it->second.suppressed);
                }
                it->second = DedupEntry{now, 0};
                emit = true;
            }
        }
    }
    if (emit && sink_) {
        sink_->emit(LogEvent{isoSeconds(now), level, module, event, std::move(sanitized)});
    }
}

} // namespace mirel
