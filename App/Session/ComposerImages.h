#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QList>
#include <QMimeData>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "Models/ImageAttachmentListModel.h"
#include "Session/ChatImageLightbox.h"
#include "Session/ChatImageStaging.h"

namespace mirel::app {

// The draft's staged images, owned by ComposerArea: the ways images come in
// (the picker, a paste, a drop), the list staged for the shown bot's draft
// and those kept for other bots' drafts. Staging (reading, checking,
// decoding and storing) runs on the staging queue's worker; the main thread
// only decides what to take and appends what has been stored, to the draft
// it was started for.
class ComposerImages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the composer.")

    Q_PROPERTY(mirel::app::ImageAttachmentListModel* pendingImages READ pendingImagesModel CONSTANT)

public:
    // `lightbox` is where a staged image is previewed.
    explicit ComposerImages(ChatImageLightbox& lightbox);

    ImageAttachmentListModel* pendingImagesModel() { return &pendingImages_; }
    const std::vector<ChatImageAttachment>& pendingImages() const { return pendingImages_.rows(); }
    void setPendingImages(std::vector<ChatImageAttachment> images);
    // Puts the staged images away for the bot they were staged for and
    // brings out those kept for `botID`.
    void switchTo(const QString& botID);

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

Q_SIGNALS:
    void imagePickRequested();

private:
    // Runs a staging job; what it stores joins the draft it was started
    // for, also when another bot's draft is shown by then.
    void stage(ImageStagingQueue::Job job);
    void appendPendingImages(const QString& botID, std::vector<ChatImageAttachment> images);

    ChatImageLightbox& lightbox_;
    ImageAttachmentListModel pendingImages_;
    // The bot whose draft the staged list belongs to, and what is kept for
    // the others.
    QString botID_;
    std::map<QString, std::vector<ChatImageAttachment>> kept_;
    // Waits for a running job, whose results land here; declared last so it
    // is drained first.
    std::unique_ptr<ImageStagingQueue> imageStaging_ = std::make_unique<ImageStagingQueue>();
};

} // namespace mirel::app
