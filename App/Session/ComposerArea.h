#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QStringList>

#include "Seams/LockBox.h"
#include "Session/ChatImageLightbox.h"
#include "Session/ComposerImages.h"
#include "Session/SessionArea.h"
#include "Values/SessionKitValues.h"
#include "Values/SessionValues.h"

namespace mirel::app {

// The composer: the draft with its quote and staged images (kept per bot
// while another bot is shown), the permission preset and the model chosen
// for the next turns. Its parts: the staged images and the ways they come in
// (ComposerImages, `images`) and the image lightbox (ChatImageLightbox,
// `lightbox`). Sending hands the composed text and images to the session,
// which starts the conversation's turn.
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
    Q_PROPERTY(mirel::app::ComposerImages* images READ images CONSTANT)
    Q_PROPERTY(mirel::app::ChatImageLightbox* lightbox READ lightbox CONSTANT)
    Q_PROPERTY(mirel::app::ComposerPermissionPresets::ComposerPermissionPreset permissionPreset READ
                   permissionPreset WRITE setPermissionPreset NOTIFY permissionPresetChanged)
    Q_PROPERTY(QString selectedModel READ selectedModel WRITE setSelectedModel NOTIFY selectedModelChanged)

public:
    static inline const QString initialSelectedModel = QStringLiteral("Tarnwell-M5.1-Lite");
    // Where the chosen model is kept across launches (user defaults).
    static inline const QString selectedModelKey = QStringLiteral("mirel.composer.selectedModel");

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
    ComposerImages* images() { return &images_; }
    ChatImageLightbox* lightbox() { return &lightbox_; }
    ComposerPermissionPreset permissionPreset() const { return permissionPreset_; }
    void setPermissionPreset(ComposerPermissionPreset preset);
    QString selectedModel() const { return selectedModel_; }
    // Also copies the value where the chat transport reads it for each turn,
    // and keeps it for the next launch.
    void setSelectedModel(const QString& model);
    // The model kept by the last launch, when the catalogue still lists it;
    // else the initial one.
    void restoreSelectedModel();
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

Q_SIGNALS:
    void draftChanged();
    void draftIsEmptyChanged();
    void draftHasTextChanged();
    void replyQuoteChanged();
    void permissionPresetChanged();
    void selectedModelChanged();
    void draftCommitRequested();

private:
    // What the composer held for a bot while another was shown (its images
    // are kept by images_).
    struct KeptDraft {
        QString text;
        std::optional<ReplyQuote> quote;
    };

    std::shared_ptr<LockBox<QString>> selectedModelBox_;
    QString draft_;
    bool draftHasText_ = false;
    std::optional<ReplyQuote> replyQuote_;
    ComposerPermissionPreset permissionPreset_ = ComposerPermissionPreset::fullAccess;
    QString selectedModel_ = initialSelectedModel;
    std::shared_ptr<LockBox<ComposerPermissionPreset>> permissionPresetBox_ =
        std::make_shared<LockBox<ComposerPermissionPreset>>(ComposerPermissionPreset::fullAccess);
    QString draftBotID_;
    std::map<QString, KeptDraft> keptDrafts_;
    ChatImageLightbox lightbox_;
    // Waits for a running staging job; declared last so it is drained first.
    ComposerImages images_{lightbox_};
};

} // namespace mirel::app
