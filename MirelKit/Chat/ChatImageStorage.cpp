#include "Chat/ChatImageStorage.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include "Seams/AtomicFile.h"
#include "Seams/TextRules.h"

namespace mirel {

namespace {

const QSet<QString>& allowedExtensions() {
    static const QSet<QString> set = {
        QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("webp"),
        QStringLiteral("gif"), QStringLiteral("heic"), QStringLiteral("tiff"), QStringLiteral("bmp"),
    };
    return set;
}

// The last path component; trailing slashes do not count.
QString lastComponent(const QString& name) {
    QString s = name;
    while (s.size() > 1 && s.endsWith(QLatin1Char('/'))) {
        s.chop(1);
    }
    const qsizetype slash = s.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || s.size() == 1 ? s : s.mid(slash + 1);
}

// Text after the last dot; a leading dot alone (".png") is no extension.
QString pathExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) {
        return {};
    }
    return name.mid(dot + 1);
}

} // namespace

namespace ChatImageStorage {

QString defaultDirectoryURL() {
    return QDir::homePath() + QStringLiteral("/.mirel/chat-images");
}

ChatImageAttachment saveImageData(const QByteArray& data, const QString& fileName,
                                  const std::optional<QString>& directoryURL) {
    const QString folder = QFileInfo(directoryURL.value_or(defaultDirectoryURL())).absoluteFilePath();
    if (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink()) {
        ensureDirectory(folder, 0700);
    }
    const QString trimmed = text::trimmedWhitespaceAndNewlines(fileName);
    QString display = trimmed.isEmpty() ? QString() : lastComponent(trimmed);
    if (display.isEmpty() || display == QStringLiteral("/")) {
        display = QStringLiteral("image.png");
    }
    QString ext = pathExtension(display).toLower();
    if (!allowedExtensions().contains(ext)) {
        ext = QStringLiteral("png");
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString path = folder + QLatin1Char('/') + id + QLatin1Char('.') + ext;
    writeFileAtomically(path, data, 0600);
    return ChatImageAttachment{.id = id, .fileName = display, .path = path};
}

} // namespace ChatImageStorage

ChatImageGridLayout ChatImageGridLayout::resolve(int count) {
    if (count <= 0) {
        return {1, 0, 0, false};
    }
    if (count == 1) {
        return {1, 1, 0, true};
    }
    if (count == 2 || count == 4) {
        return {2, count, 0, false};
    }
    if (count <= maxVisible) {
        return {3, count, 0, false};
    }
    return {3, maxVisible, count - maxVisible, false};
}

} // namespace mirel
