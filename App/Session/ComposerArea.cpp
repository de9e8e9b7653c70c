#include "Session/ComposerArea.h"

#include <QClipboard>
#include <QGuiApplication>

#include "Chat/ChatSlashCommands.h"
#include "Seams/TextRules.h"
#include "Logging/ComponentLogger.h"
#include "Session/AppSession.h"

namespace mirel::app {

namespace {

ComponentLogger composerLog(AppSession& session) {
    return ComponentLogger(session.services().logger(), QStringLiteral("ui.composer"));
}

// The first image format on offer other than PNG, e.g. "image/bmp".
QString otherImageFormat(const QMimeData& data) {
    for (const QString& format : data.formats()) {
        if (format.startsWith(QLatin1String("image/")) && format != QLatin1String("image/png")) {
            return format;
        }
    }
    return {};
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

void ComposerArea::setPendingImages(std::vector<ChatImageAttachment> images) {
    pendingImages_.setRows(std::move(images));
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

void ComposerArea::setLightboxState(const std::optional<ChatImageLightboxState>& state) {
    if (assign(lightboxState_, state)) {
        Q_EMIT lightboxStateChanged();
    }
}

void ComposerArea::openLightbox(const QVariantList& images, int selectedIndex) {
    std::vector<ChatImageAttachment> attachments;
    attachments.reserve(size_t(images.size()));
    for (const QVariant& image : images) {
        if (image.metaType() == QMetaType::fromType<ImageAttachmentValue>()) {
            const auto value = image.value<ImageAttachmentValue>();
            attachments.push_back({value.id, value.fileName, value.path});
            continue;
        }
        const QVariantMap map = image.toMap();
        attachments.push_back({map.value(QStringLiteral("id")).toString(),
                               map.value(QStringLiteral("fileName")).toString(),
                               map.value(QStringLiteral("path")).toString()});
    }
    setLightboxState(ChatImageLightboxState(std::move(attachments), selectedIndex));
}

void ComposerArea::selectLightboxImage(int selectedIndex) {
    if (!lightboxState_) {
        return;
    }
    ChatImageLightboxState next = *lightboxState_;
    next.selectedIndex = selectedIndex;
    setLightboxState(next);
}

void ComposerArea::sendDraft() {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(draft_);
    if ((trimmed.isEmpty() && pendingImages_.rows().empty()) || session().isReplyStreaming()) {
        return;
    }
    if (ChatSlashCommands::parseLeadingCommand(draft_) == SlashCommandKind::clear) {
        setDraft(QString());
        setReplyQuote(std::nullopt);
        setPendingImages({});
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
    if (!pendingImages_.rows().empty()) {
        images = pendingImages_.rows();
    }
    setDraft(QString());
    setPendingImages({});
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
        KeptDraft outgoing{draft_, replyQuote_, pendingImages()};
        if (outgoing.text.isEmpty() && !outgoing.quote && outgoing.images.empty()) {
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
    setPendingImages(std::move(incoming.images));
}

void ComposerArea::pickPendingImages() {
    Q_EMIT imagePickRequested();
}

void ComposerArea::stageImages(const QList<QUrl>& urls) {
    // One job a file: each image shows as soon as its copy is stored.
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            stage([url] { return ChatImageStaging::stageFiles({url}); });
        }
    }
}

bool ComposerArea::handlePastedImages(const QMimeData& from) {
    // Image files copied in a file manager: decided by their names alone,
    // so that nothing is read here.
    QList<QUrl> imageFiles;
    for (const QUrl& url : from.urls()) {
        if (url.isLocalFile() &&
            ChatImageStaging::isImageFile(url.toLocalFile(), QMimeDatabase::MatchExtension)) {
            imageFiles.append(url);
        }
    }
    if (!imageFiles.isEmpty()) {
        stageImages(imageFiles);
        return true;
    }
    const QString pastedName = QString::fromLatin1(ChatImageStaging::pastedImageName);
    if (from.hasFormat(QStringLiteral("image/png"))) {
        QByteArray png = from.data(QStringLiteral("image/png"));
        if (!png.isEmpty()) {
            stage([png = std::move(png), pastedName] {
                std::vector<ChatImageAttachment> out;
                if (auto stored = ChatImageStaging::storeBytes(png, pastedName)) {
                    out.push_back(std::move(*stored));
                }
                return out;
            });
            return true;
        }
    }
    // Any other image on offer is stored as PNG: a picture the application
    // put there as such, or encoded bytes of another format.
    QImage image = from.hasImage() ? qvariant_cast<QImage>(from.imageData()) : QImage();
    QByteArray encoded;
    if (image.isNull()) {
        if (const QString format = otherImageFormat(from); !format.isEmpty()) {
            encoded = from.data(format);
        }
    }
    if (image.isNull() && encoded.isEmpty()) {
        return false;
    }
    stage([image = std::move(image), encoded = std::move(encoded), pastedName] {
        std::vector<ChatImageAttachment> out;
        const auto png = image.isNull() ? ChatImageStaging::reencodedAsPng(encoded)
                                        : ChatImageStaging::encodedAsPng(image);
        if (png) {
            if (auto stored = ChatImageStaging::storeBytes(*png, pastedName)) {
                out.push_back(std::move(*stored));
            }
        }
        return out;
    });
    return true;
}

bool ComposerArea::handlePastedImages() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && handlePastedImages(*data);
}

bool ComposerArea::handleDroppedImageProviders(const std::vector<DroppedImageProvider>& providers) {
    bool accepted = false;
    for (const DroppedImageProvider& provider : providers) {
        if (provider.fileURL) {
            accepted = true;
            stageImages({*provider.fileURL});
        } else if (provider.imageData) {
            accepted = true;
            const QString base = provider.suggestedName.isEmpty()
                                     ? QString::fromLatin1(ChatImageStaging::droppedImageName)
                                     : provider.suggestedName;
            stage([bytes = *provider.imageData, name = base + QStringLiteral(".png")] {
                // Bytes that do not decode are kept as they came.
                const QByteArray png = ChatImageStaging::reencodedAsPng(bytes).value_or(bytes);
                std::vector<ChatImageAttachment> out;
                if (auto stored = ChatImageStaging::storeBytes(png, name)) {
                    out.push_back(std::move(*stored));
                }
                return out;
            });
        }
    }
    return accepted;
}

bool ComposerArea::handleDroppedImageProviders(const QVariantList& providers) {
    std::vector<DroppedImageProvider> items;
    for (const QVariant& entry : providers) {
        const QVariantMap map = entry.toMap();
        DroppedImageProvider item;
        if (const QUrl url = map.value(QStringLiteral("fileURL")).toUrl(); url.isValid() && !url.isEmpty()) {
            item.fileURL = url;
        } else if (const QByteArray bytes = map.value(QStringLiteral("imageData")).toByteArray();
                   !bytes.isEmpty()) {
            item.imageData = bytes;
            item.suggestedName = map.value(QStringLiteral("suggestedName")).toString();
        } else {
            continue;
        }
        items.push_back(std::move(item));
    }
    return handleDroppedImageProviders(items);
}

void ComposerArea::removePendingImage(const QString& id) {
    std::vector<ChatImageAttachment> next = pendingImages();
    std::erase_if(next, [&](const ChatImageAttachment& image) { return image.id == id; });
    setPendingImages(std::move(next));
}

void ComposerArea::previewPendingImage(int index) {
    setLightboxState(ChatImageLightboxState(pendingImages(), index));
}

void ComposerArea::stage(ImageStagingQueue::Job job) {
    imageStaging_->run(std::move(job), [this, botID = draftBotID_](std::vector<ChatImageAttachment> images) {
        appendPendingImages(botID, std::move(images));
    });
}

void ComposerArea::appendPendingImages(const QString& botID, std::vector<ChatImageAttachment> images) {
    if (botID != draftBotID_) {
        std::vector<ChatImageAttachment>& kept = keptDrafts_[botID].images;
        kept.insert(kept.end(), std::make_move_iterator(images.begin()),
                    std::make_move_iterator(images.end()));
        return;
    }
    std::vector<ChatImageAttachment> next = pendingImages();
    next.insert(next.end(), std::make_move_iterator(images.begin()), std::make_move_iterator(images.end()));
    setPendingImages(std::move(next));
}

} // namespace mirel::app
