#include "Session/ConversationArea.h"

#include <QDateTime>
#include <QtConcurrent/QtConcurrentRun>

#include "Chat/ChatSlashCommands.h"
#include "Chat/SessionTranscriptMerger.h"
#include "Protocol/TurnSnapshot.h"
#include "Seams/TextRules.h"
#include "Session/AppSession.h"

namespace mirel::app {

namespace {

// A pull's outcome, carried back to the main thread.
struct PulledSnapshot {
    std::optional<TurnSnapshot> snapshot;
    QString code; // the error code when the pull failed
};

bool isStreamingReply(const ChatMessage& m) {
    return m.role == ChatRole::assistant && m.status == ChatMessageStatus::streaming;
}

} // namespace

ConversationArea::ConversationArea(AppSession& session)
    : SessionArea(session), transcriptStore_(std::make_shared<ChatSessionStore>(std::vector<ChatMessage>{},
                                                                                session.services().logger())),
      relay_(std::make_shared<MainThreadRelay>()),
      chatLog_(session.services().logger(), QStringLiteral("ui.chat")),
      turns_(transcriptStore_, session.services().logger()),
      approvals_(turns_, messages_, session.services().logger()) {
    relay_->target = this;
    ChatTurnCoordinator& coordinator = *turns_.coordinator();
    coordinator.setOnTranscriptChange([relay = relay_] { postTranscriptChange(relay); });
    coordinator.setOnStreamUpdate([relay = relay_] { postStreamUpdate(relay); });
    streamFrame_.setSingleShot(true);
    streamFrame_.setTimerType(Qt::PreciseTimer);
    streamFrame_.setInterval(streamFrameMs);
    connect(&streamFrame_, &QTimer::timeout, this, &ConversationArea::applyStreamUpdate);
    connect(&approvals_, &ConversationApprovals::answered, this, &ConversationArea::refreshMessagesFromStore);
}

ConversationArea::~ConversationArea() {
    {
        std::lock_guard lock(relay_->lock);
        relay_->target = nullptr;
    }
    turns_.coordinator()->setOnTranscriptChange({});
    turns_.coordinator()->setOnStreamUpdate({});
    // The turns end and are waited for when turns_ goes, before the rest.
}

void ConversationArea::postTranscriptChange(const std::shared_ptr<MainThreadRelay>& relay) {
    if (relay->transcriptPending.exchange(true)) {
        return;
    }
    std::lock_guard lock(relay->lock);
    if (relay->target) {
        QMetaObject::invokeMethod(relay->target.data(), &ConversationArea::applyTranscriptChange,
                                  Qt::QueuedConnection);
    }
}

void ConversationArea::postStreamUpdate(const std::shared_ptr<MainThreadRelay>& relay) {
    if (relay->streamPending.exchange(true)) {
        return;
    }
    std::lock_guard lock(relay->lock);
    if (relay->target) {
        QMetaObject::invokeMethod(
            relay->target.data(),
            [target = relay->target] {
                if (target && !target->streamFrame_.isActive()) {
                    target->streamFrame_.start();
                }
            },
            Qt::QueuedConnection);
    }
}

void ConversationArea::applyTranscriptChange() {
    relay_->transcriptPending = false;
    refreshMessagesFromStore();
    keepOpenTranscript();
    keepHeldLines(true);
    session().engineLink().syncBotStatuses();
}

void ConversationArea::applyStreamUpdate() {
    relay_->streamPending = false;
    // Only the lines that stream change with a chunk: each is copied from the
    // store on its own, the rest of the list is not looked at again.
    std::set<QString> streaming;
    for (const ChatMessage& m : messages_.rows()) {
        if (isStreamingReply(m)) {
            streaming.insert(m.id);
        }
    }
    // A held reply is not shown: its text reaches its cache with the next
    // change of its transcript or its turn's end.
    if (const std::optional<QString> active = turns_.coordinator()->activeAssistantId();
        active && !transcriptStore_->isHeld(*active)) {
        streaming.insert(*active);
    }
    bool complete = true;
    for (const QString& id : streaming) {
        if (const std::optional<ChatMessage> line = transcriptStore_->message(id)) {
            complete = messages_.setRow(*line) && complete;
        }
    }
    if (!complete) {
        refreshMessagesFromStore(); // a line the list does not show yet
        return;
    }
    updateIsStreaming();
}

void ConversationArea::updateIsStreaming() {
    const bool streaming = std::any_of(messages_.rows().begin(), messages_.rows().end(), isStreamingReply);
    if (assign(isStreaming_, streaming)) {
        Q_EMIT isStreamingChanged();
    }
}

void ConversationArea::startTurn(std::function<void(ChatTurnCoordinator&)> turn) {
    // A deleted bot's transcript is never written again: a turn in it would
    // be shown and lost.
    if (droppedKeys_.contains(shownTranscriptKey_)) {
        return;
    }
    ++runningTurns_[shownTranscriptKey_];
    turns_.run(std::move(turn)).then(this, [this, key = shownTranscriptKey_] { turnEnded(key); });
}

void ConversationArea::turnEnded(const QString& key) {
    if (const auto running = runningTurns_.find(key);
        running != runningTurns_.end() && --running->second <= 0) {
        runningTurns_.erase(running);
    }
    // The end of a send saves the transcript whatever the stream did; a
    // reply whose bot was left goes into that bot's transcript.
    refreshMessagesFromStore();
    keepOpenTranscript();
    keepHeldLines(true);
    if (key != shownTranscriptKey_ && !runningTurns_.contains(key)) {
        // No turn writes into that transcript any more: a line still open
        // there (its turn's engine went away without ending it) is closed,
        // as a restart would, rather than left streaming for ever.
        closeStreamingLines(key);
    }
    if (!runningTurns_.contains(key)) {
        // Reads that were to carry this transcript over now see all of it.
        for (auto waiting = readsAfterTurns_.begin(); waiting != readsAfterTurns_.end();) {
            const auto carry = carryFrom_.find(*waiting);
            if (carry == carryFrom_.end() || carry->second == key) {
                const QString next = *waiting;
                waiting = readsAfterTurns_.erase(waiting);
                loadTranscriptInBackground(next);
            } else {
                ++waiting;
            }
        }
    }
    session().engineLink().syncBotStatuses();
}

void ConversationArea::keepHeldLines(bool save) {
    std::set<QString> changed;
    for (const ChatSessionStore::HeldLine& held : transcriptStore_->heldLines()) {
        const QString& key = held.holdAs;
        const auto cached = transcripts_.find(key);
        if (cached == transcripts_.end()) {
            continue; // its file is still being read
        }
        std::vector<ChatMessage>& lines = cached->second;
        const auto kept = std::find_if(lines.begin(), lines.end(),
                                       [&](const ChatMessage& m) { return m.id == held.message.id; });
        if (kept == lines.end()) {
            lines.push_back(held.message);
            changed.insert(key);
        } else if (*kept != held.message) {
            *kept = held.message;
            changed.insert(key);
        }
        if (!runningTurns_.contains(key)) {
            transcriptStore_->releaseHeld(held.message.id);
        }
    }
    if (changed.empty()) {
        return;
    }
    Q_EMIT transcriptsChanged();
    if (save && session().services().isStatePersistenceEnabled()) {
        for (const QString& key : changed) {
            saveTranscriptInBackground(key, transcripts_[key]);
        }
    }
}

void ConversationArea::dropHeldLines(const QString& key) {
    for (const ChatSessionStore::HeldLine& held : transcriptStore_->heldLines()) {
        if (held.holdAs == key) {
            transcriptStore_->releaseHeld(held.message.id);
        }
    }
}

void ConversationArea::closeStreamingLines(const QString& key) {
    const auto cached = transcripts_.find(key);
    if (cached == transcripts_.end()) {
        return;
    }
    bool changed = false;
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (ChatMessage& m : cached->second) {
        if (isStreamingReply(m)) {
            m.status = ChatMessageStatus::stopped;
            m.completedAtMs = now;
            changed = true;
        }
    }
    if (changed && session().services().isStatePersistenceEnabled()) {
        saveTranscriptInBackground(key, cached->second);
    }
}

void ConversationArea::sendUserMessage(const QString& text,
                                       const std::optional<std::vector<ChatImageAttachment>>& images) {
    startTurn([text, images](ChatTurnCoordinator& c) { c.send(text, images, std::nullopt); });
}

void ConversationArea::clearShownTranscript() {
    // The whole conversation goes, the history never loaded included.
    transcriptStore_->replaceMessages({});
    olderLines_[shownTranscriptKey_] = 0;
    shownTranscriptLoaded_ = true;
    refreshMessagesFromStore();
    keepOpenTranscript();
    chatLog_.info(QStringLiteral("slash_clear"), {{QStringLiteral("botId"), shownBotID_}});
    session().engineLink().syncBotStatuses();
}

QFuture<void> ConversationArea::dropBotTranscript(const QString& botID) {
    const QString key = transcriptKey(botID);
    droppedKeys_.insert(key);
    QFuture<void> stopped = QtFuture::makeReadyFuture();
    if (runningTurns_.contains(key)) {
        // The bot's own streaming replies: shown, or held aside while
        // another bot is shown. Each is stopped by its own turn.
        QStringList replies;
        if (key == shownTranscriptKey_) {
            for (const ChatMessage& line : messages_.rows()) {
                if (isStreamingReply(line)) {
                    replies.append(line.id);
                }
            }
        }
        for (const ChatSessionStore::HeldLine& held : transcriptStore_->heldLines()) {
            if (held.holdAs == key && isStreamingReply(held.message)) {
                replies.append(held.message.id);
            }
        }
        const bool onlyTurn = runningTurns_.size() == 1;
        if (!replies.isEmpty() || onlyTurn) {
            stopped = QtConcurrent::run(&turns_.engineCalls(), [coordinator = turns_.coordinator(), replies] {
                if (replies.isEmpty()) {
                    coordinator->abort(); // its reply not opened yet
                }
                for (const QString& reply : replies) {
                    coordinator->abortReply(reply);
                }
            });
        }
    }
    olderLines_.erase(key);
    carryFrom_.erase(key);
    readsAfterTurns_.erase(key);
    dropHeldLines(key);
    if (transcripts_.erase(key) > 0) {
        Q_EMIT transcriptsChanged();
    }
    if (key == shownTranscriptKey_) {
        transcriptStore_->replaceMessages({});
        refreshMessagesFromStore();
    }
    if (session().services().isStatePersistenceEnabled()) {
        const std::shared_ptr<const UserStatePersistenceStore> store = session().services().userStateStore();
        session().services().writes().submit(QStringLiteral("transcript:") + key,
                                             [store, key] { store->deleteTranscript(key); });
    }
    return stopped;
}

void ConversationArea::stopStreaming() {
    // The shown reply's own turn: with a left bot's turn running beside it,
    // the latest turn is not necessarily the one shown.
    const std::vector<ChatMessage>& rows = messages_.rows();
    const auto shown = std::find_if(rows.rbegin(), rows.rend(), isStreamingReply);
    QtConcurrent::run(&turns_.engineCalls(), [coordinator = turns_.coordinator(),
                                              reply = shown == rows.rend() ? QString() : shown->id] {
        if (reply.isEmpty()) {
            coordinator->abort();
        } else {
            coordinator->abortReply(reply);
        }
    }).then(this, [this] { refreshMessagesFromStore(); });
}

void ConversationArea::retry(const QString& messageID) {
    const ChatMessage* line = messages_.find(messageID);
    if (!line || line->status != ChatMessageStatus::failed) {
        return;
    }
    if (line->role == ChatRole::user) {
        const QString text = line->text;
        std::vector<ChatMessage> rest = transcriptStore_->messages();
        std::erase_if(rest, [&](const ChatMessage& m) { return m.id == messageID; });
        transcriptStore_->replaceMessages(std::move(rest));
        refreshMessagesFromStore();
        keepOpenTranscript();
        session().sendFromComposer(text);
        return;
    }
    if (line->role != ChatRole::assistant) {
        return;
    }
    const std::vector<ChatMessage>& rows = messages_.rows();
    const auto lastQuestion = std::find_if(rows.rbegin(), rows.rend(),
                                           [](const ChatMessage& m) { return m.role == ChatRole::user; });
    if (lastQuestion == rows.rend() || lastQuestion->text.isEmpty()) {
        return;
    }
    startTurn([text = lastQuestion->text](ChatTurnCoordinator& c) { c.send(text); });
}

void ConversationArea::sendOnboardingGreeting(const QString& text) {
    startTurn([text](ChatTurnCoordinator& c) { c.sendOnboardingGreeting(text); });
}

void ConversationArea::followTranscriptKey(const QString& key) {
    if (key == shownTranscriptKey_) {
        return;
    }
    keepOpenTranscript();
    showTranscript(key);
}

void ConversationArea::pullTranscript(const QString& sessionId) {
    if (isStreaming_) {
        return; // the stream itself brings the engine's text
    }
    if (!shownTranscriptLoaded_) {
        pendingPull_ = sessionId;
        return;
    }
    const QString session = sessionId.isEmpty() ? QStringLiteral("default") : sessionId;
    QtConcurrent::run(&turns_.engineCalls(), [session,
                                              client = this->session().services().engineClientPtr()] {
        PulledSnapshot pulled;
        try {
            pulled.snapshot = client->turnSnapshot(session);
        } catch (const MirelError& e) {
            pulled.code = rawValue(e.code());
        } catch (...) {
            pulled.code = QStringLiteral("RUNTIME_CRASHED");
        }
        return pulled;
    }).then(this, [this](PulledSnapshot pulled) {
        if (!pulled.snapshot) {
            this->session().services().sessionLog().warn(QStringLiteral("snapshot_pull_failed"),
                                                         {{QStringLiteral("code"), pulled.code}});
            return;
        }
        if (isStreaming_) {
            return;
        }
        // The bucket of the shown transcript is its current list.
        keepOpenTranscript();
        const QString key = shownTranscriptKey_;
        const auto outcome = SessionTranscriptMerger::applySnapshot(*pulled.snapshot, key, transcripts_,
                                                                    ChatSessionStore::freshUUID,
                                                                    this->session().services().logger());
        if (!outcome || outcome->kind != SessionTranscriptMerger::Outcome::Kind::applied) {
            return;
        }
        Q_EMIT transcriptsChanged();
        if (outcome->sessionId != key) {
            return;
        }
        transcriptStore_->replaceMessages(transcripts_[key]);
        refreshMessagesFromStore();
        if (this->session().services().isStatePersistenceEnabled()) {
            saveTranscriptInBackground(key, transcripts_[key]);
        }
        this->session().engineLink().syncBotStatuses();
    });
}

QStringList ConversationArea::transcriptKeys() const {
    QStringList keys;
    for (const auto& [key, messages] : transcripts_) {
        keys.append(key);
    }
    return keys;
}

void ConversationArea::refreshMessagesFromStore() {
    messages_.setRows(transcriptStore_->messages());
    updateIsStreaming();
}

void ConversationArea::carryOverFirstBindings(const BotSessionMap& before) {
    const BotSessionMap now = session().services().bindings().snapshot();
    for (const auto& [botID, sessionID] : now.botToSession) {
        if (before.botToSession.contains(botID) || sessionID == botID || transcripts_.contains(sessionID) ||
            loadingTranscripts_.contains(sessionID) || droppedKeys_.contains(botID)) {
            continue; // not a first binding, or its transcript already read
        }
        carryFrom_[sessionID] = botID;
    }
}

QString ConversationArea::transcriptKey(const QString& botID) const {
    // The bound engine session's id; the bot's own id (with a warning) while
    // it has none.
    return session().services().bindings().transcriptStorageKey(botID);
}

QString ConversationArea::transcriptFilePath(const QString& botID) const {
    return session().services().userStateStore()->transcriptURL(transcriptKey(botID));
}

void ConversationArea::keepOpenTranscript() {
    if (!shownTranscriptLoaded_ || droppedKeys_.contains(shownTranscriptKey_)) {
        return;
    }
    const QString key = shownTranscriptKey_;
    std::vector<ChatMessage> current = transcriptStore_->messages();
    const auto cached = transcripts_.find(key);
    const bool changed = cached == transcripts_.end() ? !current.empty() : cached->second != current;
    if (cached != transcripts_.end() && !changed) {
        return;
    }
    transcripts_[key] = current;
    Q_EMIT transcriptsChanged();
    if (changed && session().services().isStatePersistenceEnabled()) {
        saveTranscriptInBackground(key, std::move(current));
    }
}

void ConversationArea::showBot(const QString& botID) {
    shownBotID_ = botID;
    showTranscript(transcriptKey(botID));
}

void ConversationArea::showTranscript(const QString& key) {
    if (key == shownTranscriptKey_ && !shownTranscriptLoaded_) {
        return; // its read is under way and applies itself
    }
    if (const auto cached = transcripts_.find(key); cached != transcripts_.end()) {
        switchShownMessages(cached->second);
        shownTranscriptKey_ = key;
        shownTranscriptLoaded_ = true;
        refreshMessagesFromStore();
        return;
    }
    const bool persistent = session().services().isStatePersistenceEnabled();
    switchShownMessages({});
    refreshMessagesFromStore();
    shownTranscriptKey_ = key;
    shownTranscriptLoaded_ = !persistent;
    if (persistent) {
        loadTranscriptInBackground(key);
    }
}

void ConversationArea::switchShownMessages(std::vector<ChatMessage> messages) {
    // The lines a running turn of the outgoing transcript still writes into
    // stay in the store, held aside under its key (one read from a file as
    // streaming has nobody to end it); the incoming one's come back.
    const QString& outgoing = shownTranscriptKey_;
    const bool hold = runningTurns_.contains(outgoing) && !droppedKeys_.contains(outgoing);
    transcriptStore_->switchMessages(std::move(messages), hold ? std::optional(outgoing) : std::nullopt);
}

void ConversationArea::loadTranscriptInBackground(const QString& key) {
    if (loadingTranscripts_.contains(key) || readsAfterTurns_.contains(key)) {
        return; // the read already under way applies itself
    }
    std::optional<QString> carryFrom;
    if (const auto carry = carryFrom_.find(key); carry != carryFrom_.end()) {
        if (runningTurns_.contains(carry->second)) {
            // Its lines are still being written: read once its turns end.
            readsAfterTurns_.insert(key);
            return;
        }
        carryFrom = carry->second;
    }
    loadingTranscripts_.insert(key);
    auto store = session().services().userStateStore();
    QtConcurrent::run(&session().services().readPool(), [store, key, carryFrom,
                                                         writes = &session().services().writes(),
                                                         log = session().services().sessionLog()] {
        if (carryFrom) {
            writes->waitForIdle(); // the bot's own transcript as last saved
            try {
                store->carryTranscriptOver(*carryFrom, key);
            } catch (const std::exception& error) {
                log.warn(QStringLiteral("transcript_save_failed"),
                         {{QStringLiteral("sessionId"), key},
                          {QStringLiteral("reason"), QString::fromUtf8(error.what())}});
            }
        }
        try {
            return store->loadTranscriptWindow(key);
        } catch (const std::exception&) {
            return TranscriptWindow{};
        }
    }).then(this, [this, key, carried = carryFrom.has_value()](TranscriptWindow loaded) {
        loadingTranscripts_.erase(key);
        carryFrom_.erase(key);
        if (carried && droppedKeys_.contains(key) && session().services().isStatePersistenceEnabled()) {
            // Its bot went while the read carried the conversation over.
            const std::shared_ptr<const UserStatePersistenceStore> store =
                session().services().userStateStore();
            session().services().writes().submit(QStringLiteral("transcript:") + key,
                                                 [store, key] { store->deleteTranscript(key); });
        }
        if (!transcripts_.contains(key)) {
            transcripts_[key] = std::move(loaded.messages);
            olderLines_[key] = loaded.olderLines;
            Q_EMIT transcriptsChanged();
            keepHeldLines(true); // lines of it held while it was read
        }
        if (shownTranscriptKey_ != key || shownTranscriptLoaded_) {
            return;
        }
        // Lines a turn added while the file was read stay after the loaded
        // ones; the cache keeps the file's content, so the next keep saves
        // the difference.
        std::vector<ChatMessage> shown = transcripts_[key];
        for (ChatMessage& live : transcriptStore_->messages()) {
            const bool known = std::any_of(shown.begin(), shown.end(),
                                           [&](const ChatMessage& m) { return m.id == live.id; });
            if (!known) {
                shown.push_back(std::move(live));
            }
        }
        // A line of it still held (its turn runs) comes back into the list.
        transcriptStore_->switchMessages(std::move(shown));
        shownTranscriptLoaded_ = true;
        refreshMessagesFromStore();
        session().engineLink().syncBotStatuses();
        if (auto pull = std::exchange(pendingPull_, std::nullopt)) {
            pullTranscript(*pull);
        }
    });
}

void ConversationArea::saveTranscriptInBackground(const QString& key, std::vector<ChatMessage> messages) {
    if (droppedKeys_.contains(key)) {
        return; // its bot is gone, and so is its file
    }
    // The list as it is, after the history older than the window that was
    // loaded (which the session never held).
    const auto older = olderLines_.find(key);
    session().services().writes().submit(
        QStringLiteral("transcript:") + key,
        [store = session().services().userStateStore(), log = session().services().sessionLog(), key,
         messages = std::move(messages),
         olderLines = older == olderLines_.end() ? int64_t(0) : older->second] {
            try {
                store->saveTranscript(messages, key, olderLines);
            } catch (const std::exception& error) {
                log.warn(QStringLiteral("transcript_save_failed"),
                         {{QStringLiteral("sessionId"), key},
                          {QStringLiteral("reason"), QString::fromUtf8(error.what())}});
            }
        });
}

} // namespace mirel::app
