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
    // follows one streaming line takes instead of the whole list. Lines held
    // aside (switchMessages) are found too.
    std::optional<ChatMessage> message(const QString& id) const;

    QString
    beginUserMessage(const QString& text,
                     const std::optional<std::vector<ChatImageAttachment>>& attachments = std::nullopt);
    void markUserSent(const QString& id);
    void markUserFailed(const QString& id, const QString& errorText);
    QString beginAssistantMessage(const std::optional<QString>& senderName = std::nullopt);
    // The same, opened in the list that holds the line `besideID`: held
    // aside with it when that line is (see switchMessages), else shown.
    QString beginAssistantMessage(const std::optional<QString>& senderName, const QString& besideID);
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
    // Shows another conversation in place of this one, as replaceMessages()
    // does. With `holdAs`, the lines of the outgoing list a running turn
    // still writes into are held aside under that name rather than dropped:
    // its replies still streaming and, when the list ends in a question,
    // that question (its reply not opened yet). The operations above still
    // reach held lines by id, message() reads them, and a reply opened beside
    // a held question is held with it, until releaseHeld() lets them go. A
    // held line whose id the incoming list also holds comes back in place of
    // that copy, being the newer one. Returns the ids this call held aside.
    std::vector<QString> switchMessages(std::vector<ChatMessage> messages,
                                        const std::optional<QString>& holdAs = std::nullopt);
    struct HeldLine {
        QString holdAs;
        ChatMessage message;
    };
    // Copies of the held lines, in the order they were held.
    std::vector<HeldLine> heldLines() const;
    bool isHeld(const QString& id) const;
    // Lets a held line go; an id that is not held does nothing.
    void releaseHeld(const QString& id);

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
    // Lines of conversations no longer shown whose turns still run.
    std::vector<HeldLine> held_;
    ComponentLogger logger_;
    IdMaker makeID_;
    IdMaker assistantID_;
};

} // namespace mirel
