#include "Workspace/WorkspaceIndex.h"

#include <algorithm>

namespace mirel {

std::vector<WorkspaceIndexEntry>::iterator WorkspaceIndex::find(const QString& id) {
    return std::find_if(roots_.begin(), roots_.end(), [&](const auto& e) { return e.id == id; });
}

void WorkspaceIndex::recordRoot(const QString& id, const QString& name, const QString& path) {
    auto it = find(id);
    if (it == roots_.end()) {
        roots_.push_back(WorkspaceIndexEntry{id, name, path, false, {}});
        return;
    }
    *it = WorkspaceIndexEntry{id, name, path, false, {}};
}

void WorkspaceIndex::markMissing(const QString& id, const QString& name, const QString& path,
                                 const QString& reason) {
    auto it = find(id);
    if (it == roots_.end()) {
        roots_.push_back(WorkspaceIndexEntry{id, name, path, true, reason});
        return;
    }
    it->isMissing = true;
    it->missingReason = reason;
}

void WorkspaceIndex::removeRoot(const QString& id) {
    auto it = find(id);
    if (it != roots_.end()) {
        roots_.erase(it);
    }
    load_.erase(id);
}

std::optional<WorkspaceIndexEntry> WorkspaceIndex::root(const QString& id) const {
    auto it = std::find_if(roots_.begin(), roots_.end(), [&](const auto& e) { return e.id == id; });
    if (it == roots_.end()) {
        return std::nullopt;
    }
    return *it;
}

WorkspaceLoadState WorkspaceIndex::loadState(const QString& nodeID) const {
    auto it = load_.find(nodeID);
    return it == load_.end() ? WorkspaceLoadState::none : it->second;
}

} // namespace mirel
