#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QString>

#include "Chat/ChatMessage.h"
#include "Logging/ComponentLogger.h"

namespace mirel {

// A canned assistant reply for the offline scripted conversation.
struct ScriptedReplyGenerator {
    std::vector<QString> chunks;
    // When set, the reply stops once this many chunks have been streamed
    // (a value of 0 or less stops after the first chunk).
    std::optional<int> stopAfterChunks;

    friend bool operator==(const ScriptedReplyGenerator&, const ScriptedReplyGenerator&) = default;
};

// The transcript of the open chat, the one place a running turn changes it.
// Every operation holds the store's mutex for its whole run, so each is
// atomic with respect to the others and may be called from any thread.
// An id that matches no line makes an operation a no-op; with duplicate ids
// only the first line is touched. The log sink and the id makers are called
// under the mutex and must not call back into the store.
class ChatSessionStore final {
public:
    using IdMaker = std::function<QString()>;

    // A fresh random UUID as upper-case hyphenated text.
    static QString freshUUID();

    explicit ChatSessionStore(std::vector<ChatMessage> messages = {},
                              std::shared_ptr<LogSink> logger = nullptr,
                              IdMaker makeID = &ChatSessionStore::freshUUID,
                              IdMaker assistantID = &ChatSessionStore::freshUUID);
    ChatSessionStore(const ChatSessionStore&) = delete;
    ChatSessionStore& operator=(const ChatSessionStore&) = delete;

    // A copy of the whole list, taken under the lock.
    std::vector<ChatMessage> messages() const;
    // A copy of the first line with that id, or none: what a reader that
    // follows one streaming line takes instead of the whole list.
    std::optional<ChatMessage> message(const QString& id) const;

    QString
    beginUserMessage(const QString& text,
                     const std::optional<std::vector<ChatImageAttachment>>& attachments = std::nullopt);
    void markUserSent(const QString& id);
    void markUserFailed(const QString& id, const QString& errorText);
    QString beginAssistantMessage(const std::optional<QString>& senderName = std::nullopt);
    // Appends to the line's text. A line that is still open becomes
    // `streaming`; a finished line (stopped, failed, done) keeps its status so
    // that a late chunk cannot leave the reply "running" for ever.
    void appendDelta(const QString& id, const QString& chunk);
    void recordToolUpdate(const QString& id, const QString& name, const QString& status);
    void finishAssistant(const QString& id, ChatMessageStatus status);
    void stopStreaming();
    void attachApproval(const QString& messageID, const ApprovalCard& card);
    std::optional<ApprovalCard> approvalCard(const QString& messageID) const;
    void setApprovalState(const QString& messageID, ApprovalState state);
    void replaceMessages(std::vector<ChatMessage> messages);

    // Offline scripted turns, no engine involved.
    void submit(const QString& text, const ScriptedReplyGenerator& generator);
    void retryLastFailure(const ScriptedReplyGenerator& generator);
    void retryFailedUser(const QString& id, const ScriptedReplyGenerator& generator);

    // Most progress steps kept per line.
    static constexpr size_t maxProgressSteps = 12;

private:
    ChatMessage* findLocked(const QString& id);
    const ChatMessage* findLocked(const QString& id) const;
    void updateLocked(const QString& id, const QString& text, ChatMessageStatus status);
    void statusChangedLocked(const QString& id, ChatMessageStatus status);
    void logLocked(const QString& event, const LogFields& fields) const;
    void submitLocked(const QString& text, const ScriptedReplyGenerator& generator);
    void failedReplyLocked();
    void scriptedReplyLocked(const ScriptedReplyGenerator& generator);

    mutable std::mutex lock_;
    std::vector<ChatMessage> messages_;
    ComponentLogger logger_;
    IdMaker makeID_;
    IdMaker assistantID_;
};

} // namespace mirel
