#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "Chat/ChatMessage.h"
#include "Seams/LogEvent.h"
#include "Protocol/TurnSnapshot.h"
#include "Protocol/WireEnum.h"

namespace mirel {

// Puts engine turns into the caller's transcript buckets (transcript key to
// message list). Pure apart from the buckets passed in and the log sink; the
// caller serialises access to the buckets.
namespace SessionTranscriptMerger {

using Buckets = std::map<QString, std::vector<ChatMessage>>;
using IdMaker = std::function<QString()>;

// One finished engine turn.
struct Frame {
    enum class Terminal { done, stopped, failed };

    QString sessionId;
    QString assistantText;
    Terminal terminal = Terminal::done;

    friend bool operator==(const Frame&, const Frame&) = default;
};

struct Outcome {
    enum class Kind { applied, rejectedSessionMismatch, rejectedEmptySession };

    Kind kind = Kind::applied;
    QString sessionId;       // applied: the trimmed session id
    QString frameSession;    // rejectedSessionMismatch
    QString expectedSession; // rejectedSessionMismatch

    static Outcome applied(QString sessionId) { return {Kind::applied, std::move(sessionId), {}, {}}; }
    static Outcome rejectedSessionMismatch(QString frameSession, QString expectedSession) {
        return {Kind::rejectedSessionMismatch, {}, std::move(frameSession), std::move(expectedSession)};
    }
    static Outcome rejectedEmptySession() { return {Kind::rejectedEmptySession, {}, {}, {}}; }

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Appends the frame as an assistant line of its (trimmed) session's bucket,
// after checking it against the expected session when one is given. A
// rejected frame changes nothing and the id maker is not called.
Outcome apply(const Frame& frame, const std::optional<QString>& expectedSessionId, Buckets& buckets,
              const IdMaker& makeMessageId, const std::shared_ptr<LogSink>& logger);

// Merges the engine's transcript pull. Absent when the text is blank,
// repeats the last assistant line of the open chat's bucket, or belongs to a
// turn already filed and ended. Lines are only appended: a turn that is still
// streaming is filed as a streaming line marked with its turn id, and only a
// later pull of that same turn updates it in place (its text, then its final
// status); a pull of any other turn leaves it alone and adds its own line.
std::optional<Outcome> applySnapshot(const TurnSnapshot& snapshot, const QString& storageKey,
                                     Buckets& buckets, const IdMaker& makeMessageId,
                                     const std::shared_ptr<LogSink>& logger);

// Whether the text repeats the last assistant line of the bucket (both
// trimmed, compared exactly).
bool shouldSkipDuplicateAssistant(const Buckets& buckets, const QString& storageKey, const QString& text);

// Files the transcript store's list under its (trimmed) key; a blank key
// changes nothing.
void persistStore(const std::vector<ChatMessage>& messages, const QString& storageKey, Buckets& buckets);

// interrupted gives stopped, failed gives failed; streaming and committed
// give done.
Frame::Terminal terminal(TurnStatus status);

} // namespace SessionTranscriptMerger

template <> struct EnumTexts<SessionTranscriptMerger::Frame::Terminal> {
    using Terminal = SessionTranscriptMerger::Frame::Terminal;
    static constexpr std::string_view name = "turn ending";
    static constexpr std::array<EnumText<Terminal>, 3> cases{{
        {Terminal::done, "done"},
        {Terminal::stopped, "stopped"},
        {Terminal::failed, "failed"},
    }};
};

} // namespace mirel
