#include "Views/ChatImageMemoryCache.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QRegularExpression>

#include "Chat/ChatImageStorage.h"

namespace mirel::app {

ChatImageMemoryCache& ChatImageMemoryCache::shared() {
    static ChatImageMemoryCache cache;
    return cache;
}

QImage ChatImageMemoryCache::image(const QString& path) {
    if (path.isEmpty()) {
        return {};
    }
    {
        std::lock_guard lock(mutex_);
        if (const QImage* hit = cache_.object(path)) {
            return *hit;
        }
    }
    // Decoded outside the lock: other threads keep reading the cache.
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage loaded = reader.read();
    if (loaded.isNull()) {
        return {};
    }
    std::lock_guard lock(mutex_);
    cache_.insert(path, new QImage(loaded));
    return loaded;
}

bool ChatImageMemoryCache::contains(const QString& path) const {
    std::lock_guard lock(mutex_);
    return cache_.contains(path);
}

ChatImageProvider::ChatImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image, QQuickImageProvider::ForceAsynchronousImageLoading) {}

QImage ChatImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    QImage image = ChatImageMemoryCache::shared().image(pathFor(id));
    if (image.isNull()) {
        return image;
    }
    if (size) {
        *size = image.size();
    }
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const QString look = slash < 0 ? QString() : id.mid(slash + 1);
    if (!look.isEmpty() && requestedSize.width() > 0 && requestedSize.height() > 0) {
        return shaped(image, look, requestedSize);
    }
    // Thumbnails ask for the size they draw at: decode-sized images would
    // otherwise sit in the texture memory many times over.
    QSize target = image.size();
    const int w = requestedSize.width();
    const int h = requestedSize.height();
    if (w > 0 && h > 0) {
        target.scale(w, h, Qt::KeepAspectRatioByExpanding);
    } else if (w > 0) {
        target.scale(w, image.height(), Qt::KeepAspectRatio);
    } else if (h > 0) {
        target.scale(image.width(), h, Qt::KeepAspectRatio);
    }
    if (target.width() < image.width() && !target.isEmpty()) {
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

QImage ChatImageProvider::shaped(const QImage& image, const QString& look, const QSize& size) {
    static const QRegularExpression pattern(QStringLiteral("^(fill|fit)-r(\\d+(?:\\.\\d+)?)(-blur)?$"));
    const QRegularExpressionMatch match = pattern.match(look);
    if (!match.hasMatch() || image.isNull() || size.isEmpty()) {
        return image;
    }
    const bool fill = match.captured(1) == QLatin1String("fill");
    const qreal radius = match.captured(2).toDouble();
    const bool blur = match.hasCaptured(3);

    // The picture's own rectangle inside the requested size.
    QSize picture = image.size().scaled(size, fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    QImage scaled = image.scaled(picture, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (fill) {
        scaled = scaled.copy((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2,
                             size.width(), size.height());
        picture = size;
    }
    if (blur) {
        // A soft blur: a small copy scaled back up smoothly, twice.
        for (int pass = 0; pass < 2; ++pass) {
            const QSize small(std::max(1, picture.width() / 8), std::max(1, picture.height() / 8));
            scaled = scaled.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .scaled(picture, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    QImage out(picture, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(picture)), radius, radius);
    painter.setClipPath(clip);
    painter.drawImage(QPointF(0, 0), scaled);
    painter.end();
    return out;
}

QString ChatImageProvider::sourceFor(const QString& path, const QString& look) {
    if (path.isEmpty()) {
        return {};
    }
    QString source =
        QStringLiteral("image://%1/%2").arg(providerName, QString::fromLatin1(path.toUtf8().toHex()));
    if (!look.isEmpty()) {
        source += QLatin1Char('/') + look;
    }
    return source;
}

QString ChatImageProvider::pathFor(const QString& id) {
    // The hex digits end at the look, or at any query the loader adds.
    qsizetype end = 0;
    while (end < id.size() && isxdigit(id.at(end).toLatin1())) {
        ++end;
    }
    return QString::fromUtf8(QByteArray::fromHex(id.left(end).toLatin1()));
}

void installChatImageProvider(QQmlEngine& engine) {
    if (!engine.imageProvider(ChatImageProvider::providerName)) {
        engine.addImageProvider(ChatImageProvider::providerName, new ChatImageProvider);
    }
}

QString ChatImagesQml::source(const QString& path, const QString& contentMode, double cornerRadius,
                              bool blurred) const {
    if (cornerRadius <= 0 && !blurred) {
        return ChatImageProvider::sourceFor(path);
    }
    QString look = contentMode == QLatin1String("fit") ? QStringLiteral("fit") : QStringLiteral("fill");
    look += QStringLiteral("-r") + QString::number(std::max(0.0, cornerRadius), 'f', 1);
    if (blurred) {
        look += QStringLiteral("-blur");
    }
    return ChatImageProvider::sourceFor(path, look);
}

QSizeF ChatImagesQml::imageSize(const QString& path) const {
    if (path.isEmpty()) {
        return {0, 0};
    }
    QImageReader reader(path);
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        return {0, 0};
    }
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) {
        size.transpose();
    }
    return QSizeF(size);
}

QVariantMap ChatImagesQml::gridLayout(int count) const {
    const ChatImageGridLayout layout = ChatImageGridLayout::resolve(count);
    return {
        {QStringLiteral("columns"), layout.columns},
        {QStringLiteral("visibleCount"), layout.visibleCount},
        {QStringLiteral("overflowCount"), layout.overflowCount},
        {QStringLiteral("isSingleAspect"), layout.isSingleAspect},
    };
}

} // namespace mirel::app
