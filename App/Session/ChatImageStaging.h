#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QMimeDatabase>
#include <QObject>
#include <QThreadPool>
#include <QUrl>

#include "Chat/ChatMessage.h"

namespace mirel::app {

// One item of a drop: a file, or image bytes with the name the source
// suggests (possibly empty).
struct DroppedImageProvider {
    std::optional<QUrl> fileURL;
    std::optional<QByteArray> imageData;
    QString suggestedName;
};

// Turning files and image bytes into stored chat images. Everything here
// that reads, decodes or writes blocks, and runs on the staging queue's
// worker; only isImageFile() with MatchExtension is cheap enough for the
// main thread. Failures are silent by design: an item that cannot be read,
// is no image or cannot be stored is skipped.
namespace ChatImageStaging {

inline constexpr auto pastedImageName = "pasted-image.png";
inline constexpr auto droppedImageName = "dropped-image";

// The file's content type is an image type (or derives from one). With
// MatchExtension only the name is looked at; MatchDefault also reads the
// first bytes when the name does not settle it.
bool isImageFile(const QString& path, QMimeDatabase::MatchMode mode);

// Copies each local image file, in order, into the chat image folder under
// its own name; URLs that are no local file, files that are no image or
// cannot be read, and failed stores give nothing. The source is only read.
std::vector<ChatImageAttachment> stageFiles(const std::vector<QUrl>& urls);

// Stores the bytes unchanged under `fileName`; none when storing fails.
std::optional<ChatImageAttachment> storeBytes(const QByteArray& bytes, const QString& fileName);

// The bytes decoded as an image and encoded again as PNG; none when they do
// not decode or the encoding fails.
std::optional<QByteArray> reencodedAsPng(const QByteArray& bytes);
std::optional<QByteArray> encodedAsPng(const QImage& image);

} // namespace ChatImageStaging

// Runs staging jobs one at a time on its own worker thread and hands each
// job's stored images to its `onStaged` on the thread that owns the queue,
// in the order the jobs were queued (a job that stored nothing hands over
// nothing). Destroying the queue waits for the job that is running and
// drops the results not yet handed over.
class ImageStagingQueue final : public QObject {
    Q_OBJECT
    // Jobs queued whose results have not been handed over yet.
    Q_PROPERTY(int pendingJobs READ pendingJobs NOTIFY pendingJobsChanged)

public:
    using Job = std::function<std::vector<ChatImageAttachment>()>;
    using Done = std::function<void(std::vector<ChatImageAttachment>)>;

    explicit ImageStagingQueue(QObject* parent = nullptr);
    ~ImageStagingQueue() override;

    void run(Job job, Done onStaged);
    int pendingJobs() const { return pendingJobs_; }

Q_SIGNALS:
    void pendingJobsChanged();

private:
    int pendingJobs_ = 0;
    QThreadPool pool_;
};

} // namespace mirel::app
