#include "Session/ComposerArea.h"

#include <algorithm>

#include "Chat/ChatSlashCommands.h"
#include "Logging/ComponentLogger.h"
#include "Seams/TextRules.h"
#include "Session/AppSession.h"
#include "Settings/ModelAndPresetStore.h"

namespace mirel::app {

namespace {

ComponentLogger composerLog(AppSession& session) {
    return ComponentLogger(session.services().logger(), QStringLiteral("ui.composer"));
}

} // namespace

ComposerArea::ComposerArea(AppSession& session)
    : SessionArea(session), selectedModelBox_(std::make_shared<LockBox<QString>>(initialSelectedModel)) {}

void ComposerArea::setDraft(const QString& text) {
    const bool wasEmpty = draft_.isEmpty();
    if (!assign(draft_, text)) {
        return;
    }
    Q_EMIT draftChanged();
    if (wasEmpty != draft_.isEmpty()) {
        Q_EMIT draftIsEmptyChanged();
    }
    if (assign(draftHasText_, !text::isBlank(draft_))) {
        Q_EMIT draftHasTextChanged();
    }
}

void ComposerArea::setReplyQuote(const std::optional<ReplyQuote>& quote) {
    if (assign(replyQuote_, quote)) {
        Q_EMIT replyQuoteChanged();
    }
}

void ComposerArea::setReplyQuoteValue(const ReplyQuote& quote) {
    setReplyQuote(quote.isEmpty() ? std::nullopt : std::optional<ReplyQuote>(quote));
}

void ComposerArea::setPermissionPreset(ComposerPermissionPreset preset) {
    if (assign(permissionPreset_, preset)) {
        permissionPresetBox_->set(preset);
        Q_EMIT permissionPresetChanged();
    }
}

void ComposerArea::setSelectedModel(const QString& model) {
    if (assign(selectedModel_, model)) {
        selectedModelBox_->set(model);
        session().services().defaults()->setValue(selectedModelKey, model);
        Q_EMIT selectedModelChanged();
    }
}

void ComposerArea::restoreSelectedModel() {
    // The model chosen at the last launch, while the catalogue still has it;
    // a name it no longer lists (a custom model deleted since) gives way to
    // the initial model.
    const QString stored = session().services().defaults()->stringValue(selectedModelKey);
    if (stored.isEmpty()) {
        return;
    }
    const std::vector<QString> names = ModelCatalogStore(ModelCatalogStore::defaultURL()).displayNames();
    const bool listed = std::find(names.begin(), names.end(), stored) != names.end();
    if (assign(selectedModel_, listed ? stored : initialSelectedModel)) {
        selectedModelBox_->set(selectedModel_);
        Q_EMIT selectedModelChanged();
    }
}

void ComposerArea::sendDraft() {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(draft_);
    if ((trimmed.isEmpty() && images_.pendingImages().empty()) || session().isReplyStreaming()) {
        return;
    }
    // With no bot to talk to (the last one was deleted) nothing would keep
    // the message: the draft stays where it is.
    if (!session().roster()->currentBot()) {
        return;
    }
    if (ChatSlashCommands::parseLeadingCommand(draft_) == SlashCommandKind::clear) {
        setDraft(QString());
        setReplyQuote(std::nullopt);
        images_.setPendingImages({});
        session().clearShownConversation();
        return;
    }
    QString text = trimmed;
    if (replyQuote_) {
        text = QStringLiteral("> ") + replyQuote_->author + QStringLiteral(": ") + replyQuote_->excerpt +
               QStringLiteral("\n\n") + trimmed;
        setReplyQuote(std::nullopt);
    }
    std::optional<std::vector<ChatImageAttachment>> images;
    if (!images_.pendingImages().empty()) {
        images = images_.pendingImages();
    }
    // The turn starts first: emptying a field that holds a long text takes
    // its layout apart, which the request need not wait for.
    session().sendUserMessage(text, images);
    setDraft(QString());
    images_.setPendingImages({});
}

void ComposerArea::choosePermissionPreset(ComposerPermissionPreset preset) {
    setPermissionPreset(preset);
    composerLog(session()).info(QStringLiteral("permission_changed"),
                                {{QStringLiteral("preset"), rawValue(preset)}});
}

void ComposerArea::chooseModel(const QString& model) {
    setSelectedModel(model);
    composerLog(session()).info(QStringLiteral("model_changed"), {{QStringLiteral("model"), model}});
}

void ComposerArea::switchDraftTo(const QString& botID) {
    if (botID == draftBotID_) {
        return;
    }
    Q_EMIT draftCommitRequested();
    if (!draftBotID_.isEmpty()) {
        KeptDraft outgoing{draft_, replyQuote_};
        if (outgoing.text.isEmpty() && !outgoing.quote) {
            keptDrafts_.erase(draftBotID_);
        } else {
            keptDrafts_[draftBotID_] = std::move(outgoing);
        }
    }
    draftBotID_ = botID;
    KeptDraft incoming;
    if (const auto kept = keptDrafts_.find(botID); kept != keptDrafts_.end()) {
        incoming = std::move(kept->second);
        keptDrafts_.erase(kept);
    }
    setDraft(incoming.text);
    setReplyQuote(incoming.quote);
    images_.switchTo(botID);
}

} // namespace mirel::app
