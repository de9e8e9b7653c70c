#include "Models/WorkspaceRootListModel.h"

#include "Models/RowVariants.h"

namespace mirel::app {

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
