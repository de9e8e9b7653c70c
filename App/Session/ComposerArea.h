#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include "Seams/LockBox.h"
#include "Models/ImageAttachmentListModel.h"
#include "Session/ChatImageStaging.h"
#include "Session/SessionArea.h"
#include "Values/SessionKitValues.h"
#include "Values/SessionValues.h"

namespace mirel::app {

// The composer: the draft with its quote and staged images (kept per bot
// while another bot is shown), the permission preset and the model chosen
// for the next turns, and the image lightbox. Staging images (reading,
// checking, decoding and storing) runs on the staging queue's worker; the
// main thread only decides what to take and appends what has been stored.
// Sending hands the composed text and images to the session, which starts
// the conversation's turn.
class ComposerArea : public mirel::app::SessionArea {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the session.")

    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    // What the views ask of the draft on every keystroke, without reading
    // it whole: nothing in it, and something in it beyond white space (what
    // sendDraft() would send).
    Q_PROPERTY(bool draftIsEmpty READ draftIsEmpty NOTIFY draftIsEmptyChanged)
    Q_PROPERTY(bool draftHasText READ draftHasText NOTIFY draftHasTextChanged)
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

    explicit ComposerArea(AppSession& session);

    QString draft() const { return draft_; }
    void setDraft(const QString& text);
    bool draftIsEmpty() const { return draft_.isEmpty(); }
    bool draftHasText() const { return draftHasText_; }
    const std::optional<ReplyQuote>& replyQuote() const { return replyQuote_; }
    void setReplyQuote(const std::optional<ReplyQuote>& quote);
    ReplyQuote replyQuoteValue() const { return replyQuote_.value_or(ReplyQuote()); }
    // The empty quote clears it.
    void setReplyQuoteValue(const ReplyQuote& quote);
    Q_INVOKABLE void clearReplyQuote() { setReplyQuote(std::nullopt); }
    ImageAttachmentListModel* pendingImagesModel() { return &pendingImages_; }
    const std::vector<ChatImageAttachment>& pendingImages() const { return pendingImages_.rows(); }
    void setPendingImages(std::vector<ChatImageAttachment> images);
    ComposerPermissionPreset permissionPreset() const { return permissionPreset_; }
    void setPermissionPreset(ComposerPermissionPreset preset);
    QString selectedModel() const { return selectedModel_; }
    // Also copies the value where the chat transport reads it for each turn.
    void setSelectedModel(const QString& model);
    // What the transport and the approval handler read, off the main
    // thread, for each turn and tool request.
    const std::shared_ptr<LockBox<QString>>& selectedModelBox() const { return selectedModelBox_; }
    const std::shared_ptr<LockBox<ComposerPermissionPreset>>& permissionPresetBox() const {
        return permissionPresetBox_;
    }
    // The composer's menu choices: set the value and log "ui.composer"
    // "permission_changed" {preset} / "model_changed" {model}, also when
    // the choice is the current one.
    Q_INVOKABLE void
    choosePermissionPreset(mirel::app::ComposerPermissionPresets::ComposerPermissionPreset preset);
    Q_INVOKABLE void chooseModel(const QString& model);

    // The composer's send: nothing for a blank draft without images or while
    // a reply streams. "/clear" empties the draft, the quote, the images and
    // this bot's transcript (on disk too) and logs "ui.chat" "slash_clear";
    // any other text (other slash commands included) is sent trimmed, after
    // the reply quote ("> author: excerpt" and a blank line) when there is
    // one, with the images; draft, quote and images are cleared.
    Q_INVOKABLE void sendDraft();
    // Puts the composer's draft (text, quote and staged images) away for the
    // bot it was written for and brings out the one kept for `botID`. Views
    // first hear draftCommitRequested(), so that a composition under way
    // joins the draft it belongs to.
    void switchDraftTo(const QString& botID);

    // --- Images ---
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

    // --- The lightbox ---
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

Q_SIGNALS:
    void draftChanged();
    void draftIsEmptyChanged();
    void draftHasTextChanged();
    void replyQuoteChanged();
    void permissionPresetChanged();
    void selectedModelChanged();
    void lightboxStateChanged();
    void draftCommitRequested();
    void imagePickRequested();

private:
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
    QString draft_;
    bool draftHasText_ = false;
    std::optional<ReplyQuote> replyQuote_;
    ImageAttachmentListModel pendingImages_;
    ComposerPermissionPreset permissionPreset_ = ComposerPermissionPreset::fullAccess;
    QString selectedModel_ = initialSelectedModel;
    std::optional<ChatImageLightboxState> lightboxState_;
    std::shared_ptr<LockBox<ComposerPermissionPreset>> permissionPresetBox_ =
        std::make_shared<LockBox<ComposerPermissionPreset>>(ComposerPermissionPreset::fullAccess);
    QString draftBotID_;
    std::map<QString, KeptDraft> keptDrafts_;
    // Waits for a running job, whose results land here; declared last so it
    // is drained first.
    std::unique_ptr<ImageStagingQueue> imageStaging_ = std::make_unique<ImageStagingQueue>();
};

} // namespace mirel::app
