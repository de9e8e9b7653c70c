#include "Chat/SessionTranscriptMerger.h"

#include "Seams/TextRules.h"
#include "Logging/ComponentLogger.h"

namespace mirel::SessionTranscriptMerger {

namespace {

ComponentLogger loggerFor(const std::shared_ptr<LogSink>& sink) {
    return ComponentLogger(sink, QStringLiteral("ui.transcript"));
}

ChatMessageStatus statusOf(Frame::Terminal t) {
    switch (t) {
    case Frame::Terminal::done:
        return ChatMessageStatus::done;
    case Frame::Terminal::stopped:
        return ChatMessageStatus::stopped;
    case Frame::Terminal::failed:
        return ChatMessageStatus::failed;
    }
    return ChatMessageStatus::done;
}

void logApplied(const ComponentLogger& log, const QString& sessionId, const QString& text,
                ChatMessageStatus status) {
    log.info(QStringLiteral("transcript_frame_applied"),
             {{QStringLiteral("sessionId"), sessionId},
              {QStringLiteral("chars"), QString::number(text::graphemeCount(text))},
              {QStringLiteral("status"), rawValue(status)}});
}

// A pull of a running turn is filed as a streaming line, so that it is not
// taken for a finished reply.
ChatMessageStatus lineStatus(TurnStatus status) {
    switch (status) {
    case TurnStatus::streaming:
        return ChatMessageStatus::streaming;
    case TurnStatus::interrupted:
        return ChatMessageStatus::stopped;
    case TurnStatus::failed:
        return ChatMessageStatus::failed;
    case TurnStatus::committed:
        return ChatMessageStatus::done;
    }
    return ChatMessageStatus::done;
}

std::optional<Outcome> checkSession(const QString& sessionId, const std::optional<QString>& expectedSessionId,
                                    const ComponentLogger& log) {
    if (sessionId.isEmpty()) {
        log.warn(QStringLiteral("transcript_frame_dropped"),
                 {{QStringLiteral("reason"), QStringLiteral("empty_session")}});
        return Outcome::rejectedEmptySession();
    }
    if (expectedSessionId) {
        const QString expected = text::trimmedWhitespaceAndNewlines(*expectedSessionId);
        if (!expected.isEmpty() && expected != sessionId) {
            log.warn(
                QStringLiteral("transcript_session_mismatch"),
                {{QStringLiteral("frameSession"), sessionId}, {QStringLiteral("expectedSession"), expected}});
            return Outcome::rejectedSessionMismatch(sessionId, expected);
        }
    }
    return std::nullopt;
}

Outcome appendLine(const QString& sessionId, const QString& text, ChatMessageStatus status, Buckets& buckets,
                   const IdMaker& makeMessageId, const ComponentLogger& log) {
    auto& bucket = buckets[sessionId];
    bucket.emplace_back(makeMessageId ? makeMessageId() : QString(), ChatRole::assistant, status, text);
    logApplied(log, sessionId, text, status);
    return Outcome::applied(sessionId);
}

} // namespace

Outcome apply(const Frame& frame, const std::optional<QString>& expectedSessionId, Buckets& buckets,
              const IdMaker& makeMessageId, const std::shared_ptr<LogSink>& logger) {
    const auto log = loggerFor(logger);
    const QString sessionId = text::trimmedWhitespaceAndNewlines(frame.sessionId);
    if (auto rejected = checkSession(sessionId, expectedSessionId, log)) {
        return *rejected;
    }
    return appendLine(sessionId, frame.assistantText, statusOf(frame.terminal), buckets, makeMessageId, log);
}

std::optional<Outcome> applySnapshot(const TurnSnapshot& snapshot, const QString& storageKey,
                                     Buckets& buckets, const IdMaker& makeMessageId,
                                     const std::shared_ptr<LogSink>& logger) {
    const QString text = text::trimmedWhitespaceAndNewlines(snapshot.accumulatedText);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const ChatMessageStatus status = lineStatus(snapshot.turnStatus);
    const auto log = loggerFor(logger);
    const QString sessionId = text::trimmedWhitespaceAndNewlines(snapshot.sessionId);
    const QString& turnId = snapshot.turnId;

    // The line an earlier pull filed for this same turn: brought up to date
    // while it is still streaming, never filed twice. A line of any other
    // turn is never touched.
    if (!sessionId.isEmpty() && !turnId.isEmpty()) {
        if (auto it = buckets.find(sessionId); it != buckets.end()) {
            for (auto line = it->second.rbegin(); line != it->second.rend(); ++line) {
                if (line->role != ChatRole::assistant || line->engineTurnId != turnId) {
                    continue;
                }
                if (line->status != ChatMessageStatus::streaming ||
                    (text::trimmedWhitespaceAndNewlines(line->text) == text &&
                     status == ChatMessageStatus::streaming)) {
                    return std::nullopt;
                }
                line->text = text;
                line->status = status;
                logApplied(log, sessionId, text, status);
                return Outcome::applied(sessionId);
            }
        }
    }

    if (shouldSkipDuplicateAssistant(buckets, storageKey, text)) {
        return std::nullopt;
    }
    if (auto rejected = checkSession(sessionId, std::nullopt, log)) {
        return *rejected;
    }
    auto outcome = appendLine(sessionId, text, status, buckets, makeMessageId, log);
    if (!turnId.isEmpty()) {
        buckets[sessionId].back().engineTurnId = turnId;
    }
    return outcome;
}

bool shouldSkipDuplicateAssistant(const Buckets& buckets, const QString& storageKey, const QString& text) {
    const QString key = text::trimmedWhitespaceAndNewlines(storageKey);
    auto it = buckets.find(key);
    if (it == buckets.end()) {
        return false;
    }
    const QString wanted = text::trimmedWhitespaceAndNewlines(text);
    for (auto m = it->second.rbegin(); m != it->second.rend(); ++m) {
        if (m->role == ChatRole::assistant) {
            return text::trimmedWhitespaceAndNewlines(m->text) == wanted;
        }
    }
    return false;
}

void persistStore(const std::vector<ChatMessage>& messages, const QString& storageKey, Buckets& buckets) {
    const QString key = text::trimmedWhitespaceAndNewlines(storageKey);
    if (key.isEmpty()) {
        return;
    }
    buckets[key] = messages;
}

Frame::Terminal terminal(TurnStatus status) {
    switch (status) {
    case TurnStatus::interrupted:
        return Frame::Terminal::stopped;
    case TurnStatus::failed:
        return Frame::Terminal::failed;
    case TurnStatus::streaming:
    case TurnStatus::committed:
        return Frame::Terminal::done;
    }
    return Frame::Terminal::done;
}

} // namespace mirel::SessionTranscriptMerger
