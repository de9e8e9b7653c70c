#include "Workspace/WorkspaceDiskScanner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include "Seams/TextRules.h"
#include "Workspace/FileTreeFilter.h"

namespace mirel {

const QString WorkspaceDiskScanner::rootPrefix = QStringLiteral("ws-real:");
const QString WorkspaceDiskScanner::folderPrefix = QStringLiteral("dir:");
const QString WorkspaceDiskScanner::filePrefix = QStringLiteral("file:");

namespace {

QString withoutTrailingSlashes(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) {
        p.chop(1);
    }
    return p;
}

QString joinPath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

size_t processSeed() {
    static const size_t seed = static_cast<size_t>(QRandomGenerator::system()->generate64());
    return seed;
}

struct Entry {
    QString name;
    bool isFolder;
};

} // namespace

const std::set<QString>& WorkspaceDiskScanner::hiddenEntryNames() {
    static const std::set<QString> names{QStringLiteral(".DS_Store")};
    return names;
}

QString WorkspaceDiskScanner::lastPathComponent(const QString& path) {
    const QString p = withoutTrailingSlashes(path);
    if (p == QLatin1String("/")) {
        return p;
    }
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString WorkspaceDiskScanner::rootID(const QString& folderPath) {
    const auto hash = static_cast<qint64>(qHash(withoutTrailingSlashes(folderPath), processSeed()));
    return rootPrefix + QString::number(hash);
}

FileNode WorkspaceDiskScanner::placeholderRoot(const QString& folderPath, const QString& workspaceName) {
    FileNode root;
    root.id = rootID(folderPath);
    root.name = workspaceName;
    root.isFolder = true;
    root.isWorkspace = true;
    root.pathLabel = workspaceName;
    return root;
}

FileNode WorkspaceDiskScanner::scanRoot(const QString& folderPath, const QString& workspaceName,
                                        const ListFailure& onListFailure) {
    FileNode root = placeholderRoot(folderPath, workspaceName);
    root.name = lastPathComponent(folderPath);
    root.children = listDirectChildren(folderPath, workspaceName, onListFailure);
    return root;
}

std::vector<FileNode> WorkspaceDiskScanner::listDirectChildren(const QString& folderPath,
                                                               const QString& pathLabel,
                                                               const ListFailure& onListFailure) {
    const QByteArray encoded = QFile::encodeName(folderPath);
    DIR* dir = ::opendir(encoded.constData());
    if (!dir) {
        const int err = errno;
        if (onListFailure) {
            onListFailure(
                QStringLiteral("The folder “%1” cannot be read: %2")
                    .arg(lastPathComponent(folderPath), QString::fromLocal8Bit(std::strerror(err))));
        }
        return {};
    }
    std::vector<Entry> entries;
    while (dirent* d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) {
            continue;
        }
        bool folder = d->d_type == DT_DIR;
        if (d->d_type == DT_UNKNOWN) {
            // Some file systems do not fill in the type; ask without following
            // a link.
            struct stat st {};
            folder = ::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back(Entry{QFile::decodeName(d->d_name), folder});
    }
    ::closedir(dir);

    // Sorted by keys made once per name (a large folder would otherwise be
    // collated pair by pair).
    std::vector<std::pair<QCollatorSortKey, size_t>> order;
    order.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        order.emplace_back(text::localizedStandardSortKey(entries[i].name), i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    std::vector<FileNode> out;
    out.reserve(entries.size());
    for (const auto& [key, index] : order) {
        const Entry& e = entries[index];
        if (hiddenEntryNames().count(e.name)) {
            continue;
        }
        FileNode node;
        const QString path = joinPath(folderPath, e.name);
        node.id = (e.isFolder ? folderPrefix : filePrefix) + path;
        node.name = e.name;
        node.isFolder = e.isFolder;
        node.pathLabel = pathLabel + QStringLiteral(" / ") + e.name;
        out.push_back(std::move(node));
    }
    return out;
}

std::optional<QString> WorkspaceDiskScanner::fileURL(const QString& nodeID) {
    QString path;
    if (nodeID.startsWith(filePrefix)) {
        path = nodeID.mid(filePrefix.size());
    } else if (nodeID.startsWith(folderPrefix)) {
        path = nodeID.mid(folderPrefix.size());
    } else {
        return std::nullopt;
    }
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path.startsWith(QLatin1Char('/')) ? path : QFileInfo(path).absoluteFilePath();
}

std::optional<FileNode>
WorkspaceDiskScanner::resolveFileNode(const QString& nodeID, const std::vector<FileNode>& roots,
                                      const std::map<QString, QString>& workspaceURLs) {
    for (const FileNode& root : roots) {
        if (const FileNode* hit = root.find(nodeID)) {
            return *hit;
        }
    }
    if (!nodeID.startsWith(filePrefix)) {
        return std::nullopt;
    }
    const auto path = fileURL(nodeID);
    struct stat st {};
    if (!path || ::stat(QFile::encodeName(*path).constData(), &st) != 0) {
        return std::nullopt;
    }
    std::vector<WorkspaceRootRef> refs;
    for (const auto& [rootID, rootPath] : workspaceURLs) {
        auto it = std::find_if(roots.begin(), roots.end(), [&](const FileNode& r) { return r.id == rootID; });
        refs.push_back(
            WorkspaceRootRef{it != roots.end() ? it->name : lastPathComponent(rootPath), rootPath});
    }
    FileNode node;
    node.id = nodeID;
    node.name = lastPathComponent(*path);
    node.pathLabel = FileTreeFilter::relativePathLabel(*path, refs);
    return node;
}

} // namespace mirel
