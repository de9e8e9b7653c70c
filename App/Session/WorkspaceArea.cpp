#include "WorkspaceArea.h"

#include <QDir>

#include "Foundation/AtomicFile.h"
#include "Workspace/WorkspaceDiskScanner.h"

namespace mirel::app {

WorkspaceArea::WorkspaceArea(AppSession& session)
    : SessionArea(session), directoryWatcher_(std::make_unique<WorkspaceDirectoryWatcher>()) {}

void WorkspaceArea::setWorkspaces(std::vector<FileNode> roots) {
    if (roots == workspaces_.rows()) {
        return;
    }
    workspaces_.setRows(std::move(roots));
    refreshSelectedFile();
}

void WorkspaceArea::setExpandedIDs(std::set<QString> ids) {
    if (assign(expandedIDs_, ids)) {
        Q_EMIT expandedIDsChanged();
    }
}

QStringList WorkspaceArea::expandedIDList() const {
    return QStringList(expandedIDs_.begin(), expandedIDs_.end());
}

void WorkspaceArea::setExpandedIDList(const QStringList& ids) {
    setExpandedIDs(std::set<QString>(ids.begin(), ids.end()));
}

void WorkspaceArea::setSelectedFileID(const std::optional<QString>& id) {
    if (assign(selectedFileID_, id)) {
        Q_EMIT selectedFileIDChanged();
        refreshSelectedFile();
    }
}

void WorkspaceArea::setSelectedFileIDText(const QString& id) {
    setSelectedFileID(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

void WorkspaceArea::refreshSelectedFile() {
    std::optional<FileNode> next = selectedFileID_ ? resolveFileNode(*selectedFileID_) : std::nullopt;
    if (assign(selectedFile_, next)) {
        Q_EMIT selectedFileChanged();
    }
}

void WorkspaceArea::setOpenFileIDs(const QStringList& ids) {
    if (assign(openFileIDs_, ids)) {
        Q_EMIT openFileIDsChanged();
    }
}

void WorkspaceArea::setPreviewMode(PreviewMode mode) {
    if (assign(previewMode_, mode)) {
        Q_EMIT previewModeChanged();
    }
}

void WorkspaceArea::setCodeFont(design::CodeFontChoice choice) {
    if (assign(codeFont_, choice)) {
        Q_EMIT codeFontChanged();
    }
}

void WorkspaceArea::setShowsQuickSearch(bool shows) {
    if (assign(showsQuickSearch_, shows)) {
        Q_EMIT showsQuickSearchChanged();
    }
}

std::optional<FileNode> WorkspaceArea::resolveFileNode(const QString& nodeID) const {
    return WorkspaceDiskScanner::resolveFileNode(nodeID, workspaces_.rows(), workspaceURLs_);
}

QString WorkspaceArea::defaultWorkspaceURL() {
    const QString path = QDir::homePath() + QStringLiteral("/.mirel/default-workspace");
    try {
        ensureDirectory(path);
    } catch (const std::exception&) {
        // The caller gets the path all the same; whoever uses it reports.
    }
    return path;
}

} // namespace mirel::app
