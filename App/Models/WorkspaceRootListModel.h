#pragma once

#include "Models/RowListModel.h"
#include "Workspace/FileNode.h"

namespace mirel::app {

// The workspace roots of the file tree in the user's order, one row per root
// FileNode. Roles: id, name, isFolder, isWorkspace, isMissing (bools),
// pathLabel, source (text, undefined when absent) and children (the levels
// listed so far, as nested maps with the same keys).
class WorkspaceRootListModel
// moc reads no template base: it is shown RowListModel (by its full name, as
// the QML type registration wants), whose meta-object RowListModelOf shares,
// so that QML knows the model's count and get().
#ifdef Q_MOC_RUN
    : public mirel::app::RowListModel {
#else
    : public RowListModelOf<FileNode> {
#endif
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lists belong to the session.")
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

    // Puts `root` in place of the row with its id and reports the roles
    // that differ, found by comparing the nodes (a listed folder of
    // thousands of files is compared, not turned into maps or digested).
    // False when the row is not there or nothing differs.
    bool setRoot(FileNode root);

protected:
    // The children role is compared by a digest of the subtree: as nested
    // maps, a listed folder of 10,000 files would be built twice over on
    // the main thread for every change of its root.
    QVariant comparedValue(const QModelIndex& index, int role) const override;
};

} // namespace mirel::app
