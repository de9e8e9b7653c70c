#pragma once

#include "RowListModel.h"
#include "Workspace/FileNode.h"

namespace mirel::app {

// The workspace roots of the file tree in the user's order, one row per root
// FileNode. Roles: id, name, isFolder, isWorkspace, isMissing (bools),
// pathLabel, source (text, undefined when absent) and children (the levels
// listed so far, as nested maps with the same keys).
class WorkspaceRootListModel final : public RowListModelOf<FileNode> {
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

    using RowListModelOf::RowListModelOf;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace mirel::app
