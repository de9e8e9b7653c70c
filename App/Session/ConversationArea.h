#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <QFuture>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include "Chat/ChatSessionStore.h"
#include "Chat/SessionBinding.h"
#include "Logging/ComponentLogger.h"
#include "Models/MessageListModel.h"
#include "Session/ConversationApprovals.h"
#include "Session/ConversationTurns.h"
#include "Session/SessionArea.h"
#include "Values/SessionKitValues.h"
#include "Values/SessionValues.h"

namespace mirel::app {

// The conversation shown: the current transcript and the cache of loaded
// ones; sending, stopping and retrying turns, and the engine's copy of the
// transcript (the draft, its images and the choices for the next turn are
// the composer's, ComposerArea). Its parts: the turns' engine side (the
// coordinator, the transport, the pools turns run on: ConversationTurns)
// and the approval cards' answers (ConversationApprovals, `approvals`).
// Transcripts are read and written off the main thread through the
// session's read pool and write queue.
//
// A bot left while its turn runs keeps the turn's lines: the transcript
// store holds them aside under the bot's transcript key and the turn goes on
// writing into them; each change of a transcript and the turn's end copy
// them into that transcript's cache and its file, and the bots' statuses
// follow.
//
// A turn's events reach the main thread coalesced: a change of the
// transcript itself (a line added or ended, a card) refreshes the list,
// saves the transcript and the bots' statuses at once; streamed text only
// marks the lines that stream, which are copied from the transcript store
// one by one, at most once per frame (streamFrameMs), so a reply costs the
// same per chunk however long the transcript is.
class ConversationArea : public mirel::app::SessionArea {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the session.")

    Q_PROPERTY(mirel::app::MessageListModel* messages READ messagesModel CONSTANT)
    // The storage keys of the transcripts loaded so far.
    Q_PROPERTY(QStringList transcriptKeys READ transcriptKeys NOTIFY transcriptsChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(mirel::app::ConversationApprovals* approvals READ approvals CONSTANT)

public:
    // The shortest time between two updates of a streaming line: a little
    // more than one frame at 60 Hz, so that no frame sees two.
    static constexpr int streamFrameMs = 17;

    // Builds the transcript store, the turns' engine side and the approvals.
    explicit ConversationArea(AppSession& session);
    // Lets running turns end (their transport goes, waiting approvals are
    // denied) and waits for them.
    ~ConversationArea() override;

    MessageListModel* messagesModel() { return &messages_; }
    const std::vector<ChatMessage>& messages() const { return messages_.rows(); }
    // Transcript storage key to the transcripts loaded so far.
    const std::map<QString, std::vector<ChatMessage>>& transcripts() const { return transcripts_; }
    QStringList transcriptKeys() const;
    bool isStreaming() const { return isStreaming_; }
    ChatSessionStore& transcriptStore() { return *transcriptStore_; }
    ConversationTurns& turns() { return turns_; }
    ConversationApprovals* approvals() { return &approvals_; }

    // --- Sending ---
    // Sends `text` (with `images`) as the user's next message.
    void sendUserMessage(const QString& text, const std::optional<std::vector<ChatImageAttachment>>& images);
    // "/clear": empties this bot's transcript (on disk too, the history never
    // loaded included) and logs "ui.chat" "slash_clear".
    void clearShownTranscript();
    // Asks the engine to stop the shown reply's turn (the running turn when
    // no reply shown streams); the reply ends stopped.
    Q_INVOKABLE void stopStreaming();
    // A failed question: its text goes back to the composer's draft, its
    // line leaves the transcript and the draft is sent. A failed reply: the last question is
    // sent again. Anything else: nothing.
    Q_INVOKABLE void retry(const QString& messageID);
    // A new bot's first turn, with no question line of its own.
    void sendOnboardingGreeting(const QString& text);

    // --- The engine's copy ---
    // Asks the current engine for its copy of the current turn of
    // `sessionId` ("default" when empty) and merges it into the transcripts;
    // the shown one takes it when it belongs to the shown key. Not while a
    // reply streams; after the shown transcript's file has been read. A
    // failure logs WARN "ui.session" "snapshot_pull_failed" {code} and leaves
    // the transcript as it was.
    void pullTranscript(const QString& sessionId);
    // Shows `key`'s transcript when it is not the shown one (the shown
    // bot's key changed), keeping the outgoing one.
    void followTranscriptKey(const QString& key);

    // Bots bound to an engine session now that were not in `before`: a bot
    // whose conversation was kept under its own id until then takes it
    // along to the session's key, once, when that key has no lines of its
    // own (the file under the bot's id stays as it is). Done when the
    // session's transcript is first read, after the bot's running turns
    // have ended and its last lines are on disk.
    void carryOverFirstBindings(const BotSessionMap& before);

    // The key under which the bot's transcript is cached and stored.
    Q_INVOKABLE QString transcriptKey(const QString& botID) const;
    // The bot's JSON Lines transcript file, whether or not it exists.
    Q_INVOKABLE QString transcriptFilePath(const QString& botID) const;

    // A deleted bot's transcript: its running turn is asked to stop, the
    // transcript leaves the cache (and the shown list, when shown), its file
    // is removed when state persistence is on, and nothing saves it again.
    // The future ends once the stop has reached the engine (at once when no
    // turn of the bot runs).
    QFuture<void> dropBotTranscript(const QString& botID);

    // Moves the open transcript into the cache and saves it when it changed
    // since it was loaded or last saved.
    void keepOpenTranscript();
    // Shows the transcript stored under `key`: from the cache, else read
    // from its file in the background (when persistence is on).
    void showTranscript(const QString& key);
    // Shows the bot's transcript (under its key).
    void showBot(const QString& botID);
    // The bot whose conversation showBot() last showed.
    const QString& shownBotID() const { return shownBotID_; }

Q_SIGNALS:
    void transcriptsChanged();
    void isStreamingChanged();

private:
    // Hands the turn coordinator's callbacks, made on turn threads, to the
    // main thread: at most one posted call of each kind at a time, and none
    // once the area is going.
    struct MainThreadRelay {
        std::mutex lock;
        QPointer<ConversationArea> target;
        std::atomic<bool> transcriptPending{false};
        std::atomic<bool> streamPending{false};
    };
    static void postTranscriptChange(const std::shared_ptr<MainThreadRelay>& relay);
    static void postStreamUpdate(const std::shared_ptr<MainThreadRelay>& relay);
    void applyTranscriptChange();
    void applyStreamUpdate();
    void startTurn(std::function<void(ChatTurnCoordinator&)> turn);
    void turnEnded(const QString& key);
    // Copies each line the transcript store holds aside (under its
    // transcript's key) into that transcript's cache and, with `save`, saves
    // the transcripts that changed; a line whose transcript has no turn
    // running any more is let go. One whose transcript is still being read
    // waits for it.
    void keepHeldLines(bool save);
    void dropHeldLines(const QString& key);
    void closeStreamingLines(const QString& key);
    void updateIsStreaming();

    // Puts `messages` in the transcript store in place of the shown ones.
    void switchShownMessages(std::vector<ChatMessage> messages);
    void refreshMessagesFromStore();
    void loadTranscriptInBackground(const QString& key);
    void saveTranscriptInBackground(const QString& key, std::vector<ChatMessage> messages);

    std::shared_ptr<ChatSessionStore> transcriptStore_;
    std::shared_ptr<MainThreadRelay> relay_;
    QTimer streamFrame_;
    ComponentLogger chatLog_;

    MessageListModel messages_;
    std::map<QString, std::vector<ChatMessage>> transcripts_;
    // The key whose transcript the transcript store shows, and whether its
    // file has been read: until then the store holds only lines added since,
    // and nothing is saved, so an unread file is never saved over.
    QString shownTranscriptKey_;
    QString shownBotID_;
    bool shownTranscriptLoaded_ = false;
    std::set<QString> loadingTranscripts_;
    // Per key, how many lines of its file lie before the window that was
    // loaded: history never shown, kept in front on every save.
    std::map<QString, int64_t> olderLines_;
    // Per transcript key not read yet, the bot id whose own transcript it
    // takes when it has none (carryOverFirstBindings); and the keys whose
    // read waits for that bot's running turns to end.
    std::map<QString, QString> carryFrom_;
    std::set<QString> readsAfterTurns_;
    // A pull asked for while the shown transcript was still being read.
    std::optional<QString> pendingPull_;
    bool isStreaming_ = false;
    // Turns running per transcript key, and the keys of deleted bots, which
    // are never saved again.
    std::map<QString, int> runningTurns_;
    std::set<QString> droppedKeys_;
    // Running turns, and the short engine calls (stops, pulls) beside them:
    // declared after the state their ends apply to, so that they are drained
    // before it goes. The approvals, which answer into the turns, go first.
    ConversationTurns turns_;
    ConversationApprovals approvals_;
};

} // namespace mirel::app
