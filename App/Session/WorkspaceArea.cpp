#include "Session/WorkspaceArea.h"

#include <QDir>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/qtconcurrenttask.h>

#include "L10n.h"
#include "Session/AppSession.h"

#include "Seams/AtomicFile.h"
#include "Workspace/WorkspaceDiskScanner.h"

namespace mirel::app {

namespace {

// A folder given as a path or a file URL, as a clean absolute path.
QString folderPath(const QString& url) {
    const QUrl asURL(url);
    const QString path = asURL.isLocalFile() ? asURL.toLocalFile() : url;
    return QDir::cleanPath(QDir(path).absolutePath());
}

// Priorities of the listing pool: what the user just asked for first.
constexpr int userInitiated = 2;
constexpr int utility = 0;

// Gives every node with `nodeID` in `node`'s tree `children` (what lies
// below such a node is not searched), as FileNode::replacingChildren does,
// without copying the rest.
void replaceChildrenInPlace(FileNode& node, const QString& nodeID, const std::vector<FileNode>& children) {
    if (node.id == nodeID) {
        node.children = children;
        return;
    }
    for (FileNode& child : node.children) {
        replaceChildrenInPlace(child, nodeID, children);
    }
}

} // namespace

WorkspaceArea::WorkspaceArea(AppSession& session)
    : SessionArea(session), scanLog_(session.services().logger(), QStringLiteral("workspace.scan")),
      sessionLog_(session.services().logger(), QStringLiteral("ui.session")),
      directoryWatcher_(std::make_unique<WorkspaceDirectoryWatcher>()) {
    listPool_.setMaxThreadCount(4);
    listPool_.setObjectName(QStringLiteral("mirel.workspace-listing"));
    folderPicker_ = [this](bool allowsMultiple, std::function<void(const QStringList&)> onChosen) {
        const int request = ++nextPickRequest_;
        pendingPicks_[request] = std::move(onChosen);
        Q_EMIT folderPickRequested(request, allowsMultiple);
    };
}

WorkspaceArea::~WorkspaceArea() {
    // The watcher's callback posts to this object; stop it before the rest
    // goes.
    directoryWatcher_->setOnDirectoriesChanged({});
    directoryWatcher_->stopAll();
    listPool_.waitForDone();
}

// --- Workspace roots ---

void WorkspaceArea::ingestWorkspace(const QString& url, bool persist) {
    const QString path = folderPath(url);
    const QString name = WorkspaceDiskScanner::lastPathComponent(path);
    FileNode placeholder = WorkspaceDiskScanner::placeholderRoot(path, name);
    const QString id = placeholder.id;
    for (const FileNode& root : workspaces()) {
        if (root.id == id) {
            return;
        }
    }
    workspaceURLs_[id] = path;
    // Appended: the roots there (a large listed tree among them) are not
    // copied for it.
    if (QFileInfo(path).isDir()) {
        workspaceIndex_.recordRoot(id, name, path);
        appendWorkspaceRoot(std::move(placeholder));
        if (lazyWorkspaceGate_.registerRoot(id)) {
            materializeWorkspaceRoot(id);
        }
    } else {
        workspaceIndex_.markMissing(id, name, path, QStringLiteral("not_found"));
        appendWorkspaceRoot(FileNode{id, name, true, true, true, name, std::nullopt, {}});
    }
    if (persist) {
        Q_EMIT workspacePersistRequested(id, name, path);
    }
}

void WorkspaceArea::pickFolders(bool allowsMultiple, std::function<void(const QStringList&)> onChosen) {
    if (folderPicker_) {
        folderPicker_(allowsMultiple, std::move(onChosen));
    }
}

void WorkspaceArea::answerFolderPick(int requestID, const QStringList& folders) {
    const auto pending = pendingPicks_.find(requestID);
    if (pending == pendingPicks_.end()) {
        return;
    }
    const auto onChosen = std::move(pending->second);
    pendingPicks_.erase(pending);
    onChosen(folders);
}

void WorkspaceArea::addWorkspaceFromPanel() {
    pickFolders(true, [self = QPointer<WorkspaceArea>(this)](const QStringList& folders) {
        if (!self) {
            return;
        }
        for (const QString& folder : folders) {
            self->ingestWorkspace(folder, true);
        }
    });
}

void WorkspaceArea::pickSingleWorkspaceFromPanel(
    std::function<void(const QString&, const QString&)> onPicked) {
    pickFolders(false, [self = QPointer<WorkspaceArea>(this),
                        onPicked = std::move(onPicked)](const QStringList& folders) {
        if (!self || folders.isEmpty()) {
            return;
        }
        const QString path = folderPath(folders.front());
        self->ingestWorkspace(path, true);
        const QString name = WorkspaceDiskScanner::lastPathComponent(path);
        const std::vector<FileNode>& roots = self->workspaces();
        for (auto root = roots.rbegin(); root != roots.rend(); ++root) {
            if (root->name == name) {
                if (onPicked) {
                    onPicked(root->id, root->name);
                }
                return;
            }
        }
    });
}

void WorkspaceArea::materializeWorkspaceRoot(const QString& id) {
    if (workspaceIndex_.isLoading(id)) {
        return;
    }
    const auto url = workspaceURLs_.find(id);
    const bool hasRoot = std::any_of(workspaces().begin(), workspaces().end(),
                                     [&](const FileNode& root) { return root.id == id; });
    if (url == workspaceURLs_.end() || !hasRoot) {
        return;
    }
    const QString path = url->second;
    workspaceIndex_.markLoading(id);
    struct Scan {
        FileNode root;
        QStringList failures;
    };
    QtConcurrent::task([path] {
        Scan scan;
        scan.root = WorkspaceDiskScanner::scanRoot(path, WorkspaceDiskScanner::lastPathComponent(path),
                                                   [&](const QString& failure) { scan.failures << failure; });
        return scan;
    })
        .onThreadPool(listPool_)
        .withPriority(userInitiated)
        .spawn()
        .then(this, [this, id](QFuture<Scan> done) {
            // Taken out of the future, not copied: a root of thousands of
            // files is handed over as it was read.
            Scan scan = done.takeResult();
            if (!workspaceURLs_.contains(id)) {
                return; // removed while it was being read
            }
            workspaceIndex_.markLoaded(id);
            lazyWorkspaceGate_.markMaterialized(id);
            for (const QString& failure : scan.failures) {
                logWorkspaceListFailure(failure);
            }
            scan.root.id = id;
            setWorkspaceRoot(std::move(scan.root));
            std::set<QString> expanded = expandedIDs_;
            expanded.insert(id);
            setExpandedIDs(std::move(expanded));
            syncDirectoryWatches();
            listOpenSubfolders(id);
        });
}

void WorkspaceArea::listOpenSubfolders(const QString& folderID) {
    const FileNode* folder = nullptr;
    for (const FileNode& root : workspaces()) {
        if ((folder = root.find(folderID))) {
            break;
        }
    }
    if (!folder) {
        return;
    }
    QStringList unlisted;
    for (const FileNode& child : folder->children) {
        if (child.isFolder && child.children.empty() && expandedIDs_.contains(child.id)) {
            unlisted.append(child.id);
        }
    }
    // Collected first: each listing may replace the trees `folder` lies in.
    for (const QString& id : unlisted) {
        ensureFolderChildrenLoaded(id);
    }
}

void WorkspaceArea::ensureFolderChildrenLoaded(const QString& id) {
    if (workspaceIndex_.loadState(id) != WorkspaceLoadState::none) {
        return;
    }
    const FileNode* node = nullptr;
    for (const FileNode& root : workspaces()) {
        if ((node = root.find(id))) {
            break;
        }
    }
    if (!node || !node->isFolder || !node->children.empty()) {
        return;
    }
    const std::optional<QString> path = WorkspaceDiskScanner::fileURL(id);
    if (!path) {
        return;
    }
    workspaceIndex_.markLoading(id);
    listFolder(id, *path, node->pathLabel, userInitiated);
}

void WorkspaceArea::listFolder(const QString& nodeID, const QString& path, const QString& pathLabel,
                               int priority) {
    struct Listing {
        std::vector<FileNode> children;
        QStringList failures;
    };
    QtConcurrent::task([path, pathLabel] {
        Listing listing;
        listing.children = WorkspaceDiskScanner::listDirectChildren(
            path, pathLabel, [&](const QString& failure) { listing.failures << failure; });
        return listing;
    })
        .onThreadPool(listPool_)
        .withPriority(priority)
        .spawn()
        .then(this, [this, nodeID](QFuture<Listing> done) {
            Listing listing = done.takeResult();
            for (const QString& failure : listing.failures) {
                logWorkspaceListFailure(failure);
            }
            if (workspaceIndex_.isLoading(nodeID)) {
                workspaceIndex_.markLoaded(nodeID);
            }
            applyChildren(nodeID, std::move(listing.children));
            listOpenSubfolders(nodeID);
        });
}

void WorkspaceArea::applyChildren(const QString& nodeID, std::vector<FileNode> children) {
    // A folder listed again keeps what was listed below its subfolders that
    // are still there; without that, a change in an open folder would close
    // (empty) every open folder inside it.
    std::vector<FileNode> merged = std::move(children);
    const FileNode* old = nullptr;
    for (const FileNode& root : workspaces()) {
        if ((old = root.find(nodeID))) {
            break;
        }
    }
    if (old && !old->children.empty()) {
        QHash<QString, const FileNode*> before;
        for (const FileNode& child : old->children) {
            if (child.isFolder && !child.children.empty()) {
                before.insert(child.id, &child);
            }
        }
        for (FileNode& child : merged) {
            if (const FileNode* was = child.isFolder ? before.value(child.id) : nullptr) {
                child.children = was->children;
            }
        }
    }
    // Only the roots that hold the node are copied, and changed where they
    // hold it: the other roots (another large folder among them) are left
    // as they are, and rebuilding every level on the way down would copy a
    // large folder once per level.
    QStringList holders;
    for (const FileNode& root : workspaces()) {
        if (root.find(nodeID)) {
            holders.append(root.id);
        }
    }
    for (const QString& id : holders) {
        if (const FileNode* root = workspaces_.find(id)) {
            FileNode changed = *root;
            replaceChildrenInPlace(changed, nodeID, merged);
            setWorkspaceRoot(std::move(changed));
        }
    }
}

void WorkspaceArea::toggleExpanded(const QString& id) {
    std::set<QString> expanded = expandedIDs_;
    const bool opening = !expanded.contains(id);
    if (opening) {
        expanded.insert(id);
    } else {
        expanded.erase(id);
    }
    setExpandedIDs(std::move(expanded));
    if (opening) {
        ensureFolderChildrenLoaded(id);
    }
    syncDirectoryWatches();
    session().saveUIState();
}

void WorkspaceArea::setFilesPanelVisible(bool visible) {
    const bool shownAgain = visible && !lazyWorkspaceGate_.isPanelVisible();
    const QStringList firstShown = lazyWorkspaceGate_.setPanelVisible(visible);
    for (const QString& root : firstShown) {
        materializeWorkspaceRoot(root);
    }
    if (shownAgain) {
        // Nothing watched the folders while the tree was off screen: every
        // open folder listed before is read again, so what was written
        // meanwhile shows.
        QStringList stale;
        for (const QString& id : expandedIDs_) {
            if (!firstShown.contains(id)) {
                stale.append(id);
            }
        }
        relistFolders(stale);
    }
    if (visible) {
        // The watcher calls from its own thread; the ids are handed over to
        // this one, and dropped once this object is gone.
        directoryWatcher_->setOnDirectoriesChanged(
            [self = QPointer<WorkspaceArea>(this)](const QStringList& ids) {
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, ids] {
                        if (self) {
                            self->refreshWatchedDirectories(ids);
                        }
                    },
                    Qt::QueuedConnection);
            });
        syncDirectoryWatches();
    } else {
        directoryWatcher_->stopAll();
    }
}

void WorkspaceArea::syncDirectoryWatches() {
    if (!lazyWorkspaceGate_.isPanelVisible()) {
        directoryWatcher_->stopAll();
        return;
    }
    std::vector<WorkspaceDirectoryWatcher::Directory> directories;
    for (const QString& id : expandedIDs_) {
        if (const auto url = workspaceURLs_.find(id); url != workspaceURLs_.end()) {
            directories.push_back({id, url->second});
        } else if (const std::optional<QString> path = WorkspaceDiskScanner::fileURL(id)) {
            directories.push_back({id, *path});
        }
    }
    directoryWatcher_->syncWatchedDirectories(directories);
}

void WorkspaceArea::refreshWatchedDirectories(const QStringList& ids) {
    Q_EMIT watchedFoldersChanged(ids);
    relistFolders(ids);
}

void WorkspaceArea::relistFolders(const QStringList& ids) {
    for (const QString& id : ids) {
        if (!expandedIDs_.contains(id)) {
            continue;
        }
        const auto root = std::find_if(workspaces().begin(), workspaces().end(),
                                       [&](const FileNode& node) { return node.id == id; });
        if (root != workspaces().end()) {
            if (const auto url = workspaceURLs_.find(id); url != workspaceURLs_.end()) {
                listFolder(id, url->second, root->pathLabel, utility);
            }
            continue;
        }
        for (const FileNode& tree : workspaces()) {
            if (const FileNode* node = tree.find(id)) {
                if (const std::optional<QString> path = WorkspaceDiskScanner::fileURL(id)) {
                    listFolder(id, *path, node->pathLabel, utility);
                }
                break;
            }
        }
    }
}

void WorkspaceArea::logWorkspaceListFailure(const QString& reason) {
    scanLog_.warn(QStringLiteral("list_failed"), {{QStringLiteral("reason"), reason}});
}

void WorkspaceArea::reorderWorkspace(const QString& fromName, const QString& toName) {
    const QString defaultName = design::L10n::Sidebar::defaultWorkspace();
    if (fromName == toName || fromName == defaultName || toName == defaultName) {
        return;
    }
    std::vector<FileNode> roots = workspaces();
    const auto named = [&](const QString& name) {
        return std::find_if(roots.begin(), roots.end(),
                            [&](const FileNode& root) { return root.name == name; });
    };
    const auto from = named(fromName);
    const auto to = named(toName);
    if (from == roots.end() || to == roots.end()) {
        return;
    }
    const auto fromIndex = from - roots.begin();
    const auto toIndex = to - roots.begin();
    FileNode moving = std::move(*from);
    roots.erase(roots.begin() + fromIndex);
    // With the mover taken out, the target's old index is after the target
    // when moving down and before it when moving up.
    roots.insert(roots.begin() + toIndex, std::move(moving));
    setWorkspaces(std::move(roots));
    sessionLog_.info(QStringLiteral("workspace.reordered"),
                     {{QStringLiteral("count"), QString::number(workspaces().size())}});
}

std::optional<QString> WorkspaceArea::dropWorkspace(const QString& id) {
    std::vector<FileNode> roots = workspaces();
    const auto root =
        std::find_if(roots.begin(), roots.end(), [&](const FileNode& node) { return node.id == id; });
    if (root == roots.end()) {
        return std::nullopt;
    }
    const QString name = root->pathLabel;
    const std::optional<QString> rootPath =
        workspaceURLs_.contains(id) ? std::optional<QString>(workspaceURLs_.at(id)) : std::nullopt;
    roots.erase(root);
    workspaceURLs_.erase(id);
    workspaceIndex_.removeRoot(id);
    lazyWorkspaceGate_.forget(id);
    std::set<QString> expanded;
    for (const QString& open : expandedIDs_) {
        const std::optional<QString> path = WorkspaceDiskScanner::fileURL(open);
        const bool below =
            rootPath && path && (*path + QLatin1Char('/')).startsWith(*rootPath + QLatin1Char('/'));
        if (open != id && !below) {
            expanded.insert(open);
        }
    }
    setExpandedIDs(std::move(expanded));
    setWorkspaces(std::move(roots));
    syncDirectoryWatches();
    return name;
}

void WorkspaceArea::setWorkspaces(std::vector<FileNode> roots) {
    if (!workspaces_.setRows(std::move(roots))) {
        return;
    }
    ++treeRevision_;
    Q_EMIT treesChanged();
}

void WorkspaceArea::appendWorkspaceRoot(FileNode root) {
    workspaces_.appendRow(std::move(root));
    ++treeRevision_;
    Q_EMIT treesChanged();
}

void WorkspaceArea::setWorkspaceRoot(FileNode root) {
    if (!workspaces_.setRoot(std::move(root))) {
        return;
    }
    ++treeRevision_;
    Q_EMIT treesChanged();
}

void WorkspaceArea::setExpandedIDs(std::set<QString> ids) {
    if (assign(expandedIDs_, ids)) {
        Q_EMIT expandedIDsChanged();
    }
}

QStringList WorkspaceArea::expandedIDList() const {
    return QStringList(expandedIDs_.begin(), expandedIDs_.end());
}

void WorkspaceArea::setExpandedIDList(const QStringList& ids) {
    setExpandedIDs(std::set<QString>(ids.begin(), ids.end()));
}

std::optional<FileNode> WorkspaceArea::resolveFileNode(const QString& nodeID) const {
    for (const FileNode& root : workspaces()) {
        if (const FileNode* node = root.find(nodeID)) {
            return *node;
        }
    }
    // A file not listed yet is made on the spot, but only inside a workspace
    // root (the default workspace folder included): an id is outside input
    // (saved state, a terminal's link) and must not open any file it names.
    const std::optional<QString> path = WorkspaceDiskScanner::fileURL(nodeID);
    if (!path || !nodeID.startsWith(WorkspaceDiskScanner::filePrefix)) {
        return std::nullopt;
    }
    const QString file = QFileInfo(*path).canonicalFilePath();
    if (file.isEmpty()) {
        return std::nullopt;
    }
    std::vector<QString> roots;
    for (const auto& [id, url] : workspaceURLs_) {
        roots.push_back(url);
    }
    roots.push_back(QDir::homePath() + QStringLiteral("/.mirel/default-workspace"));
    const bool inside = std::any_of(roots.begin(), roots.end(), [&](const QString& root) {
        const QString folder = QFileInfo(root).canonicalFilePath();
        return !folder.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
    });
    if (!inside) {
        return std::nullopt;
    }
    return WorkspaceDiskScanner::resolveFileNode(nodeID, workspaces_.rows(), workspaceURLs_);
}

QString WorkspaceArea::defaultWorkspaceURL() {
    const QString path = QDir::homePath() + QStringLiteral("/.mirel/default-workspace");
    try {
        ensureDirectory(path);
    } catch (const std::exception&) {
        // The caller gets the path all the same; whoever uses it reports.
    }
    return path;
}

} // namespace mirel::app
