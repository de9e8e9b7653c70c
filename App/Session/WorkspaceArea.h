#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <QStringList>
#include <QThreadPool>

#include "Logging/ComponentLogger.h"
#include "MirelColor.h"
#include "Models/WorkspaceRootListModel.h"
#include "Session/SessionArea.h"
#include "Values/SessionKitValues.h"
#include "Values/SessionValues.h"
#include "Workspace/LazyWorkspaceGate.h"
#include "Workspace/WorkspaceDirectoryWatcher.h"
#include "Workspace/WorkspaceIndex.h"

namespace mirel::app {

// The workspaces and the file tree: the roots in the user's order, the
// lazily listed trees below them, the expanded folders and their watches,
// and the folder picker. The files the user opened are the files area's.
class WorkspaceArea : public mirel::app::SessionArea {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the session.")

    Q_PROPERTY(mirel::app::WorkspaceRootListModel* workspaces READ workspacesModel CONSTANT)
    Q_PROPERTY(QStringList expandedIDs READ expandedIDList WRITE setExpandedIDList NOTIFY expandedIDsChanged)
    // Counts the changes of the trees: a binding that resolves a node reads
    // it, so that it resolves again when the trees change.
    Q_PROPERTY(int treeRevision READ treeRevision NOTIFY treesChanged)

public:
    explicit WorkspaceArea(AppSession& session);
    ~WorkspaceArea() override;

    WorkspaceRootListModel* workspacesModel() { return &workspaces_; }
    const std::vector<FileNode>& workspaces() const { return workspaces_.rows(); }
    void setWorkspaces(std::vector<FileNode> roots);
    // Workspace root id to the root folder's path. Not observed.
    std::map<QString, QString>& workspaceURLs() { return workspaceURLs_; }
    int treeRevision() const { return treeRevision_; }
    const std::set<QString>& expandedIDs() const { return expandedIDs_; }
    void setExpandedIDs(std::set<QString> ids);
    QStringList expandedIDList() const;
    void setExpandedIDList(const QStringList& ids);

    WorkspaceDirectoryWatcher& directoryWatcher() { return *directoryWatcher_; }
    LazyWorkspaceGate& lazyWorkspaceGate() { return lazyWorkspaceGate_; }
    WorkspaceIndex& workspaceIndex() { return workspaceIndex_; }

    // The node with this id in the current trees (or on disk below a root),
    // with no side effects.
    std::optional<FileNode> resolveFileNode(const QString& nodeID) const;
    Q_INVOKABLE mirel::app::FileNodeValue resolveFileNodeValue(const QString& nodeID) const {
        return FileNodeValue(resolveFileNode(nodeID));
    }

    // --- Workspace roots and the lazily listed trees ---
    // Adds the folder at `url` (a path or a file URL) as a workspace root
    // unless a root with its id is there: a placeholder for an existing
    // folder (scanned at once while the file tree is shown), a missing root
    // otherwise. `persist` also records it with the engine's roster, once
    // that path exists; nothing is stored locally.
    Q_INVOKABLE void ingestWorkspace(const QString& url, bool persist);
    // Asks the folder picker for folders and ingests each one chosen.
    Q_INVOKABLE void addWorkspaceFromPanel();
    // Asks the folder picker for one folder, ingests it and hands the id and
    // name of its root (the last root of that folder name) to `onPicked` on
    // the main thread; a cancelled pick calls nothing.
    void pickSingleWorkspaceFromPanel(std::function<void(const QString& id, const QString& name)> onPicked);
    // Scans the root's first level on a worker thread and puts it in place
    // of the placeholder; the root is then shown open and watched.
    Q_INVOKABLE void materializeWorkspaceRoot(const QString& id);
    // Lists a folder that has not been listed yet, on a worker thread.
    Q_INVOKABLE void ensureFolderChildrenLoaded(const QString& id);
    // Opens or closes a root or folder; then the watches follow and the
    // panel state is saved.
    Q_INVOKABLE void toggleExpanded(const QString& id);
    // The file tree panel was shown or hidden: shown, the roots not read yet
    // are scanned and the open folders watched; hidden, every watch stops.
    Q_INVOKABLE void setFilesPanelVisible(bool visible);
    // Makes the watched folders those of `expandedIDs` (none while hidden).
    void syncDirectoryWatches();
    // The watcher found these folders changed: the open ones among them are
    // listed again.
    void refreshWatchedDirectories(const QStringList& ids);
    // WARN "workspace.scan" "list_failed" with the reason.
    void logWorkspaceListFailure(const QString& reason);
    // Moves the named workspace to the place of the target (memory only).
    // The default workspace, unknown names and equal names do nothing.
    Q_INVOKABLE void reorderWorkspace(const QString& fromName, const QString& toName);
    // Drops a root from the trees, the index, the URLs, the lazy gate and
    // `expandedIDs` (with every folder below it); returns its workspace name
    // (its label), none when there is no such root. The session's
    // removeWorkspace also moves the root's bots.
    std::optional<QString> dropWorkspace(const QString& id);

    // The folder picker: asked for one or several folders, it answers once
    // with the chosen folder paths (empty when cancelled). By default the
    // request goes to the view (folderPickRequested), which answers through
    // answerFolderPick(); tests put their own in place.
    using FolderPicker =
        std::function<void(bool allowsMultiple, std::function<void(const QStringList&)> onChosen)>;
    void setFolderPicker(FolderPicker picker) { folderPicker_ = std::move(picker); }
    // The view's answer to a folderPickRequested; folders as paths or file
    // URLs, none for a cancel. Unknown request ids are ignored.
    Q_INVOKABLE void answerFolderPick(int requestID, const QStringList& folders);

    // ~/.mirel/default-workspace, created (owner-only) when missing; the path
    // is returned even when it cannot be made.
    static QString defaultWorkspaceURL();

Q_SIGNALS:
    void expandedIDsChanged();
    // The roots or a tree below them changed (a node may resolve anew).
    void treesChanged();
    // The watcher found these folders changed (before they are listed
    // again); a file shown from one of them may have changed too.
    void watchedFoldersChanged(const QStringList& ids);
    // The default folder picker asks the view to show its folder dialog.
    void folderPickRequested(int requestID, bool allowsMultiple);
    // A workspace ingested with `persist`: the session records it with the
    // engine's roster.
    void workspacePersistRequested(const QString& id, const QString& name, const QString& path);

private:
    void listFolder(const QString& nodeID, const QString& path, const QString& pathLabel, int priority);
    // Lists again those of `ids` that are open folders of the trees.
    void relistFolders(const QStringList& ids);
    void applyChildren(const QString& nodeID, std::vector<FileNode> children);
    // Puts `root` in place of the root with its id, when there is one and
    // it differs: the other roots are not copied or compared.
    void setWorkspaceRoot(FileNode root);
    void appendWorkspaceRoot(FileNode root);
    // Lists the open folders among `folder`'s children that have not been
    // listed (an open folder restored from the panel state, below a root or
    // folder just listed): each listing then does the same one level down.
    void listOpenSubfolders(const QString& folderID);
    void pickFolders(bool allowsMultiple, std::function<void(const QStringList&)> onChosen);

    ComponentLogger scanLog_;
    ComponentLogger sessionLog_;
    FolderPicker folderPicker_;
    int nextPickRequest_ = 0;
    std::map<int, std::function<void(const QStringList&)>> pendingPicks_;

    std::unique_ptr<WorkspaceDirectoryWatcher> directoryWatcher_;
    LazyWorkspaceGate lazyWorkspaceGate_;
    WorkspaceIndex workspaceIndex_;

    WorkspaceRootListModel workspaces_;
    std::map<QString, QString> workspaceURLs_;
    std::set<QString> expandedIDs_;
    int treeRevision_ = 0;

    // Scans and listings; declared last so that running ones finish before
    // anything above goes.
    QThreadPool listPool_;
};

} // namespace mirel::app
