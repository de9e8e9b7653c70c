#include "Terminal/TerminalImagePasteStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include "Logging/ComponentLogger.h"
#include "Seams/AtomicFile.h"

namespace mirel::TerminalImagePasteStore {

QUrl defaultCacheDirectory() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    return QUrl::fromLocalFile(base + QStringLiteral("/Mirel/terminal-paste/"));
}

QString posixShellEscape(const QString& text) {
    QString inner = text;
    inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

TerminalImagePasteResult saveAndPrune(const QByteArray& pngData, const QUrl& cacheDirectory,
                                      const QDateTime& now, double ttlSeconds,
                                      const std::shared_ptr<LogSink>& logger) {
    QString dir = cacheDirectory.toLocalFile();
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) {
        dir.chop(1);
    }
    ensureDirectory(dir, 0700);

    const QDir folder(dir);
    const auto pngs = folder.entryInfoList({QStringLiteral("*.png"), QStringLiteral("*.PNG")},
                                           QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    const qint64 ttlMs = static_cast<qint64>(ttlSeconds * 1000.0);
    for (const QFileInfo& info : pngs) {
        if (info.fileName().startsWith(QLatin1Char('.')) ||
            !info.fileName().endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
            continue;
        }
        const QDateTime modified = info.lastModified();
        if (!modified.isValid()) {
            continue;
        }
        if (modified.msecsTo(now) > ttlMs) {
            QFile::remove(info.absoluteFilePath());
        }
    }

    const QString name = QStringLiteral("paste-%1-%2.png")
                             .arg(now.toSecsSinceEpoch())
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower());
    const QString path = dir + QLatin1Char('/') + name;
    writeFileAtomically(path, pngData, 0600);

    if (logger) {
        ComponentLogger(logger, QStringLiteral("ui.terminal"))
            .info(QStringLiteral("terminal.image_paste.saved"),
                  {{QStringLiteral("bytes"), QString::number(pngData.size())}});
    }
    return {QUrl::fromLocalFile(path), posixShellEscape(path)};
}

} // namespace mirel::TerminalImagePasteStore
