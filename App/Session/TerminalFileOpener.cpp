#include "Session/TerminalFileOpener.h"

#include <QFileInfo>

#include "Session/AppSession.h"

namespace mirel::app::TerminalFileOpener {

void open(const QUrl& fileURL, AppSession& session) {
    const QString path = fileURL.toLocalFile();
    const QString fileID = QStringLiteral("file:") + path;
    WorkspaceArea& workspaces = *session.workspaces();
    const std::vector<FileNode>& roots = workspaces.workspaces();
    const bool known = std::any_of(roots.begin(), roots.end(),
                                   [&](const FileNode& root) { return root.find(fileID) != nullptr; });
    if (!known) {
        const QFileInfo info(path);
        const QString folder = info.absolutePath();
        FileNode file{
            fileID, info.fileName(), false, false, false, QFileInfo(folder).fileName(), std::nullopt, {}};
        std::vector<FileNode> changed = roots;
        if (changed.empty()) {
            const QString name = QFileInfo(folder).fileName();
            changed.push_back(FileNode{QStringLiteral("dir:") + folder,
                                       name,
                                       true,
                                       true,
                                       false,
                                       name,
                                       std::nullopt,
                                       {std::move(file)}});
            workspaces.setWorkspaces(std::move(changed));
        } else {
            std::vector<FileNode>& children = changed.front().children;
            const bool direct = std::any_of(children.begin(), children.end(),
                                            [&](const FileNode& child) { return child.id == fileID; });
            if (!direct) {
                children.push_back(std::move(file));
                workspaces.setWorkspaces(std::move(changed));
            }
        }
    }
    session.tabs()->openFile(fileID, false);
}

} // namespace mirel::app::TerminalFileOpener
