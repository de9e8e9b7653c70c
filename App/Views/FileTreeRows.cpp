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
                                &FileTreeRows::recompute)
                     << connect(area, &WorkspaceArea::expandedIDsChanged, this, &FileTreeRows::recompute)
                     << connect(area->session().files(), &FilesArea::selectedFileIDChanged, this,
                                &FileTreeRows::recompute);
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

void FileTreeRows::recompute() {
    if (!area_) {
        rows_.setRows({});
        return;
    }
    rows_.setRows(rowsFor(area_->workspaces(), area_->expandedIDs(),
                          area_->session().files()->selectedFileIDText(), query_));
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
    std::function<void(const std::vector<FileTreeEntry>&)> walk = [&](const std::vector<FileTreeEntry>& level) {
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

std::vector<FileTreeRow> FileTreeRows::rowsFor(const std::vector<FileNode>& roots, const std::set<QString>& expandedIDs,
                                               const QString& selectedFileID, const QString& query) {
    const QString trimmed = query.trimmed();
    std::vector<FileNode> visible;
    if (trimmed.isEmpty()) {
        visible = roots;
    } else {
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
        rows.push_back(FileTreeRow{node.id, node.name, flat.depth, node.isFolder, node.isWorkspace, node.isMissing,
                                   node.isFolder && expandedIDs.contains(node.id),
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
