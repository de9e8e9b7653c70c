#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <QMimeData>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVariantList>

#include "Chat/ApprovalDecisionWaiter.h"
#include "Chat/ApprovalPolicyStore.h"
#include "Chat/ChatSessionStore.h"
#include "Chat/ChatTurnCoordinator.h"
#include "Chat/SwitchableChatEngineTransport.h"
#include "Chat/UdsChatEngineTransport.h"
#include "Foundation/LockBox.h"
#include "Logging/ComponentLogger.h"
#include "Models/ImageAttachmentListModel.h"
#include "Models/MessageListModel.h"
#include "Session/ChatImageStaging.h"
#include "Session/SessionArea.h"
#include "Values/SessionKitValues.h"
#include "Values/SessionValues.h"

namespace mirel::app {

// The conversation shown and its composer: the current transcript and the
// cache of loaded ones, the draft with its quote, images, permission preset
// and model, and the image lightbox; sending, stopping and retrying turns,
// approval answers and the engine's copy of the transcript. Transcripts are
// read and written off the main thread through the session's read pool and
// write queue; turns run on this area's own pool.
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
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    // The empty quote when none.
    Q_PROPERTY(mirel::app::ReplyQuote replyQuote READ replyQuoteValue WRITE setReplyQuoteValue NOTIFY
                   replyQuoteChanged)
    Q_PROPERTY(mirel::app::ImageAttachmentListModel* pendingImages READ pendingImagesModel CONSTANT)
    Q_PROPERTY(mirel::app::ComposerPermissionPresets::ComposerPermissionPreset permissionPreset READ
                   permissionPreset WRITE setPermissionPreset NOTIFY permissionPresetChanged)
    Q_PROPERTY(QString selectedModel READ selectedModel WRITE setSelectedModel NOTIFY selectedModelChanged)
    // The state with no id while no lightbox is open.
    Q_PROPERTY(
        mirel::app::ChatImageLightboxState lightboxState READ lightboxStateValue NOTIFY lightboxStateChanged)

public:
    static inline const QString initialSelectedModel = QStringLiteral("Tarnwell-M5.1-Lite");
    // The shortest time between two updates of a streaming line: a little
    // more than one frame at 60 Hz, so that no frame sees two.
    static constexpr int streamFrameMs = 17;

    // Builds the selected-model box, the transcript store, the approval
    // waiter, the approval policy store, the switchable transport (offline
    // until an engine comes up) and the turn coordinator.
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
    QString draft() const { return draft_; }
    void setDraft(const QString& text);
    const std::optional<ReplyQuote>& replyQuote() const { return replyQuote_; }
    void setReplyQuote(const std::optional<ReplyQuote>& quote);
    ReplyQuote replyQuoteValue() const { return replyQuote_.value_or(ReplyQuote()); }
    // The empty quote clears it.
    void setReplyQuoteValue(const ReplyQuote& quote);
    ImageAttachmentListModel* pendingImagesModel() { return &pendingImages_; }
    const std::vector<ChatImageAttachment>& pendingImages() const { return pendingImages_.rows(); }
    void setPendingImages(std::vector<ChatImageAttachment> images);
    ComposerPermissionPreset permissionPreset() const { return permissionPreset_; }
    void setPermissionPreset(ComposerPermissionPreset preset);
    QString selectedModel() const { return selectedModel_; }
    // Also copies the value where the chat transport reads it for each turn.
    void setSelectedModel(const QString& model);
    const std::optional<ChatImageLightboxState>& lightboxState() const { return lightboxState_; }
    void setLightboxState(const std::optional<ChatImageLightboxState>& state);
    ChatImageLightboxState lightboxStateValue() const {
        return lightboxState_.value_or(ChatImageLightboxState());
    }
    // Opens the lightbox on a new state of `images` (the attachments of a
    // message or the staged images, as maps {id, fileName, path} or image
    // values) at `selectedIndex`, stored as given.
    Q_INVOKABLE void openLightbox(const QVariantList& images, int selectedIndex);
    // The open lightbox, same id and images, at `selectedIndex` as given;
    // nothing while it is closed.
    Q_INVOKABLE void selectLightboxImage(int selectedIndex);
    Q_INVOKABLE void closeLightbox() { setLightboxState(std::nullopt); }

    const std::shared_ptr<LockBox<QString>>& selectedModelBox() const { return selectedModelBox_; }
    ChatSessionStore& transcriptStore() { return *transcriptStore_; }
    ApprovalDecisionWaiter& approvalWaiter() { return *approvalWaiter_; }
    ApprovalPolicyStore& approvalPolicyStore() { return *approvalPolicyStore_; }
    const std::shared_ptr<ApprovalPolicyStore>& approvalPolicies() const { return approvalPolicyStore_; }
    const std::shared_ptr<ChatTurnCoordinator>& turnCoordinator() const { return coordinator_; }
    SwitchableChatEngineTransport& transport() { return *transport_; }
    // The engine's transport inside it; none while offline.
    const std::shared_ptr<UdsChatEngineTransport>& udsTransport() const { return udsTransport_; }

    // --- Sending ---
    // The composer's send: nothing for a blank draft without images or while
    // a reply streams. "/clear" empties the draft, the quote, the images and
    // this bot's transcript (on disk too) and logs "ui.chat" "slash_clear";
    // any other text (other slash commands included) is sent trimmed, after
    // the reply quote ("> author: excerpt" and a blank line) when there is
    // one, with the images; draft, quote and images are cleared.
    Q_INVOKABLE void sendDraft();
    // Asks the engine to stop the running turn; its reply ends stopped.
    Q_INVOKABLE void stopStreaming();
    // A failed question: its text goes back to the draft, its line leaves the
    // transcript and the draft is sent. A failed reply: the last question is
    // sent again. Anything else: nothing.
    Q_INVOKABLE void retry(const QString& messageID);
    // The user's answer on an approval card. "Always" is also remembered for
    // the card's tool in the current bot's workspace folder.
    void setApproval(const QString& messageID, ApprovalState state);
    Q_INVOKABLE void setApproval(const QString& messageID,
                                 mirel::app::ApprovalChoices::ApprovalChoice choice);
    // A new bot's first turn, with no question line of its own.
    void sendOnboardingGreeting(const QString& text);

    // --- The engine side ---
    // Every approval still waiting is answered "deny" (cards keep their state).
    void denyPendingApprovals();
    // Turns from now on go to this transport.
    void replaceTransport(std::shared_ptr<UdsChatEngineTransport> transport);
    // The folder turns run in: sent with every turn, and where "always"
    // answers are checked and recorded.
    void setWorkspaceRoot(const QString& root);
    const QString& workspaceRoot() const { return workspaceRoot_; }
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
    // Blocks until the turns started so far have ended.
    void waitForTurns();
    // Blocks until the engine calls started so far (stops, transcript
    // pulls) have ended.
    void waitForEngineCalls();

    // --- Composer (ConversationAreaComposer.cpp) ---
    // What the approval handler reads, off the main thread, for each tool
    // request.
    const std::shared_ptr<LockBox<ComposerPermissionPreset>>& permissionPresetBox() const {
        return permissionPresetBox_;
    }
    // The composer's menu choices: set the value and log "ui.composer"
    // "permission_changed" {preset} / "model_changed" {model}, also when
    // the choice is the current one.
    Q_INVOKABLE void
    choosePermissionPreset(mirel::app::ComposerPermissionPresets::ComposerPermissionPreset preset);
    Q_INVOKABLE void chooseModel(const QString& model);
    Q_INVOKABLE void clearReplyQuote() { setReplyQuote(std::nullopt); }
    // Puts the composer's draft (text, quote and staged images) away for the
    // bot it was written for and brings out the one kept for `botID`. Views
    // first hear draftCommitRequested(), so that a composition under way
    // joins the draft it belongs to.
    void switchDraftTo(const QString& botID);
    // Asks the composer for its image picker (imagePickRequested); what the
    // user picks comes back through stageImages().
    Q_INVOKABLE void pickPendingImages();
    // Copies the image files among `urls`, in order, into the chat image
    // folder off the main thread and stages each copy as it is stored;
    // everything else is skipped without a word.
    Q_INVOKABLE void stageImages(const QList<QUrl>& urls);
    // A paste: image files first, else PNG data, else other image data
    // (stored as PNG). True when the paste was taken as images; storing
    // happens afterwards, off the main thread.
    bool handlePastedImages(const QMimeData& from);
    // The same for the system clipboard.
    Q_INVOKABLE bool handlePastedImages();
    // A drop: each provider a {fileURL} or an {imageData, suggestedName}.
    // True when any offered a file or an image; what is stored arrives later.
    bool handleDroppedImageProviders(const std::vector<DroppedImageProvider>& providers);
    Q_INVOKABLE bool handleDroppedImageProviders(const QVariantList& providers);
    // Takes the image off the staged list; the stored copy stays on disk.
    Q_INVOKABLE void removePendingImage(const QString& id);
    // Opens the lightbox on the staged images at `index`.
    Q_INVOKABLE void previewPendingImage(int index);
    ImageStagingQueue& imageStaging() { return *imageStaging_; }

    // The key under which the bot's transcript is cached and stored.
    Q_INVOKABLE QString transcriptKey(const QString& botID) const;
    // The bot's JSON Lines transcript file, whether or not it exists.
    Q_INVOKABLE QString transcriptFilePath(const QString& botID) const;

    // Moves the open transcript into the cache and saves it when it changed
    // since it was loaded or last saved.
    void keepOpenTranscript();
    // Shows the transcript stored under `key`: from the cache, else read
    // from its file in the background (when persistence is on).
    void showTranscript(const QString& key);
    // Shows the bot's transcript (under its key).
    void showBot(const QString& botID);

Q_SIGNALS:
    void transcriptsChanged();
    void isStreamingChanged();
    void draftChanged();
    void replyQuoteChanged();
    void permissionPresetChanged();
    void selectedModelChanged();
    void lightboxStateChanged();
    void draftCommitRequested();
    void imagePickRequested();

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
    void closeStreamingLines(const QString& key);
    void updateIsStreaming();

    void refreshMessagesFromStore();
    void loadTranscriptInBackground(const QString& key);
    void saveTranscriptInBackground(const QString& key, std::vector<ChatMessage> messages);
    // Runs a staging job; what it stores joins the draft it was started
    // for, also when another bot's draft is shown by then.
    void stage(ImageStagingQueue::Job job);
    void appendPendingImages(const QString& botID, std::vector<ChatImageAttachment> images);

    // What the composer held for a bot while another was shown.
    struct KeptDraft {
        QString text;
        std::optional<ReplyQuote> quote;
        std::vector<ChatImageAttachment> images;
    };

    std::shared_ptr<LockBox<QString>> selectedModelBox_;
    std::shared_ptr<ChatSessionStore> transcriptStore_;
    std::shared_ptr<ApprovalDecisionWaiter> approvalWaiter_;
    std::shared_ptr<ApprovalPolicyStore> approvalPolicyStore_;
    std::shared_ptr<SwitchableChatEngineTransport> transport_;
    std::shared_ptr<UdsChatEngineTransport> udsTransport_; // the inner one, once an engine is up
    std::shared_ptr<ChatTurnCoordinator> coordinator_;
    std::shared_ptr<MainThreadRelay> relay_;
    QTimer streamFrame_;
    QString workspaceRoot_;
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
    // A pull asked for while the shown transcript was still being read.
    std::optional<QString> pendingPull_;
    bool isStreaming_ = false;
    QString draft_;
    std::optional<ReplyQuote> replyQuote_;
    ImageAttachmentListModel pendingImages_;
    ComposerPermissionPreset permissionPreset_ = ComposerPermissionPreset::fullAccess;
    QString selectedModel_ = initialSelectedModel;
    std::optional<ChatImageLightboxState> lightboxState_;
    std::shared_ptr<LockBox<ComposerPermissionPreset>> permissionPresetBox_ =
        std::make_shared<LockBox<ComposerPermissionPreset>>(ComposerPermissionPreset::fullAccess);
    QString draftBotID_;
    std::map<QString, KeptDraft> keptDrafts_;
    // Waits for a running job, whose results land here.
    std::unique_ptr<ImageStagingQueue> imageStaging_ = std::make_unique<ImageStagingQueue>();
    // Running turns, and the short engine calls (stops, pulls) beside them;
    // declared last so they are drained first.
    QThreadPool engineCalls_;
    QThreadPool turnPool_;
};

} // namespace mirel::app
