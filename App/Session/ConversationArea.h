#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QStringList>

#include "Chat/ApprovalDecisionWaiter.h"
#include "Chat/ApprovalPolicyStore.h"
#include "Chat/ChatSessionStore.h"
#include "Foundation/LockBox.h"
#include "ImageAttachmentListModel.h"
#include "MessageListModel.h"
#include "SessionArea.h"
#include "SessionValues.h"

namespace mirel::app {

// The conversation shown and its composer: the current transcript and the
// cache of loaded ones, the draft with its quote, images, permission preset
// and model, and the image lightbox. Transcripts are read and written off
// the main thread through the session's read pool and write queue.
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
    Q_PROPERTY(mirel::app::ChatImageLightboxState lightboxState READ lightboxStateValue NOTIFY
                   lightboxStateChanged)

public:
    static inline const QString initialSelectedModel = QStringLiteral("Tarnwell-M5.1-Lite");

    // Builds the selected-model box, the transcript store, the approval
    // waiter and the approval policy store.
    explicit ConversationArea(AppSession& session);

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

    const std::shared_ptr<LockBox<QString>>& selectedModelBox() const { return selectedModelBox_; }
    ChatSessionStore& transcriptStore() { return *transcriptStore_; }
    ApprovalDecisionWaiter& approvalWaiter() { return *approvalWaiter_; }
    ApprovalPolicyStore& approvalPolicyStore() { return *approvalPolicyStore_; }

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

Q_SIGNALS:
    void transcriptsChanged();
    void isStreamingChanged();
    void draftChanged();
    void replyQuoteChanged();
    void permissionPresetChanged();
    void selectedModelChanged();
    void lightboxStateChanged();

private:
    void refreshMessagesFromStore();
    void loadTranscriptInBackground(const QString& key);
    void saveTranscriptInBackground(const QString& key, std::vector<ChatMessage> messages);

    std::shared_ptr<LockBox<QString>> selectedModelBox_;
    std::unique_ptr<ChatSessionStore> transcriptStore_;
    std::unique_ptr<ApprovalDecisionWaiter> approvalWaiter_;
    std::unique_ptr<ApprovalPolicyStore> approvalPolicyStore_;

    MessageListModel messages_;
    std::map<QString, std::vector<ChatMessage>> transcripts_;
    // The key whose transcript the transcript store shows, and whether its
    // file has been read: until then the store holds only lines added since,
    // and nothing is saved, so an unread file is never saved over.
    QString shownTranscriptKey_;
    bool shownTranscriptLoaded_ = false;
    std::set<QString> loadingTranscripts_;
    bool isStreaming_ = false;
    QString draft_;
    std::optional<ReplyQuote> replyQuote_;
    ImageAttachmentListModel pendingImages_;
    ComposerPermissionPreset permissionPreset_ = ComposerPermissionPreset::fullAccess;
    QString selectedModel_ = initialSelectedModel;
    std::optional<ChatImageLightboxState> lightboxState_;
};

} // namespace mirel::app
