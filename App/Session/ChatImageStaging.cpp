#include "Session/ChatImageStaging.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "Chat/ChatImageStorage.h"

namespace mirel::app {

namespace ChatImageStaging {

namespace {

bool isImageType(const QMimeType& type) {
    if (!type.isValid()) {
        return false;
    }
    if (type.name().startsWith(QLatin1String("image/"))) {
        return true;
    }
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(),
                       [](const QString& name) { return name.startsWith(QLatin1String("image/")); });
}

} // namespace

bool isImageFile(const QString& path, QMimeDatabase::MatchMode mode) {
    if (path.isEmpty()) {
        return false;
    }
    const QFileInfo info(path);
    if (mode != QMimeDatabase::MatchExtension && !info.isFile()) {
        return false;
    }
    return isImageType(QMimeDatabase().mimeTypeForFile(info, mode));
}

std::vector<ChatImageAttachment> stageFiles(const std::vector<QUrl>& urls) {
    std::vector<ChatImageAttachment> out;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QString path = url.toLocalFile();
        if (!isImageFile(path, QMimeDatabase::MatchDefault)) {
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            continue;
        }
        if (auto stored = storeBytes(bytes, QFileInfo(path).fileName())) {
            out.push_back(std::move(*stored));
        }
    }
    return out;
}

std::optional<ChatImageAttachment> storeBytes(const QByteArray& bytes, const QString& fileName) {
    try {
        return ChatImageStorage::saveImageData(bytes, fileName);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QByteArray> encodedAsPng(const QImage& image) {
    if (image.isNull()) {
        return std::nullopt;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty()) {
        return std::nullopt;
    }
    return png;
}

std::optional<QByteArray> reencodedAsPng(const QByteArray& bytes) {
    return encodedAsPng(QImage::fromData(bytes));
}

} // namespace ChatImageStaging

ImageStagingQueue::ImageStagingQueue(QObject* parent) : QObject(parent) {
    // One worker: jobs finish, and their images arrive, in queue order.
    pool_.setMaxThreadCount(1);
    pool_.setObjectName(QStringLiteral("ImageStagingQueue"));
}

ImageStagingQueue::~ImageStagingQueue() {
    pool_.clear();
    pool_.waitForDone();
}

void ImageStagingQueue::run(Job job, Done onStaged) {
    ++pendingJobs_;
    Q_EMIT pendingJobsChanged();
    QtConcurrent::run(&pool_, std::move(job))
        .then(this, [this, onStaged = std::move(onStaged)](std::vector<ChatImageAttachment> staged) {
            --pendingJobs_;
            if (!staged.empty() && onStaged) {
                onStaged(std::move(staged));
            }
            Q_EMIT pendingJobsChanged();
        });
}

} // namespace mirel::app
