// Restoring and saving the session's state: the panel state file and the
// transcripts of the conversations shown.
#include "AppSession.h"

#include <QtConcurrent/QtConcurrentRun>

namespace mirel::app {

namespace {

const QString kBotProfileTabPrefix = QStringLiteral("insp.botProfile.");

// A saved tab as the inspector shows it; none for a kind this build does not
// know. The file keeps no target, so a bot profile tab's bot is read back
// from its id.
std::optional<InspectorItem> restoredTab(const PersistedInspectorTab& saved) {
    const std::optional<InspectorKind> kind = InspectorKinds::fromRawValue(saved.kind);
    if (!kind || saved.id.isEmpty()) {
        return std::nullopt;
    }
    std::optional<QString> target;
    if (*kind == InspectorKind::botProfile && saved.id.startsWith(kBotProfileTabPrefix) &&
        saved.id.size() > kBotProfileTabPrefix.size()) {
        target = saved.id.mid(kBotProfileTabPrefix.size());
    }
    return InspectorItem{saved.id, *kind, saved.title, saved.fileID, target};
}

} // namespace

void AppSession::restoreSavedState() {
    // Read while the session is built, before any window shows it, so the
    // first frame already has the user's tabs; the file is small and capped.
    if (const std::optional<PersistedUIState> saved = userStateStore_->loadUIState()) {
        QStringList open;
        for (const QString& id : saved->openFileIDs) {
            if (!id.isEmpty() && !open.contains(id)) {
                open.append(id);
            }
        }
        setOpenFileIDs(open);
        setExpandedIDs(std::set<QString>(saved->expandedIDs.begin(), saved->expandedIDs.end()));
        std::vector<InspectorItem> tabs;
        for (const PersistedInspectorTab& savedTab : saved->inspectorTabs) {
            const std::optional<InspectorItem> tab = restoredTab(savedTab);
            const bool duplicate = tab && std::any_of(tabs.begin(), tabs.end(), [&](const InspectorItem& t) {
                                       return t.id == tab->id;
                                   });
            if (tab && !duplicate) {
                tabs.push_back(*tab);
            }
        }
        setInspectorTabs(std::move(tabs));
        setActiveInspectorID(saved->activeInspectorID);
        setPreviewMode(PreviewModes::fromRawValue(saved->previewMode).value_or(PreviewMode::rendered));
        acknowledgedMessageIDs_ = saved->acknowledgedMessageIDByBot;
        setSelectedFileID(saved->selectedFileID);
    }
    showTranscript(transcriptKey(currentBotID_));
}

void AppSession::saveUIState() {
    if (!persistenceEnabled_) {
        return;
    }
    PersistedUIState state;
    state.openFileIDs.assign(openFileIDs_.begin(), openFileIDs_.end());
    state.selectedFileID = selectedFileID_;
    state.expandedIDs.assign(expandedIDs_.begin(), expandedIDs_.end());
    for (const InspectorItem& tab : inspectorTabs_.rows()) {
        state.inspectorTabs.push_back({tab.id, InspectorKinds::rawValue(tab.kind), tab.title, tab.fileID});
    }
    state.activeInspectorID = activeInspectorID_;
    state.previewMode = PreviewModes::rawValue(previewMode_);
    state.acknowledgedMessageIDByBot = acknowledgedMessageIDs_;
    writes_.submit(QStringLiteral("ui-state"), [store = userStateStore_, state = std::move(state)] {
        try {
            store->saveUIState(state);
        } catch (const std::exception&) {
            // A lost panel state is not worth the user's attention; the next
            // change writes it again.
        }
    });
}

QString AppSession::transcriptKey(const QString& botID) const {
    // Until bots are bound to engine sessions, a bot's transcript is kept
    // under its own id.
    return botID;
}

QString AppSession::transcriptFilePath(const QString& botID) const {
    return userStateStore_->transcriptURL(transcriptKey(botID));
}

void AppSession::flushPendingWrites() {
    writes_.waitForIdle();
}

void AppSession::keepOpenTranscript() {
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
    if (changed && persistenceEnabled_) {
        saveTranscriptInBackground(key, std::move(current));
    }
}

void AppSession::showTranscript(const QString& key) {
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
    transcriptStore_->replaceMessages({});
    refreshMessagesFromStore();
    shownTranscriptKey_ = key;
    shownTranscriptLoaded_ = !persistenceEnabled_;
    if (persistenceEnabled_) {
        loadTranscriptInBackground(key);
    }
}

void AppSession::loadTranscriptInBackground(const QString& key) {
    if (!loadingTranscripts_.insert(key).second) {
        return; // the read already under way applies itself
    }
    auto store = userStateStore_;
    QtConcurrent::run(&readPool_, [store, key] {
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
        // Lines a turn added while the file was read stay after the
        // loaded ones; the cache keeps the file's content, so the next
        // keep saves the difference.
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

void AppSession::saveTranscriptInBackground(const QString& key, std::vector<ChatMessage> messages) {
    writes_.submit(QStringLiteral("transcript:") + key,
                   [store = userStateStore_, log = sessionLog_, key, messages = std::move(messages)] {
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
