#pragma once

#include <map>
#include <optional>
#include <vector>

#include <QString>

namespace mirel {

// Whether a node's children are being read or have been read.
enum class WorkspaceLoadState { none, loading, loaded };

struct WorkspaceIndexEntry {
    QString id;
    QString name;
    QString path;
    bool isMissing = false;
    QString missingReason; // e.g. "not_found"

    friend bool operator==(const WorkspaceIndexEntry&, const WorkspaceIndexEntry&) = default;
};

// The session's record of its workspace roots and of which roots and folders
// have been listed. A plain value owned by the session's thread.
class WorkspaceIndex final {
public:
    // Adds or updates a present root; a new root is appended.
    void recordRoot(const QString& id, const QString& name, const QString& path);
    // Marks a root missing (adding it when new) with the reason.
    void markMissing(const QString& id, const QString& name, const QString& path, const QString& reason);
    // Drops a root and the load state of its id.
    void removeRoot(const QString& id);

    std::optional<WorkspaceIndexEntry> root(const QString& id) const;
    const std::vector<WorkspaceIndexEntry>& roots() const { return roots_; }

    // Load state of a root id or a folder id.
    WorkspaceLoadState loadState(const QString& nodeID) const;
    bool isLoading(const QString& nodeID) const { return loadState(nodeID) == WorkspaceLoadState::loading; }
    bool isLoaded(const QString& nodeID) const { return loadState(nodeID) == WorkspaceLoadState::loaded; }
    void markLoading(const QString& nodeID) { load_[nodeID] = WorkspaceLoadState::loading; }
    void markLoaded(const QString& nodeID) { load_[nodeID] = WorkspaceLoadState::loaded; }
    // Forgets the load state so the node is read again when next needed.
    void resetLoad(const QString& nodeID) { load_.erase(nodeID); }

private:
    std::vector<WorkspaceIndexEntry>::iterator find(const QString& id);
    std::vector<WorkspaceIndexEntry> roots_;
    std::map<QString, WorkspaceLoadState> load_;
};

} // namespace mirel
