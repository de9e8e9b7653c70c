// The composer's members of the conversation: its menu choices, the draft
// kept per bot, and staging images from the picker, the clipboard and drops.
// The staging work (reading, checking, decoding and storing) runs on the
// staging queue's worker; the main thread only decides what to take and
// appends what has been stored.
#include <QGuiApplication>
#include <QClipboard>

#include "Logging/ComponentLogger.h"
#include "Session/AppSession.h"
#include "Session/ConversationArea.h"

namespace mirel::app {

namespace {

ComponentLogger composerLog(const AppSession& session) {
    return ComponentLogger(session.logger(), QStringLiteral("ui.composer"));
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

void ConversationArea::choosePermissionPreset(ComposerPermissionPreset preset) {
    setPermissionPreset(preset);
    composerLog(session()).info(QStringLiteral("permission_changed"),
                                {{QStringLiteral("preset"), ComposerPermissionPresets::rawValue(preset)}});
}

void ConversationArea::chooseModel(const QString& model) {
    setSelectedModel(model);
    composerLog(session()).info(QStringLiteral("model_changed"), {{QStringLiteral("model"), model}});
}

void ConversationArea::switchDraftTo(const QString& botID) {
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

void ConversationArea::pickPendingImages() {
    Q_EMIT imagePickRequested();
}

void ConversationArea::stageImages(const QList<QUrl>& urls) {
    // One job a file: each image shows as soon as its copy is stored.
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            stage([url] { return ChatImageStaging::stageFiles({url}); });
        }
    }
}

bool ConversationArea::handlePastedImages(const QMimeData& from) {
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

bool ConversationArea::handlePastedImages() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && handlePastedImages(*data);
}

bool ConversationArea::handleDroppedImageProviders(const std::vector<DroppedImageProvider>& providers) {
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

bool ConversationArea::handleDroppedImageProviders(const QVariantList& providers) {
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

void ConversationArea::removePendingImage(const QString& id) {
    std::vector<ChatImageAttachment> next = pendingImages();
    std::erase_if(next, [&](const ChatImageAttachment& image) { return image.id == id; });
    setPendingImages(std::move(next));
}

void ConversationArea::previewPendingImage(int index) {
    setLightboxState(ChatImageLightboxState(pendingImages(), index));
}

void ConversationArea::stage(ImageStagingQueue::Job job) {
    imageStaging_->run(std::move(job), [this, botID = draftBotID_](std::vector<ChatImageAttachment> images) {
        appendPendingImages(botID, std::move(images));
    });
}

void ConversationArea::appendPendingImages(const QString& botID, std::vector<ChatImageAttachment> images) {
    if (botID != draftBotID_) {
        std::vector<ChatImageAttachment>& kept = keptDrafts_[botID].images;
        kept.insert(kept.end(), std::make_move_iterator(images.begin()), std::make_move_iterator(images.end()));
        return;
    }
    std::vector<ChatImageAttachment> next = pendingImages();
    next.insert(next.end(), std::make_move_iterator(images.begin()), std::make_move_iterator(images.end()));
    setPendingImages(std::move(next));
}

} // namespace mirel::app
