#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>

#include <QStringList>

#include "MirelColor.h"
#include "SessionArea.h"
#include "SessionKitValues.h"
#include "SessionValues.h"
#include "Workspace/LazyWorkspaceGate.h"
#include "Workspace/WorkspaceDirectoryWatcher.h"
#include "Workspace/WorkspaceIndex.h"
#include "WorkspaceRootListModel.h"

namespace mirel::app {

// The workspaces and the file tree: the roots in the user's order, the
// expanded folders, the open and selected files, how the preview shows them
// and the quick search.
class WorkspaceArea : public mirel::app::SessionArea {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the session.")

    Q_PROPERTY(mirel::app::WorkspaceRootListModel* workspaces READ workspacesModel CONSTANT)
    Q_PROPERTY(QStringList expandedIDs READ expandedIDList WRITE setExpandedIDList NOTIFY expandedIDsChanged)
    // Empty when no file is selected.
    Q_PROPERTY(QString selectedFileID READ selectedFileIDText WRITE setSelectedFileIDText NOTIFY
                   selectedFileIDChanged)
    // The selected file's node; the node with no id when none is selected or
    // it no longer resolves.
    Q_PROPERTY(mirel::app::FileNodeValue selectedFile READ selectedFileValue NOTIFY selectedFileChanged)
    Q_PROPERTY(QStringList openFileIDs READ openFileIDs NOTIFY openFileIDsChanged)
    Q_PROPERTY(mirel::app::PreviewModes::PreviewMode previewMode READ previewMode WRITE setPreviewMode NOTIFY
                   previewModeChanged)
    Q_PROPERTY(mirel::app::CodeFonts::CodeFont codeFont READ codeFontValue WRITE setCodeFontValue NOTIFY
                   codeFontChanged)
    Q_PROPERTY(
        bool showsQuickSearch READ showsQuickSearch WRITE setShowsQuickSearch NOTIFY showsQuickSearchChanged)

public:
    explicit WorkspaceArea(AppSession& session);

    WorkspaceRootListModel* workspacesModel() { return &workspaces_; }
    const std::vector<FileNode>& workspaces() const { return workspaces_.rows(); }
    void setWorkspaces(std::vector<FileNode> roots);
    // Workspace root id to the root folder's path. Not observed.
    std::map<QString, QString>& workspaceURLs() { return workspaceURLs_; }
    const std::set<QString>& expandedIDs() const { return expandedIDs_; }
    void setExpandedIDs(std::set<QString> ids);
    QStringList expandedIDList() const;
    void setExpandedIDList(const QStringList& ids);
    const std::optional<QString>& selectedFileID() const { return selectedFileID_; }
    void setSelectedFileID(const std::optional<QString>& id);
    QString selectedFileIDText() const { return selectedFileID_.value_or(QString()); }
    void setSelectedFileIDText(const QString& id);
    const std::optional<FileNode>& selectedFile() const { return selectedFile_; }
    FileNodeValue selectedFileValue() const { return FileNodeValue(selectedFile_); }
    QStringList openFileIDs() const { return openFileIDs_; }
    void setOpenFileIDs(const QStringList& ids);
    PreviewMode previewMode() const { return previewMode_; }
    void setPreviewMode(PreviewMode mode);
    design::CodeFontChoice codeFont() const { return codeFont_; }
    void setCodeFont(design::CodeFontChoice choice);
    CodeFonts::CodeFont codeFontValue() const { return CodeFonts::of(codeFont_); }
    void setCodeFontValue(CodeFonts::CodeFont font) { setCodeFont(CodeFonts::choice(font)); }
    bool showsQuickSearch() const { return showsQuickSearch_; }
    void setShowsQuickSearch(bool shows);

    WorkspaceDirectoryWatcher& directoryWatcher() { return *directoryWatcher_; }
    LazyWorkspaceGate& lazyWorkspaceGate() { return lazyWorkspaceGate_; }
    WorkspaceIndex& workspaceIndex() { return workspaceIndex_; }

    // The node with this id in the current trees (or on disk below a root),
    // with no side effects.
    std::optional<FileNode> resolveFileNode(const QString& nodeID) const;
    Q_INVOKABLE mirel::app::FileNodeValue resolveFileNodeValue(const QString& nodeID) const {
        return FileNodeValue(resolveFileNode(nodeID));
    }

    // ~/.mirel/default-workspace, created (owner-only) when missing; the path
    // is returned even when it cannot be made.
    static QString defaultWorkspaceURL();

Q_SIGNALS:
    void expandedIDsChanged();
    void selectedFileIDChanged();
    void selectedFileChanged();
    void openFileIDsChanged();
    void previewModeChanged();
    void codeFontChanged();
    void showsQuickSearchChanged();

private:
    void refreshSelectedFile();

    std::unique_ptr<WorkspaceDirectoryWatcher> directoryWatcher_;
    LazyWorkspaceGate lazyWorkspaceGate_;
    WorkspaceIndex workspaceIndex_;

    WorkspaceRootListModel workspaces_;
    std::map<QString, QString> workspaceURLs_;
    std::set<QString> expandedIDs_;
    std::optional<QString> selectedFileID_;
    std::optional<FileNode> selectedFile_;
    QStringList openFileIDs_;
    PreviewMode previewMode_ = PreviewMode::rendered;
    design::CodeFontChoice codeFont_ = design::CodeFontChoice::veveDoza;
    bool showsQuickSearch_ = false;
};

} // namespace mirel::app
