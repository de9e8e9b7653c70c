#pragma once

// Connects the transcript of the open chat with the engine: writes the user
// message, starts the turn through the transport, opens the assistant message
// that receives the reply, applies every turn event to it, shows approval
// cards and holds the engine's approval request until the user decides.
//
// Every operation blocks its calling thread (send() until the turn's events
// have ended); several may run at once from different threads. The lock
// guards only the two active ids and the callbacks and is never held across
// a transport call, a store call, a callback or a wait.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <QString>

#include "Chat/ApprovalDecisionWaiter.h"
#include "Chat/ChatEngineTransport.h"
#include "Chat/ChatSessionStore.h"
#include "Logging/ComponentLogger.h"

namespace mirel {

class ChatTurnCoordinator final {
public:
    static inline const QString offlineErrorText = QStringLiteral("NETWORK_OFFLINE");

    ChatTurnCoordinator(std::shared_ptr<ChatSessionStore> store,
                        std::shared_ptr<ChatEngineTransport> transport, std::shared_ptr<LogSink> logger,
                        std::shared_ptr<ApprovalDecisionWaiter> approvals);

    // Runs one turn for the text; returns when its event stream has ended,
    // or at once after a failed start. Never throws.
    void send(const QString& text,
              const std::optional<std::vector<ChatImageAttachment>>& attachments = std::nullopt,
              const std::optional<QString>& senderName = std::nullopt);
    // A turn without a user message (a new bot's greeting).
    void sendOnboardingGreeting(const QString& text, const std::optional<QString>& senderName = std::nullopt);
    // Denies waiting approvals, asks the engine to stop the active turn and
    // closes its assistant message as stopped.
    void abort();
    // Stops the turn that writes into this reply, the active one or an older
    // one still running, and closes the reply as stopped; the approval
    // waiting on its card, if any, is answered "deny", other turns' are left
    // waiting. The active message an approval request opened before its turn
    // was known: as abort(). Any other reply that no running turn writes
    // into is only closed: no other turn is stopped in its place.
    void abortReply(const QString& assistantId);

    // Shows a pending approval card on the reply of the turn `turnId` when
    // that turn is running here, else on the active assistant message
    // (opening one when none is active), and blocks until the user decides:
    // "once", "always" or "deny".
    QString handleApprovalRequest(const QString& id, const QString& tool, const QString& preview,
                                  const std::optional<QString>& turnId = std::nullopt);
    // Records the user's answer on the card of that message and releases the
    // waiting request (not for `pending`).
    void setApproval(const QString& messageID, ApprovalState state);
    void denyPendingApprovals();

    // Called from whatever thread makes the change, never under the lock.
    void setOnTranscriptChange(std::function<void()> callback);
    void setOnStreamUpdate(std::function<void()> callback);

    std::optional<QString> activeTurnId() const;
    std::optional<QString> activeAssistantId() const;

private:
    void runTurn(const ChatTurnHandle& handle, const QString& assistantId);
    void applyEvent(const ChatTurnEvent& event, const QString& assistantId, const QString& turnLabel);
    void clearActiveIfOwned(const QString& turnId, const QString& assistantId);
    void releaseUnclaimedMessage();
    bool settleApprovalCard(const QString& assistantId, const QString& toolName, const QString& status);
    void transcriptChanged() const;
    void streamUpdated() const;
    void logInfo(const QString& event, const LogFields& fields) const;
    void logWarn(const QString& event, const LogFields& fields) const;
    void logError(const QString& event, const LogFields& fields) const;

    const std::shared_ptr<ChatSessionStore> store_;
    const std::shared_ptr<ChatEngineTransport> transport_;
    const ComponentLogger log_;
    const std::shared_ptr<ApprovalDecisionWaiter> approvals_;

    mutable std::mutex lock_;
    std::optional<QString> activeTurnId_;
    std::optional<QString> activeAssistantId_;
    // Every running turn's reply id to its turn id.
    std::map<QString, QString> runningReplies_;
    // Replies the user stopped while their turn still runs. A stop refuses
    // the reply's waiting approval as it aborts the turn, and an engine that
    // reads the refusal first reports the turn failed: such a reply stays
    // stopped.
    std::set<QString> stoppedReplies_;
    std::function<void()> onTranscriptChange_;
    std::function<void()> onStreamUpdate_;
};

} // namespace mirel
