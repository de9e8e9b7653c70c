#include "ConversationArea.h"

#include <QtConcurrent/QtConcurrentRun>

#include "AppSession.h"

namespace mirel::app {

ConversationArea::ConversationArea(AppSession& session)
    : SessionArea(session), selectedModelBox_(std::make_shared<LockBox<QString>>(initialSelectedModel)),
      transcriptStore_(std::make_unique<ChatSessionStore>(std::vector<ChatMessage>{}, session.logger())),
      approvalWaiter_(std::make_unique<ApprovalDecisionWaiter>()),
      approvalPolicyStore_(
          std::make_unique<ApprovalPolicyStore>(ApprovalPolicyStore::defaultFileURL(), session.logger())) {}

QStringList ConversationArea::transcriptKeys() const {
    QStringList keys;
    for (const auto& [key, messages] : transcripts_) {
        keys.append(key);
    }
    return keys;
}

void ConversationArea::refreshMessagesFromStore() {
    std::vector<ChatMessage> current = transcriptStore_->messages();
    bool streaming = false;
    for (const ChatMessage& m : current) {
        if (m.role == ChatRole::assistant && m.status == ChatMessageStatus::streaming) {
            streaming = true;
            break;
        }
    }
    messages_.setRows(std::move(current));
    if (assign(isStreaming_, streaming)) {
        Q_EMIT isStreamingChanged();
    }
}

void ConversationArea::setDraft(const QString& text) {
    if (assign(draft_, text)) {
        Q_EMIT draftChanged();
    }
}

void ConversationArea::setReplyQuote(const std::optional<ReplyQuote>& quote) {
    if (assign(replyQuote_, quote)) {
        Q_EMIT replyQuoteChanged();
    }
}

void ConversationArea::setReplyQuoteValue(const ReplyQuote& quote) {
    setReplyQuote(quote.isEmpty() ? std::nullopt : std::optional<ReplyQuote>(quote));
}

void ConversationArea::setPendingImages(std::vector<ChatImageAttachment> images) {
    pendingImages_.setRows(std::move(images));
}

void ConversationArea::setPermissionPreset(ComposerPermissionPreset preset) {
    if (assign(permissionPreset_, preset)) {
        Q_EMIT permissionPresetChanged();
    }
}

void ConversationArea::setSelectedModel(const QString& model) {
    if (assign(selectedModel_, model)) {
        selectedModelBox_->set(model);
        Q_EMIT selectedModelChanged();
    }
}

void ConversationArea::setLightboxState(const std::optional<ChatImageLightboxState>& state) {
    if (assign(lightboxState_, state)) {
        Q_EMIT lightboxStateChanged();
    }
}

QString ConversationArea::transcriptKey(const QString& botID) const {
    // Until bots are bound to engine sessions, a bot's transcript is kept
    // under its own id.
    return botID;
}

QString ConversationArea::transcriptFilePath(const QString& botID) const {
    return session().userStateStore()->transcriptURL(transcriptKey(botID));
}

void ConversationArea::keepOpenTranscript() {
    if (!shownTranscriptLoaded_) {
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
    if (changed && session().isStatePersistenceEnabled()) {
        saveTranscriptInBackground(key, std::move(current));
    }
}

void ConversationArea::showTranscript(const QString& key) {
    if (key == shownTranscriptKey_ && !shownTranscriptLoaded_) {
        return; // its read is under way and applies itself
    }
    if (const auto cached = transcripts_.find(key); cached != transcripts_.end()) {
        transcriptStore_->replaceMessages(cached->second);
        shownTranscriptKey_ = key;
        shownTranscriptLoaded_ = true;
        refreshMessagesFromStore();
        return;
    }
    const bool persistent = session().isStatePersistenceEnabled();
    transcriptStore_->replaceMessages({});
    refreshMessagesFromStore();
    shownTranscriptKey_ = key;
    shownTranscriptLoaded_ = !persistent;
    if (persistent) {
        loadTranscriptInBackground(key);
    }
}

void ConversationArea::loadTranscriptInBackground(const QString& key) {
    if (!loadingTranscripts_.insert(key).second) {
        return; // the read already under way applies itself
    }
    auto store = session().userStateStore();
    QtConcurrent::run(&session().readPool(), [store, key] {
        try {
            return store->loadTranscript(key);
        } catch (const std::exception&) {
            return std::vector<ChatMessage>{};
        }
    }).then(this, [this, key](std::vector<ChatMessage> loaded) {
        loadingTranscripts_.erase(key);
        if (!transcripts_.contains(key)) {
            transcripts_[key] = loaded;
            Q_EMIT transcriptsChanged();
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
        transcriptStore_->replaceMessages(std::move(shown));
        shownTranscriptLoaded_ = true;
        refreshMessagesFromStore();
    });
}

void ConversationArea::saveTranscriptInBackground(const QString& key, std::vector<ChatMessage> messages) {
    session().writes().submit(
        QStringLiteral("transcript:") + key,
        [store = session().userStateStore(), log = session().sessionLog(), key, messages = std::move(messages)] {
            try {
                store->saveTranscript(messages, key);
            } catch (const std::exception& error) {
                log.warn(QStringLiteral("transcript_save_failed"),
                         {{QStringLiteral("sessionId"), key},
                          {QStringLiteral("reason"), QString::fromUtf8(error.what())}});
            }
        });
}

} // namespace mirel::app
