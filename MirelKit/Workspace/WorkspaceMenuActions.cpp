#include "Workspace/WorkspaceMenuActions.h"

#include <algorithm>

#include "Seams/TextRules.h"

namespace mirel {

const char* WorkspaceActionError::what() const noexcept {
    switch (kind_) {
    case Kind::emptyName:
        return "workspace name is empty";
    case Kind::duplicateName:
        return "workspace name is already used";
    case Kind::cannotDeleteLastWorkspace:
        return "the last workspace cannot be deleted";
    case Kind::workspaceNotFound:
        return "workspace not found";
    case Kind::emptyTag:
        return "tag is empty";
    case Kind::duplicateTag:
        return "tag is already used";
    }
    return "workspace action failed";
}

void WorkspaceMenuActions::togglePin(const QString& id, std::vector<WorkspaceSummary>& workspaces) {
    auto it = std::find_if(workspaces.begin(), workspaces.end(), [&](const auto& w) { return w.id == id; });
    if (it == workspaces.end()) {
        return;
    }
    it->isPinned = !it->isPinned;
    std::stable_partition(workspaces.begin(), workspaces.end(), [](const auto& w) { return w.isPinned; });
}

WorkspaceDeletion WorkspaceMenuActions::deleteWorkspace(const QString& id, const QString& activeID,
                                                        std::vector<WorkspaceSummary>& workspaces) {
    if (workspaces.size() < 2) {
        throw WorkspaceActionError(WorkspaceActionError::Kind::cannotDeleteLastWorkspace);
    }
    auto it = std::find_if(workspaces.begin(), workspaces.end(), [&](const auto& w) { return w.id == id; });
    if (it == workspaces.end()) {
        throw WorkspaceActionError(WorkspaceActionError::Kind::workspaceNotFound);
    }
    const auto index = static_cast<size_t>(it - workspaces.begin());
    workspaces.erase(it);
    QString next = activeID;
    if (id == activeID) {
        next = workspaces[std::min(index, workspaces.size() - 1)].id;
    }
    return WorkspaceDeletion{workspaces, next};
}

void WorkspaceMenuActions::renameTag(const QString& oldTag, const QString& newTag,
                                     std::vector<WorkspaceSummary>& workspaces) {
    const QString tag = text::trimmedWhitespaceAndNewlines(newTag);
    if (tag.isEmpty()) {
        throw WorkspaceActionError(WorkspaceActionError::Kind::emptyTag);
    }
    for (WorkspaceSummary& w : workspaces) {
        if (!w.tags.contains(oldTag)) {
            continue;
        }
        QStringList renamed;
        QStringList seen;
        for (const QString& t : w.tags) {
            const QString value = t == oldTag ? tag : t;
            const QString folded = value.toLower();
            if (!seen.contains(folded)) {
                seen.push_back(folded);
                renamed.push_back(value);
            }
        }
        w.tags = renamed;
    }
}

} // namespace mirel
