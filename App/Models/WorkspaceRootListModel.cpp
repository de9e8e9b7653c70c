#include "Models/WorkspaceRootListModel.h"

#include <algorithm>

#include "Models/RowVariants.h"

namespace mirel::app {

namespace {

size_t subtreeDigest(const std::vector<FileNode>& nodes, size_t seed) {
    seed = qHashMulti(seed, nodes.size());
    for (const FileNode& node : nodes) {
        seed = qHashMulti(seed, node.id, node.name, node.isFolder, node.isWorkspace, node.isMissing,
                          node.pathLabel, node.source.has_value(), node.source.value_or(QString()));
        seed = subtreeDigest(node.children, seed);
    }
    return seed;
}

} // namespace

QVariant WorkspaceRootListModel::data(const QModelIndex& index, int role) const {
    const FileNode* row = rowAt(index);
    if (!row) {
        return {};
    }
    const FileNode& node = *row;
    switch (role) {
    case IdRole:
        return node.id;
    case Qt::DisplayRole:
    case NameRole:
        return node.name;
    case IsFolderRole:
        return node.isFolder;
    case IsWorkspaceRole:
        return node.isWorkspace;
    case IsMissingRole:
        return node.isMissing;
    case PathLabelRole:
        return node.pathLabel;
    case SourceRole:
        return optionalText(node.source);
    case ChildrenRole:
        return toVariantMap(node).value(QStringLiteral("children"));
    default:
        return {};
    }
}

bool WorkspaceRootListModel::setRoot(FileNode root) {
    const int at = indexOfId(root.id);
    if (at < 0) {
        return false;
    }
    const FileNode& old = rows()[size_t(at)];
    QList<int> roles;
    if (old.name != root.name) {
        roles << Qt::DisplayRole << NameRole;
    }
    if (old.isFolder != root.isFolder) {
        roles << IsFolderRole;
    }
    if (old.isWorkspace != root.isWorkspace) {
        roles << IsWorkspaceRole;
    }
    if (old.isMissing != root.isMissing) {
        roles << IsMissingRole;
    }
    if (old.pathLabel != root.pathLabel) {
        roles << PathLabelRole;
    }
    if (old.source != root.source) {
        roles << SourceRole;
    }
    if (old.children != root.children) {
        roles << ChildrenRole;
    }
    if (roles.isEmpty()) {
        return false;
    }
    std::sort(roles.begin(), roles.end());
    replaceRowReporting(at, std::move(root), roles);
    return true;
}

QVariant WorkspaceRootListModel::comparedValue(const QModelIndex& index, int role) const {
    if (role != ChildrenRole) {
        return data(index, role);
    }
    const FileNode* row = rowAt(index);
    return row ? QVariant::fromValue(quint64(subtreeDigest(row->children, 0))) : QVariant();
}

QHash<int, QByteArray> WorkspaceRootListModel::roleNames() const {
    return {
        {IdRole, "id"},
        {NameRole, "name"},
        {IsFolderRole, "isFolder"},
        {IsWorkspaceRole, "isWorkspace"},
        {IsMissingRole, "isMissing"},
        {PathLabelRole, "pathLabel"},
        {SourceRole, "source"},
        {ChildrenRole, "children"},
    };
}

} // namespace mirel::app
