#pragma once

#include <functional>
#include <optional>

#include <QStringList>

#include "MirelColor.h"
#include "Session/SessionArea.h"
#include "Values/SessionKitValues.h"
#include "Values/SessionValues.h"

namespace mirel::app {

// The files the user opened: the selected file (and its node as the trees
// now show it), the open files, how the preview shows them (mode and code
// font) and whether the quick search is shown. The trees they come from are
// the workspaces area's.
class FilesArea : public mirel::app::SessionArea {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the session.")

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
    // Finds a node by id in the current trees.
    using NodeResolver = std::function<std::optional<FileNode>(const QString& nodeID)>;

    FilesArea(AppSession& session, NodeResolver resolve);

    const std::optional<QString>& selectedFileID() const { return selectedFileID_; }
    void setSelectedFileID(const std::optional<QString>& id);
    QString selectedFileIDText() const { return selectedFileID_.value_or(QString()); }
    void setSelectedFileIDText(const QString& id);
    const std::optional<FileNode>& selectedFile() const { return selectedFile_; }
    FileNodeValue selectedFileValue() const { return FileNodeValue(selectedFile_); }
    // The trees changed: the selected file's node is resolved again.
    void refreshSelectedFile();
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

Q_SIGNALS:
    void selectedFileIDChanged();
    void selectedFileChanged();
    void openFileIDsChanged();
    void previewModeChanged();
    void codeFontChanged();
    void showsQuickSearchChanged();

private:
    NodeResolver resolve_;
    std::optional<QString> selectedFileID_;
    std::optional<FileNode> selectedFile_;
    QStringList openFileIDs_;
    PreviewMode previewMode_ = PreviewMode::rendered;
    design::CodeFontChoice codeFont_ = design::CodeFontChoice::veveDoza;
    bool showsQuickSearch_ = false;
};

} // namespace mirel::app
