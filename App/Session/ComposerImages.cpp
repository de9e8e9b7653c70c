#include "Session/ComposerImages.h"

#include <QClipboard>
#include <QGuiApplication>

namespace mirel::app {

namespace {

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

ComposerImages::ComposerImages(ChatImageLightbox& lightbox) : lightbox_(lightbox) {}

void ComposerImages::setPendingImages(std::vector<ChatImageAttachment> images) {
    pendingImages_.setRows(std::move(images));
}

void ComposerImages::switchTo(const QString& botID) {
    if (botID == botID_) {
        return;
    }
    if (!botID_.isEmpty()) {
        if (pendingImages().empty()) {
            kept_.erase(botID_);
        } else {
            kept_[botID_] = pendingImages();
        }
    }
    botID_ = botID;
    std::vector<ChatImageAttachment> incoming;
    if (const auto kept = kept_.find(botID); kept != kept_.end()) {
        incoming = std::move(kept->second);
        kept_.erase(kept);
    }
    setPendingImages(std::move(incoming));
}

void ComposerImages::pickPendingImages() {
    Q_EMIT imagePickRequested();
}

void ComposerImages::stageImages(const QList<QUrl>& urls) {
    // One job a file: each image shows as soon as its copy is stored.
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            stage([url] { return ChatImageStaging::stageFiles({url}); });
        }
    }
}

bool ComposerImages::handlePastedImages(const QMimeData& from) {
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

bool ComposerImages::handlePastedImages() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && handlePastedImages(*data);
}

bool ComposerImages::handleDroppedImageProviders(const std::vector<DroppedImageProvider>& providers) {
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

bool ComposerImages::handleDroppedImageProviders(const QVariantList& providers) {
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

void ComposerImages::removePendingImage(const QString& id) {
    std::vector<ChatImageAttachment> next = pendingImages();
    std::erase_if(next, [&](const ChatImageAttachment& image) { return image.id == id; });
    setPendingImages(std::move(next));
}

void ComposerImages::previewPendingImage(int index) {
    lightbox_.setState(ChatImageLightboxState(pendingImages(), index));
}

void ComposerImages::stage(ImageStagingQueue::Job job) {
    imageStaging_->run(std::move(job), [this, botID = botID_](std::vector<ChatImageAttachment> images) {
        appendPendingImages(botID, std::move(images));
    });
}

void ComposerImages::appendPendingImages(const QString& botID, std::vector<ChatImageAttachment> images) {
    if (botID != botID_) {
        std::vector<ChatImageAttachment>& kept = kept_[botID];
        kept.insert(kept.end(), std::make_move_iterator(images.begin()),
                    std::make_move_iterator(images.end()));
        return;
    }
    std::vector<ChatImageAttachment> next = pendingImages();
    next.insert(next.end(), std::make_move_iterator(images.begin()), std::make_move_iterator(images.end()));
    setPendingImages(std::move(next));
}

} // namespace mirel::app
