#pragma once

#include <QPointer>

#include "Models/RowListModel.h"
#include "Session/WorkspaceArea.h"
#include "Workspace/FileTreeFilter.h"

namespace mirel::app {

// One drawn row of the file tree.
struct FileTreeRow {
    QString id;
    QString name;
    int depth = 0;
    bool isFolder = false;
    bool isWorkspace = false;
    bool isMissing = false;
    bool isExpanded = false; // the disclosure mark: the id is in expandedIDs
    bool isActive = false;   // a file that is the selected one

    friend bool operator==(const FileTreeRow&, const FileTreeRow&) = default;
};

// The file tree panel's drawn rows. Roles: id, name, depth, isFolder,
// isWorkspace, isMissing, isExpanded, isActive, symbol (the row's icon name).
class FileTreeRowListModel
#ifdef Q_MOC_RUN
    : public mirel::app::RowListModel {
#else
    : public RowListModelOf<FileTreeRow> {
#endif
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by FileTreeRows.")
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        DepthRole,
        IsFolderRole,
        IsWorkspaceRole,
        IsMissingRole,
        IsExpandedRole,
        IsActiveRole,
        SymbolRole,
    };
    Q_ENUM(Role)

    using RowListModelOf::RowListModelOf;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// The rows of one file tree panel: the workspace trees of `area` (with the
// session's selected file) filtered by
// `query` (blank: nothing hidden) and flattened by its expanded folders (all
// shown open while filtering). Recomputed from the in-memory trees whenever
// they, the expanded set, the selection or the query change.
class FileTreeRows : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(mirel::app::WorkspaceArea* area READ area WRITE setArea NOTIFY areaChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(mirel::app::FileTreeRowListModel* rows READ rows CONSTANT)

public:
    explicit FileTreeRows(QObject* parent = nullptr);

    WorkspaceArea* area() const { return area_; }
    void setArea(WorkspaceArea* area);
    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    FileTreeRowListModel* rows() { return &rows_; }

    // The panel's mapping of trees to filter entries and back.
    static FileTreeEntry fileNodeToEntry(const FileNode& node);
    static std::set<QString> collectEntryIDs(const std::vector<FileTreeEntry>& entries);
    static std::optional<FileNode> pruneFileNode(const FileNode& node, const std::set<QString>& allowed);
    // The rows for these roots, expanded ids, selection and query; room is
    // made for `expectedRows` at once.
    static std::vector<FileTreeRow> rowsFor(const std::vector<FileNode>& roots,
                                            const std::set<QString>& expandedIDs,
                                            const QString& selectedFileID, const QString& query,
                                            size_t expectedRows = 0);

Q_SIGNALS:
    void areaChanged();
    void queryChanged();

private:
    void scheduleRecompute();
    void recompute();

    QPointer<WorkspaceArea> area_;
    QString query_;
    QList<QMetaObject::Connection> connections_;
    FileTreeRowListModel rows_;
    bool recomputeQueued_ = false;
};

} // namespace mirel::app
