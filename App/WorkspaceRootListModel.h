#pragma once

#include <vector>

#include "RowListModel.h"
#include "Workspace/FileNode.h"

namespace mirel::app {

// The workspace roots of the file tree in the user's order, one row per root
// FileNode. Roles: id, name, isFolder, isWorkspace, isMissing (bools),
// pathLabel, source (text, undefined when absent) and children (the levels
// listed so far, as nested maps with the same keys).
class WorkspaceRootListModel final : public RowListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        IsFolderRole,
        IsWorkspaceRole,
        IsMissingRole,
        PathLabelRole,
        SourceRole,
        ChildrenRole,
    };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int indexOfId(const QString& id) const override;

    const std::vector<FileNode>& rows() const { return rows_; }
    void setRows(std::vector<FileNode> rows);

private:
    std::vector<FileNode> rows_;
};

} // namespace mirel::app
