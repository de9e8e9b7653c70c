#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <QString>

#include "Workspace/FileNode.h"

namespace mirel {

// Reads workspace folders one level at a time into FileNode trees and maps
// node ids to paths and back. Stateless; safe from any thread. Nothing here
// throws or logs: a folder that cannot be read is reported once through
// `onListFailure` (on the calling thread, before returning) and lists as
// empty.
struct WorkspaceDiskScanner {
    using ListFailure = std::function<void(const QString& description)>;

    static const QString rootPrefix;   // "ws-real:"
    static const QString folderPrefix; // "dir:"
    static const QString filePrefix;   // "file:"

    // Names never listed.
    static const std::set<QString>& hiddenEntryNames();

    // "ws-real:" + a signed decimal 64-bit hash of the path (trailing slashes
    // ignored), seeded per process: stable within one run only, and naming no
    // file location.
    static QString rootID(const QString& folderPath);

    // A root node without reading the disk.
    static FileNode placeholderRoot(const QString& folderPath, const QString& workspaceName);

    // A root node named after the folder's last path component, labelled with
    // the workspace name, holding the folder's one-level listing.
    static FileNode scanRoot(const QString& folderPath, const QString& workspaceName,
                             const ListFailure& onListFailure);

    // The folder's entries in the file manager's name order (folders and
    // files interleaved), labelled `pathLabel` + " / " + name. Symbolic links
    // are listed as files and never followed.
    static std::vector<FileNode> listDirectChildren(const QString& folderPath, const QString& pathLabel,
                                                    const ListFailure& onListFailure);

    // The path a "file:" or "dir:" id names (a relative one taken from the
    // current folder); none for root ids, other forms and an empty path.
    static std::optional<QString> fileURL(const QString& nodeID);

    // The node with `nodeID` in the first root holding it, or, for a "file:"
    // id outside the trees whose path exists, a file node made on the spot.
    // `workspaceURLs` maps root ids to folder paths.
    static std::optional<FileNode> resolveFileNode(const QString& nodeID, const std::vector<FileNode>& roots,
                                                   const std::map<QString, QString>& workspaceURLs);

    // The last path component, trailing slashes ignored ("/" for the root).
    static QString lastPathComponent(const QString& path);
};

} // namespace mirel
