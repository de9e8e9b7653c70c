#include "Session/FilesArea.h"

#include "Session/AppSession.h"

namespace mirel::app {

FilesArea::FilesArea(AppSession& session, NodeResolver resolve)
    : SessionArea(session), resolve_(std::move(resolve)) {}

void FilesArea::setSelectedFileID(const std::optional<QString>& id) {
    if (assign(selectedFileID_, id)) {
        Q_EMIT selectedFileIDChanged();
        refreshSelectedFile();
    }
}

void FilesArea::setSelectedFileIDText(const QString& id) {
    setSelectedFileID(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

void FilesArea::refreshSelectedFile() {
    std::optional<FileNode> next = selectedFileID_ ? resolve_(*selectedFileID_) : std::nullopt;
    if (assign(selectedFile_, next)) {
        Q_EMIT selectedFileChanged();
    }
}

void FilesArea::setOpenFileIDs(const QStringList& ids) {
    if (assign(openFileIDs_, ids)) {
        Q_EMIT openFileIDsChanged();
    }
}

void FilesArea::setPreviewMode(PreviewMode mode) {
    if (assign(previewMode_, mode)) {
        Q_EMIT previewModeChanged();
    }
}

void FilesArea::setCodeFont(design::CodeFontChoice choice) {
    if (assign(codeFont_, choice)) {
        Q_EMIT codeFontChanged();
    }
}

void FilesArea::setShowsQuickSearch(bool shows) {
    if (assign(showsQuickSearch_, shows)) {
        Q_EMIT showsQuickSearchChanged();
    }
}

} // namespace mirel::app
