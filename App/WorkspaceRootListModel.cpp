#include "WorkspaceRootListModel.h"

#include "SessionVariants.h"

namespace mirel::app {

int WorkspaceRootListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant WorkspaceRootListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) {
        return {};
    }
    const FileNode& node = rows_[size_t(index.row())];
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

int WorkspaceRootListModel::indexOfId(const QString& id) const {
    return indexById(rows_, id);
}

void WorkspaceRootListModel::setRows(std::vector<FileNode> rows) {
    replaceRows(rows_, std::move(rows));
}

} // namespace mirel::app
