#pragma once

#include <mutex>

#include <QCache>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace mirel::app {

// The process-wide cache of chat images, keyed by file path: the staging
// strip, the message grids and the lightbox read each file from disk once
// while it stays cached. A path that cannot be read as an image is not
// cached, so the next lookup tries the disk again; a cached path keeps its
// image until it is evicted, whatever happens to the file. Safe to use from
// any thread: images are decoded on the image loader's threads.
class ChatImageMemoryCache {
public:
    static constexpr int countLimit = 120;

    static ChatImageMemoryCache& shared();

    // The image at `path` (orientation applied), or a null image.
    QImage image(const QString& path);
    // Whether `path` is cached now (for tests).
    bool contains(const QString& path) const;

private:
    ChatImageMemoryCache() : cache_(countLimit) {}

    mutable std::mutex mutex_;
    QCache<QString, QImage> cache_;
};

// Serves "image://chatimage/<encoded path>[/<look>]" to Image items from the
// shared cache, off the main thread. A requested size scales the image down
// (never up) keeping its aspect ratio. The look, for thumbnails drawn at the
// requested size, is made here rather than by a shader so that it draws on
// every scene graph backend: "fill-r<radius>" crops the image to fill the
// requested size and rounds its corners by <radius> pixels, "fit-r<radius>"
// fits it and rounds the fitted picture, a trailing "-blur" softens it. An
// unreadable file fails the request, so the item's status becomes
// Image.Error.
class ChatImageProvider : public QQuickImageProvider {
public:
    static inline const QString providerName = QStringLiteral("chatimage");

    ChatImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The image source for a file path and an optional look; the path is
    // hex-encoded so that no character of it is read as part of the URL.
    static QString sourceFor(const QString& path, const QString& look = QString());
    static QString pathFor(const QString& id);
    // The image shaped by a look for a picture of `size` pixels.
    static QImage shaped(const QImage& image, const QString& look, const QSize& size);
};

// Adds the chat image provider to `engine` unless it has one already.
void installChatImageProvider(QQmlEngine& engine);

// `ChatImages` for QML: the source of a stored image and the grid rule.
class ChatImagesQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatImages)
    QML_SINGLETON
public:
    using QObject::QObject;

    // "image://chatimage/..." for the file; empty for an empty path.
    // `contentMode` is "fill" or "fit"; with a radius above 0 or `blurred`
    // the picture is shaped for the size it is requested at.
    Q_INVOKABLE QString source(const QString& path, const QString& contentMode = QStringLiteral("fill"),
                               double cornerRadius = 0, bool blurred = false) const;
    // {columns, visibleCount, overflowCount, isSingleAspect} for `count` images.
    Q_INVOKABLE QVariantMap gridLayout(int count) const;
    // The file's image size in pixels, as shown (orientation applied), read
    // from its header only; 0 by 0 when it cannot be read.
    Q_INVOKABLE QSizeF imageSize(const QString& path) const;
    // The widest a grid of `columns` columns may be: 260 for two, else 320.
    Q_INVOKABLE double gridMaxWidth(int columns) const { return columns == 2 ? 260 : 320; }
};

} // namespace mirel::app
