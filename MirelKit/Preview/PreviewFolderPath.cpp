#include "Preview/PreviewFolderPath.h"

#include <QDir>
#include <QFileInfo>

namespace mirel {

namespace {

// The canonical folder with one trailing "/", or empty when it is gone.
QString canonicalFolder(const QString& root) {
    const QString canonical = QFileInfo(root).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir()) {
        return {};
    }
    return canonical.endsWith(QLatin1Char('/')) ? canonical : canonical + QLatin1Char('/');
}

// "..", and the dot files and folders where tools keep settings and keys
// (.git, .env, .qex, .ssh …): a served page reaches none of them.
bool isHidden(const QString& segment) {
    return segment.startsWith(QLatin1Char('.'));
}

} // namespace

PreviewFolderLookup PreviewFolderPath::resolve(const QString& root, const QString& urlPath) {
    using Outcome = PreviewFolderLookup::Outcome;
    const QString folder = canonicalFolder(root);
    if (folder.isEmpty()) {
        return {Outcome::notFound, {}};
    }
    if (urlPath.contains(QChar(0))) {
        return {Outcome::refused, {}};
    }
    QStringList kept;
    for (const QString& segment : urlPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String(".")) {
            continue;
        }
        if (isHidden(segment)) {
            return {Outcome::refused, {}};
        }
        kept << segment;
    }
    if (kept.isEmpty()) {
        return {Outcome::notFound, {}};
    }
    const QFileInfo asked(folder + kept.join(QLatin1Char('/')));
    if (!asked.exists()) {
        // A dangling symlink is reported as missing too; it serves nothing.
        return {Outcome::notFound, {}};
    }
    const QString canonical = asked.canonicalFilePath();
    if (canonical.isEmpty() || !canonical.startsWith(folder)) {
        return {Outcome::refused, {}};
    }
    // A symlink may lead to a hidden file inside the folder as well.
    for (const QString& segment : canonical.mid(folder.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (isHidden(segment)) {
            return {Outcome::refused, {}};
        }
    }
    const QFileInfo target(canonical);
    if (!target.isFile()) {
        return {Outcome::notFound, {}};
    }
    return {Outcome::file, canonical};
}

QString PreviewFolderPath::relativeUrlPath(const QString& root, const QString& filePath) {
    const QString folder = canonicalFolder(root);
    const QString canonical = QFileInfo(filePath).canonicalFilePath();
    if (folder.isEmpty() || canonical.isEmpty() || !canonical.startsWith(folder)) {
        return {};
    }
    return QLatin1Char('/') + canonical.mid(folder.size());
}

PageFolderRefusal PreviewFolderPath::pageFolderRefusal(const QString& root, const QString& filePath,
                                                       const QString& home) {
    const QString canonical = QFileInfo(filePath).canonicalFilePath();
    if (canonical.isEmpty()) {
        return PageFolderRefusal::none; // nothing there to serve
    }
    const QString folder = QFileInfo(canonical).absolutePath();
    const QString homeFolder = canonicalFolder(home);
    if (!homeFolder.isEmpty() && folder + QLatin1Char('/') == homeFolder) {
        return PageFolderRefusal::home;
    }
    // Folders above the workspace root are the user's choice of where to keep
    // it (a workspace may live in a dot folder); the root itself and every
    // folder below it are what a page would be served with, so a root that is
    // itself a dot folder (~/.dotfiles) counts like one below it.
    QString below = folder;
    const QString rootFolder = root.isEmpty() ? QString() : canonicalFolder(root);
    if (!rootFolder.isEmpty() && (folder + QLatin1Char('/')).startsWith(rootFolder)) {
        const qsizetype rootNameStart = rootFolder.lastIndexOf(QLatin1Char('/'), rootFolder.size() - 2) + 1;
        below = folder.mid(rootNameStart);
    }
    for (const QString& segment : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (isHidden(segment)) {
            return PageFolderRefusal::hidden;
        }
    }
    return PageFolderRefusal::none;
}

} // namespace mirel
