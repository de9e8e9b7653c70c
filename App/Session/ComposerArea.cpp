#include "Session/ComposerArea.h"

#include "Chat/ChatSlashCommands.h"
#include "Logging/ComponentLogger.h"
#include "Seams/TextRules.h"
#include "Session/AppSession.h"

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
        Q_EMIT selectedModelChanged();
    }
}

void ComposerArea::sendDraft() {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(draft_);
    if ((trimmed.isEmpty() && images_.pendingImages().empty()) || session().isReplyStreaming()) {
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
    setDraft(QString());
    images_.setPendingImages({});
    session().sendUserMessage(text, images);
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
