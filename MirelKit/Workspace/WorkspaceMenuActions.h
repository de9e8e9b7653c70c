#pragma once

#include <exception>
#include <vector>

#include <QString>
#include <QStringList>

namespace mirel {

// The sidebar's own view of one workspace.
struct WorkspaceSummary {
    QString id;
    QString name;
    bool isPinned = false;
    QStringList tags;

    friend bool operator==(const WorkspaceSummary&, const WorkspaceSummary&) = default;
};

class WorkspaceActionError final : public std::exception {
public:
    enum class Kind {
        emptyName,
        duplicateName,
        cannotDeleteLastWorkspace,
        workspaceNotFound,
        emptyTag,
        duplicateTag
    };

    explicit WorkspaceActionError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override;

private:
    Kind kind_;
};

struct WorkspaceDeletion {
    std::vector<WorkspaceSummary> workspaces;
    QString nextActiveID;
};

// The sidebar's workspace menu commands, applied to a list in place.
struct WorkspaceMenuActions {
    // Flips the pin of `id`, then puts pinned workspaces first, each group in
    // its previous order. An unknown id changes nothing.
    static void togglePin(const QString& id, std::vector<WorkspaceSummary>& workspaces);

    // Removes the first workspace with `id`. When it was the active one, the
    // workspace now at its place (or the last one) becomes active.
    // Throws cannotDeleteLastWorkspace or workspaceNotFound.
    static WorkspaceDeletion deleteWorkspace(const QString& id, const QString& activeID,
                                             std::vector<WorkspaceSummary>& workspaces);

    // Replaces `oldTag` (exact) by the trimmed `newTag` in every workspace
    // holding it, then drops that workspace's repeats ignoring case.
    // Throws emptyTag, changing nothing, when the new tag is blank.
    static void renameTag(const QString& oldTag, const QString& newTag,
                          std::vector<WorkspaceSummary>& workspaces);
};

} // namespace mirel
