#include "Workspace/FileNode.h"

namespace mirel {

const FileNode* FileNode::find(const QString& nodeID) const {
    if (id == nodeID) {
        return this;
    }
    for (const FileNode& child : children) {
        if (const FileNode* hit = child.find(nodeID)) {
            return hit;
        }
    }
    return nullptr;
}

std::vector<FileNode> FileNode::allFiles() const {
    if (!isFolder) {
        return {*this};
    }
    std::vector<FileNode> out;
    for (const FileNode& child : children) {
        auto files = child.allFiles();
        out.insert(out.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    }
    return out;
}

FileNode FileNode::replacingChildren(const QString& nodeID, const std::vector<FileNode>& newChildren) const {
    FileNode copy = *this;
    if (id == nodeID) {
        copy.children = newChildren;
        return copy;
    }
    for (FileNode& child : copy.children) {
        child = child.replacingChildren(nodeID, newChildren);
    }
    return copy;
}

FileNode FileNode::replacingSource(const QString& nodeID, const QString& newSource) const {
    FileNode copy = *this;
    if (id == nodeID) {
        copy.source = newSource;
        return copy;
    }
    for (FileNode& child : copy.children) {
        child = child.replacingSource(nodeID, newSource);
    }
    return copy;
}

} // namespace mirel
