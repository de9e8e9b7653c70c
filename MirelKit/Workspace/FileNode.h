#pragma once

#include <optional>
#include <vector>

#include <QString>

namespace mirel {

// One node of a workspace tree. Ids: "ws-real:" + a hash of the root's path,
// "dir:" + a folder's absolute path, "file:" + a file's absolute path. A
// folder's `children` hold only the levels listed so far.
struct FileNode {
    QString id;
    QString name;
    bool isFolder = false;
    bool isWorkspace = false;
    bool isMissing = false;
    QString pathLabel;
    std::optional<QString> source;
    std::vector<FileNode> children;

    // This node or the first node below it with `nodeID`, depth-first.
    const FileNode* find(const QString& nodeID) const;
    // The files of this subtree in order (a file gives itself).
    std::vector<FileNode> allFiles() const;
    // A copy in which every node with `nodeID` has `newChildren` (its old
    // children are not searched).
    FileNode replacingChildren(const QString& nodeID, const std::vector<FileNode>& newChildren) const;
    // A copy in which every node with `nodeID` has `newSource`.
    FileNode replacingSource(const QString& nodeID, const QString& newSource) const;

    friend bool operator==(const FileNode&, const FileNode&) = default;
};

} // namespace mirel
