#include "Views/FileTreeRows.h"

#include <map>

#include "Session/AppSession.h"

namespace mirel::app {

FileTreeRows::FileTreeRows(QObject* parent) : QObject(parent) {}

void FileTreeRows::setArea(WorkspaceArea* area) {
    if (area_ == area) {
        return;
    }
    for (const QMetaObject::Connection& c : std::as_const(connections_)) {
        disconnect(c);
    }
    connections_.clear();
    area_ = area;
    if (area) {
        connections_ << connect(area->workspacesModel(), &RowListModel::rowsReplaced, this,
                                &FileTreeRows::scheduleRecompute)
                     << connect(area, &WorkspaceArea::expandedIDsChanged, this,
                                &FileTreeRows::scheduleRecompute)
                     << connect(area->session().files(), &FilesArea::selectedFileIDChanged, this,
                                &FileTreeRows::scheduleRecompute);
    }
    Q_EMIT areaChanged();
    recompute();
}

void FileTreeRows::setQuery(const QString& query) {
    if (query_ == query) {
        return;
    }
    query_ = query;
    Q_EMIT queryChanged();
    recompute();
}

void FileTreeRows::scheduleRecompute() {
    // A listing applied changes the trees, then the open folders, then the
    // watches in one go: the rows are flattened once after all of it, in a
    // turn of the event loop of their own rather than inside the listing's.
    if (recomputeQueued_) {
        return;
    }
    recomputeQueued_ = true;
    QMetaObject::invokeMethod(this, &FileTreeRows::recompute, Qt::QueuedConnection);
}

void FileTreeRows::recompute() {
    recomputeQueued_ = false;
    if (!area_) {
        rows_.setRows({});
        return;
    }
    rows_.setRows(rowsFor(area_->workspaces(), area_->expandedIDs(),
                          area_->session().files()->selectedFileIDText(), query_,
                          // A listing mostly adds rows: room for twice as many.
                          size_t(rows_.count()) * 2 + 64));
}

FileTreeEntry FileTreeRows::fileNodeToEntry(const FileNode& node) {
    FileTreeEntry entry{node.id, node.name, node.pathLabel, node.isFolder, {}};
    entry.children.reserve(node.children.size());
    for (const FileNode& child : node.children) {
        entry.children.push_back(fileNodeToEntry(child));
    }
    return entry;
}

std::set<QString> FileTreeRows::collectEntryIDs(const std::vector<FileTreeEntry>& entries) {
    std::set<QString> ids;
    std::function<void(const std::vector<FileTreeEntry>&)> walk =
        [&](const std::vector<FileTreeEntry>& level) {
            for (const FileTreeEntry& entry : level) {
                ids.insert(entry.id);
                walk(entry.children);
            }
        };
    walk(entries);
    return ids;
}

std::optional<FileNode> FileTreeRows::pruneFileNode(const FileNode& node, const std::set<QString>& allowed) {
    if (!node.isFolder) {
        return allowed.contains(node.id) ? std::optional<FileNode>(node) : std::nullopt;
    }
    FileNode copy = node;
    copy.children.clear();
    for (const FileNode& child : node.children) {
        if (std::optional<FileNode> kept = pruneFileNode(child, allowed)) {
            copy.children.push_back(std::move(*kept));
        }
    }
    if (allowed.contains(node.id) || !copy.children.empty()) {
        return copy;
    }
    return std::nullopt;
}

std::vector<FileTreeRow> FileTreeRows::rowsFor(const std::vector<FileNode>& roots,
                                               const std::set<QString>& expandedIDs,
                                               const QString& selectedFileID, const QString& query,
                                               size_t expectedRows) {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        // Nothing hidden: the rows are the open part of the trees, walked
        // as they are (a folder of thousands of files that is closed costs
        // nothing here).
        std::vector<FileTreeRow> rows;
        rows.reserve(expectedRows);
        std::function<void(const std::vector<FileNode>&, int)> walk = [&](const std::vector<FileNode>& level,
                                                                          int depth) {
            for (const FileNode& node : level) {
                const bool open = node.isFolder && expandedIDs.contains(node.id);
                rows.push_back(FileTreeRow{node.id, node.name, depth, node.isFolder, node.isWorkspace,
                                           node.isMissing, open,
                                           !node.isFolder && node.id == selectedFileID});
                if (open) {
                    walk(node.children, depth + 1);
                }
            }
        };
        walk(roots, 0);
        return rows;
    }
    std::vector<FileNode> visible;
    {
        std::vector<FileTreeEntry> entries;
        for (const FileNode& root : roots) {
            entries.push_back(fileNodeToEntry(root));
        }
        const std::set<QString> allowed =
            collectEntryIDs(FileTreeFilter::filter(entries, trimmed, FileTreeFilter::defaultIgnored()));
        for (const FileNode& root : roots) {
            if (std::optional<FileNode> kept = pruneFileNode(root, allowed)) {
                visible.push_back(std::move(*kept));
            }
        }
    }
    // Every node by id, a later one winning.
    std::map<QString, const FileNode*> byID;
    std::function<void(const FileNode&)> index = [&](const FileNode& node) {
        byID[node.id] = &node;
        for (const FileNode& child : node.children) {
            index(child);
        }
    };
    std::vector<FileTreeEntry> entries;
    for (const FileNode& root : visible) {
        index(root);
        entries.push_back(fileNodeToEntry(root));
    }
    std::vector<FileTreeRow> rows;
    for (const FlattenedTreeRow& flat : FileTreeFilter::flatten(entries, expandedIDs, !trimmed.isEmpty())) {
        const auto found = byID.find(flat.id);
        if (found == byID.end()) {
            continue;
        }
        const FileNode& node = *found->second;
        rows.push_back(FileTreeRow{node.id, node.name, flat.depth, node.isFolder, node.isWorkspace,
                                   node.isMissing, node.isFolder && expandedIDs.contains(node.id),
                                   !node.isFolder && node.id == selectedFileID});
    }
    return rows;
}

QVariant FileTreeRowListModel::data(const QModelIndex& index, int role) const {
    const FileTreeRow* row = rowAt(index);
    if (!row) {
        return {};
    }
    switch (role) {
    case IdRole:
        return row->id;
    case Qt::DisplayRole:
    case NameRole:
        return row->name;
    case DepthRole:
        return row->depth;
    case IsFolderRole:
        return row->isFolder;
    case IsWorkspaceRole:
        return row->isWorkspace;
    case IsMissingRole:
        return row->isMissing;
    case IsExpandedRole:
        return row->isExpanded;
    case IsActiveRole:
        return row->isActive;
    case SymbolRole:
        if (row->isWorkspace) {
            return QStringLiteral("shippingbox");
        }
        if (row->isFolder) {
            return QStringLiteral("folder");
        }
        return row->name.endsWith(QStringLiteral(".swift")) ? QStringLiteral("swift") : QStringLiteral("doc");
    default:
        return {};
    }
}

QHash<int, QByteArray> FileTreeRowListModel::roleNames() const {
    return {
        {IdRole, "id"},
        {NameRole, "name"},
        {DepthRole, "depth"},
        {IsFolderRole, "isFolder"},
        {IsWorkspaceRole, "isWorkspace"},
        {IsMissingRole, "isMissing"},
        {IsExpandedRole, "isExpanded"},
        {IsActiveRole, "isActive"},
        {SymbolRole, "symbol"},
    };
}

} // namespace mirel::app
