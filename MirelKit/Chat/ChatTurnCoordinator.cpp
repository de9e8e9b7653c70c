#include "Chat/ChatTurnCoordinator.h"

#include <deque>

#include "Protocol/MirelErrorCode.h"
#include "Seams/TextRules.h"

namespace mirel {

ChatTurnCoordinator::ChatTurnCoordinator(std::shared_ptr<ChatSessionStore> store,
                                         std::shared_ptr<ChatEngineTransport> transport,
                                         std::shared_ptr<LogSink> logger,
                                         std::shared_ptr<ApprovalDecisionWaiter> approvals)
    : store_(std::move(store)), transport_(std::move(transport)),
      log_(std::move(logger), QStringLiteral("chat.engine")), approvals_(std::move(approvals)) {}

void ChatTurnCoordinator::logInfo(const QString& event, const LogFields& fields) const {
    log_.emitUnstamped(QStringLiteral("INFO"), event, fields);
}
void ChatTurnCoordinator::logWarn(const QString& event, const LogFields& fields) const {
    log_.emitUnstamped(QStringLiteral("WARN"), event, fields);
}
void ChatTurnCoordinator::logError(const QString& event, const LogFields& fields) const {
    log_.emitUnstamped(QStringLiteral("ERROR"), event, fields);
}

void ChatTurnCoordinator::setOnTranscriptChange(std::function<void()> callback) {
    std::lock_guard lock(lock_);
    onTranscriptChange_ = std::move(callback);
}

void ChatTurnCoordinator::setOnStreamUpdate(std::function<void()> callback) {
    std::lock_guard lock(lock_);
    onStreamUpdate_ = std::move(callback);
}

void ChatTurnCoordinator::transcriptChanged() const {
    std::function<void()> cb;
    {
        std::lock_guard lock(lock_);
        cb = onTranscriptChange_;
    }
    if (cb) {
        cb();
    }
}

void ChatTurnCoordinator::streamUpdated() const {
    std::function<void()> cb;
    {
        std::lock_guard lock(lock_);
        cb = onStreamUpdate_;
    }
    if (cb) {
        cb();
    }
}

std::optional<QString> ChatTurnCoordinator::activeTurnId() const {
    std::lock_guard lock(lock_);
    return activeTurnId_;
}

std::optional<QString> ChatTurnCoordinator::activeAssistantId() const {
    std::lock_guard lock(lock_);
    return activeAssistantId_;
}

void ChatTurnCoordinator::send(const QString& text,
                               const std::optional<std::vector<ChatImageAttachment>>& attachments,
                               const std::optional<QString>& senderName) {
    const QString userId = store_->beginUserMessage(text, attachments);
    logInfo(QStringLiteral("turn.send_requested"),
            {{QStringLiteral("chars"), QString::number(text::graphemeCount(text))},
             {QStringLiteral("images"), QString::number(attachments ? attachments->size() : 0)}});
    if (!transport_->isOnline()) {
        store_->markUserFailed(userId, offlineErrorText);
        logError(QStringLiteral("turn.send_failed"), {{QStringLiteral("code"), offlineErrorText}});
        transcriptChanged();
        return;
    }
    store_->markUserSent(userId);
    // Shown (and kept) before the engine is asked, however long it takes to
    // answer.
    transcriptChanged();
    std::optional<ChatTurnHandle> handle;
    try {
        handle.emplace(transport_->sendTurn(text));
    } catch (...) {
        const QString code = failureCode(std::current_exception(), MirelErrorCode::runtimeCrashed);
        store_->markUserFailed(userId, code);
        logError(QStringLiteral("turn.send_failed"), {{QStringLiteral("code"), code}});
        releaseUnclaimedMessage();
        transcriptChanged();
        return;
    }

    // A message an approval request opened before any turn claimed it is
    // adopted. While another turn is still streaming, this turn gets a
    // message of its own, so that two streams never write into one reply.
    QString assistantId;
    bool adopt = false;
    {
        std::lock_guard lock(lock_);
        if (activeAssistantId_ && !activeTurnId_) {
            assistantId = *activeAssistantId_;
            adopt = true;
        }
    }
    if (!adopt) {
        // Beside its question: held aside with it when its conversation was
        // switched out while the turn started.
        assistantId = store_->beginAssistantMessage(senderName, userId);
    }
    {
        std::lock_guard lock(lock_);
        activeTurnId_ = handle->turnId;
        activeAssistantId_ = assistantId;
        runningReplies_[assistantId] = handle->turnId;
    }
    transcriptChanged();
    runTurn(*handle, assistantId);
}

void ChatTurnCoordinator::sendOnboardingGreeting(const QString& text,
                                                 const std::optional<QString>& senderName) {
    if (!transport_->isOnline()) {
        logWarn(QStringLiteral("bot.onboarding_skipped"),
                {{QStringLiteral("reason"), QStringLiteral("offline")}});
        return;
    }
    logInfo(QStringLiteral("bot.onboarding_greeting"),
            {{QStringLiteral("chars"), QString::number(text::graphemeCount(text))}});
    std::optional<ChatTurnHandle> handle;
    try {
        handle.emplace(transport_->sendTurn(text));
    } catch (const MirelError& e) {
        logWarn(QStringLiteral("bot.onboarding_skipped"), {{QStringLiteral("reason"), rawValue(e.code())}});
        releaseUnclaimedMessage();
        return;
    } catch (...) {
        logWarn(QStringLiteral("bot.onboarding_skipped"),
                {{QStringLiteral("reason"), QStringLiteral("runtime_error")}});
        releaseUnclaimedMessage();
        return;
    }
    const QString assistantId = store_->beginAssistantMessage(senderName);
    {
        std::lock_guard lock(lock_);
        activeTurnId_ = handle->turnId;
        activeAssistantId_ = assistantId;
        runningReplies_[assistantId] = handle->turnId;
    }
    transcriptChanged();
    runTurn(*handle, assistantId);
}

void ChatTurnCoordinator::runTurn(const ChatTurnHandle& handle, const QString& assistantId) {
    const QString t = QStringLiteral("t");
    // Every event that came while the last ones were applied is taken at
    // once, and a run of deltas goes into the store as one append under one
    // lock: the same text, without a lock and a wake-up per chunk.
    QString deltas;
    bool haveDeltas = false;
    auto flushDeltas = [&] {
        if (haveDeltas) {
            store_->appendDelta(assistantId, deltas);
            streamUpdated();
            deltas.clear();
            haveDeltas = false;
        }
    };
    for (std::deque<ChatTurnEvent> batch; !(batch = handle.events->nextAll()).empty();) {
        for (ChatTurnEvent& event : batch) {
            if (event.kind == ChatTurnEvent::Kind::delta) {
                deltas += event.text;
                haveDeltas = true;
                continue;
            }
            flushDeltas();
            applyEvent(event, assistantId, t);
        }
        flushDeltas();
    }
    // Found by id, so a reply whose conversation is no longer shown (held
    // aside by the store) is closed too.
    const std::optional<ChatMessage> reply = store_->message(assistantId);
    if (reply && reply->status == ChatMessageStatus::streaming) {
        store_->finishAssistant(assistantId, ChatMessageStatus::stopped);
        logWarn(QStringLiteral("turn.stream_ended_without_terminal"),
                {{QStringLiteral("assistantId"), assistantId}});
        transcriptChanged();
    }
    // A question still open when its turn's events have ended (the engine or
    // the connection went away) has nobody left to take its answer.
    if (const auto card = store_->approvalCard(assistantId); card && card->state == ApprovalState::pending) {
        store_->setApprovalState(assistantId, ApprovalState::denied);
        approvals_->resolve(card->id, ApprovalDecisionWaiter::deny);
        transcriptChanged();
    }
    clearActiveIfOwned(handle.turnId, assistantId);
}

void ChatTurnCoordinator::applyEvent(const ChatTurnEvent& event, const QString& assistantId,
                                     const QString& t) {
    switch (event.kind) {
    case ChatTurnEvent::Kind::delta:
        store_->appendDelta(assistantId, event.text);
        streamUpdated();
        break;
    case ChatTurnEvent::Kind::toolUpdate:
        store_->recordToolUpdate(assistantId, event.name, event.status);
        logInfo(QStringLiteral("tool.invoked"),
                {{QStringLiteral("tool"), event.name}, {QStringLiteral("sandbox"), event.status}});
        streamUpdated();
        if (settleApprovalCard(assistantId, event.name, event.status)) {
            transcriptChanged();
        }
        break;
    case ChatTurnEvent::Kind::approvalRequested:
        store_->attachApproval(assistantId,
                               ApprovalCard{event.id, event.tool, event.preview, ApprovalState::pending});
        logInfo(QStringLiteral("tool.invoked"), {{QStringLiteral("tool"), event.tool},
                                                 {QStringLiteral("sandbox"), QStringLiteral("pending")},
                                                 {QStringLiteral("id"), event.id}});
        transcriptChanged();
        break;
    case ChatTurnEvent::Kind::failed: {
        bool stoppedByUser = false;
        {
            std::lock_guard lock(lock_);
            stoppedByUser = stoppedReplies_.contains(assistantId);
        }
        store_->finishAssistant(assistantId,
                                stoppedByUser ? ChatMessageStatus::stopped : ChatMessageStatus::failed);
        logError(QStringLiteral("turn.send_failed"), {{QStringLiteral("code"), event.code},
                                                      {QStringLiteral("status"), QStringLiteral("failed")}});
        break;
    }
    case ChatTurnEvent::Kind::stopped:
        store_->finishAssistant(assistantId, ChatMessageStatus::stopped);
        logInfo(QStringLiteral("turn.status_changed"),
                {{QStringLiteral("status"), QStringLiteral("stopped")}, {QStringLiteral("turnId"), t}});
        break;
    case ChatTurnEvent::Kind::done:
        store_->finishAssistant(assistantId, ChatMessageStatus::done);
        logInfo(QStringLiteral("turn.status_changed"),
                {{QStringLiteral("status"), QStringLiteral("done")}, {QStringLiteral("turnId"), t}});
        break;
    }
}

bool ChatTurnCoordinator::settleApprovalCard(const QString& assistantId, const QString& toolName,
                                             const QString& status) {
    // The engine, not the click, has the last word on a tool it asked about:
    // when it reports the call refused (an answer that came after it had
    // stopped waiting counts as a refusal there), the card says so too,
    // whatever the user picked.
    const QString s = text::trimmedWhitespaceAndNewlines(status);
    if (s != QLatin1String("denied") && s != QLatin1String("cancelled")) {
        return false;
    }
    const auto card = store_->approvalCard(assistantId);
    if (!card || card->tool != text::trimmedWhitespaceAndNewlines(toolName) ||
        card->state == ApprovalState::denied) {
        return false;
    }
    store_->setApprovalState(assistantId, ApprovalState::denied);
    // A question the engine closed while the card still waited (its turn
    // was stopped, or it gave up waiting) needs no answer from the user.
    if (card->state == ApprovalState::pending) {
        approvals_->resolve(card->id, ApprovalDecisionWaiter::deny);
    }
    return true;
}

void ChatTurnCoordinator::releaseUnclaimedMessage() {
    // A turn that failed to start leaves no active ids behind: a message an
    // approval request opened for it is let go, so that the next turn does
    // not adopt it. A turn still running keeps its own ids.
    std::lock_guard lock(lock_);
    if (!activeTurnId_) {
        activeAssistantId_.reset();
    }
}

void ChatTurnCoordinator::clearActiveIfOwned(const QString& turnId, const QString& assistantId) {
    // A newer turn that started meanwhile keeps its own ids.
    std::lock_guard lock(lock_);
    if (const auto running = runningReplies_.find(assistantId);
        running != runningReplies_.end() && running->second == turnId) {
        runningReplies_.erase(running);
        stoppedReplies_.erase(assistantId);
    }
    if (activeTurnId_ == turnId && activeAssistantId_ == assistantId) {
        activeTurnId_.reset();
        activeAssistantId_.reset();
    }
}

void ChatTurnCoordinator::abort() {
    std::optional<QString> turnId;
    std::optional<QString> assistantId;
    {
        std::lock_guard lock(lock_);
        turnId = activeTurnId_;
        assistantId = activeAssistantId_;
        if (assistantId && runningReplies_.contains(*assistantId)) {
            stoppedReplies_.insert(*assistantId);
        }
    }
    approvals_->denyAll();
    if (turnId) {
        try {
            transport_->abort(*turnId);
        } catch (...) {
            // The message is closed as stopped all the same.
        }
    }
    if (assistantId) {
        store_->finishAssistant(*assistantId, ChatMessageStatus::stopped);
    } else {
        store_->stopStreaming();
    }
    transcriptChanged();
}

void ChatTurnCoordinator::abortReply(const QString& assistantId) {
    std::optional<QString> turnId;
    bool active = false;
    {
        std::lock_guard lock(lock_);
        if (const auto running = runningReplies_.find(assistantId); running != runningReplies_.end()) {
            turnId = running->second;
            stoppedReplies_.insert(assistantId);
        }
        active = activeAssistantId_ == assistantId;
    }
    if (!turnId && active) {
        abort(); // opened by an approval request, its turn not known yet
        return;
    }
    if (const auto card = store_->approvalCard(assistantId); card && card->state == ApprovalState::pending) {
        approvals_->resolve(card->id, ApprovalDecisionWaiter::deny);
    }
    if (turnId) {
        try {
            transport_->abort(*turnId);
        } catch (...) {
            // The message is closed as stopped all the same.
        }
    }
    store_->finishAssistant(assistantId, ChatMessageStatus::stopped);
    transcriptChanged();
}

QString ChatTurnCoordinator::handleApprovalRequest(const QString& id, const QString& tool,
                                                   const QString& preview,
                                                   const std::optional<QString>& turnId) {
    std::optional<QString> assistantId;
    {
        std::lock_guard lock(lock_);
        // With several turns running, the question goes beside the reply of
        // the turn that asks, not the latest one.
        if (turnId) {
            for (const auto& [reply, turn] : runningReplies_) {
                if (turn == *turnId) {
                    assistantId = reply;
                    break;
                }
            }
        }
        if (!assistantId) {
            assistantId = activeAssistantId_;
        }
    }
    if (!assistantId) {
        const QString opened = store_->beginAssistantMessage(std::nullopt);
        std::lock_guard lock(lock_);
        if (!activeAssistantId_) {
            activeAssistantId_ = opened;
        }
        assistantId = activeAssistantId_;
    }
    store_->attachApproval(*assistantId, ApprovalCard{id, tool, preview, ApprovalState::pending});
    logInfo(QStringLiteral("tool.invoked"), {{QStringLiteral("tool"), tool},
                                             {QStringLiteral("sandbox"), QStringLiteral("pending")},
                                             {QStringLiteral("id"), id}});
    transcriptChanged();
    return approvals_->wait(id);
}

void ChatTurnCoordinator::setApproval(const QString& messageID, ApprovalState state) {
    const auto card = store_->approvalCard(messageID);
    // A card that no longer waits keeps what it shows: the engine closed its
    // question (the card reads refused), or it was answered already.
    if (card && card->state != ApprovalState::pending) {
        return;
    }
    store_->setApprovalState(messageID, state);
    transcriptChanged();
    if (card) {
        if (auto decision = ApprovalDecisionWaiter::decision(state)) {
            approvals_->resolve(card->id, *decision);
        }
    }
}

void ChatTurnCoordinator::denyPendingApprovals() {
    approvals_->denyAll();
}

} // namespace mirel
