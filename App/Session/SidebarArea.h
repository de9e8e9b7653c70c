#pragma once

#include <set>

#include <QStringList>

#include "Models/SidebarListInputs.h"
#include "Session/SessionArea.h"
#include "Values/SessionKitValues.h"

namespace mirel::app {

// How the sidebar groups and filters the bots: the custom tags, the
// collapsed workspace sections, the pinned workspaces and the all-bots
// popover (shown or not, its query and its grouping). The bots themselves
// are the roster's; the session hands them, with the workspace roots, to
// the inputs every sidebar list is built from (listInputs), which the area
// keeps current with its tags, folds and pins.
class SidebarArea : public mirel::app::SessionArea {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the session.")

    Q_PROPERTY(QStringList customTags READ customTags WRITE setCustomTags NOTIFY customTagsChanged)
    // Sorted; the order carries no meaning.
    Q_PROPERTY(QStringList collapsedWorkspaceSections READ collapsedWorkspaceSectionList NOTIFY
                   collapsedWorkspaceSectionsChanged)
    // Ids of the workspaces the sidebar shows pinned (ahead of the others).
    Q_PROPERTY(QStringList pinnedWorkspaceIDs READ pinnedWorkspaceIDs NOTIFY pinnedWorkspaceIDsChanged)
    Q_PROPERTY(bool showsAllBots READ showsAllBots WRITE setShowsAllBots NOTIFY showsAllBotsChanged)
    Q_PROPERTY(QString allBotsQuery READ allBotsQuery WRITE setAllBotsQuery NOTIFY allBotsQueryChanged)
    Q_PROPERTY(mirel::app::SidebarGroups::SidebarGroup allBotsGroup READ allBotsGroupValue WRITE
                   setAllBotsGroupValue NOTIFY allBotsGroupChanged)
    Q_PROPERTY(mirel::app::SidebarListInputs* listInputs READ listInputs CONSTANT)

public:
    // The tag a bot without tags is listed under; never a custom tag.
    static inline const QString untaggedTitle = QStringLiteral("无标签");

    explicit SidebarArea(AppSession& session);

    SidebarListInputs* listInputs() { return &listInputs_; }

    // --- Tags ---
    QStringList customTags() const { return customTags_; }
    void setCustomTags(const QStringList& tags);
    // A tag a bot was given becomes a custom tag when it is not one (and is
    // not the untagged title).
    void adoptTag(const QString& tag);
    // Trimmed; false (nothing changes) for an empty name, the untagged title
    // or a tag already there.
    Q_INVOKABLE bool createTag(const QString& name);
    // Renames the tag here and on every bot carrying it (trimmed; nothing
    // for an empty name, the untagged title or the same name).
    Q_INVOKABLE void renameTag(const QString& from, const QString& to);
    // Drops the tag here and from every bot.
    Q_INVOKABLE void deleteTag(const QString& name);

    // --- Workspace sections ---
    const std::set<QString>& collapsedWorkspaceSections() const { return collapsedWorkspaceSections_; }
    QStringList collapsedWorkspaceSectionList() const;
    Q_INVOKABLE void toggleWorkspaceSectionCollapsed(const QString& title);
    QStringList pinnedWorkspaceIDs() const { return pinnedWorkspaceIDs_; }
    Q_INVOKABLE void toggleWorkspacePinned(const QString& id);
    // A removed workspace's pin goes.
    void unpinWorkspace(const QString& id);

    // --- The all-bots popover ---
    bool showsAllBots() const { return showsAllBots_; }
    void setShowsAllBots(bool shows);
    QString allBotsQuery() const { return allBotsQuery_; }
    void setAllBotsQuery(const QString& query);
    SidebarGroupKind allBotsGroup() const { return allBotsGroup_; }
    void setAllBotsGroup(SidebarGroupKind kind);
    SidebarGroups::SidebarGroup allBotsGroupValue() const { return SidebarGroups::of(allBotsGroup_); }
    void setAllBotsGroupValue(SidebarGroups::SidebarGroup group) {
        setAllBotsGroup(SidebarGroups::kind(group));
    }

Q_SIGNALS:
    void customTagsChanged();
    void collapsedWorkspaceSectionsChanged();
    void pinnedWorkspaceIDsChanged();
    void showsAllBotsChanged();
    void allBotsQueryChanged();
    void allBotsGroupChanged();
    // The bots carrying tag `from` are to carry `to` instead (none when
    // `to` is empty); the session hands this to the roster.
    void tagRenamedOnBots(const QString& from, const QString& to);

private:
    QStringList customTags_;
    std::set<QString> collapsedWorkspaceSections_;
    QStringList pinnedWorkspaceIDs_;
    bool showsAllBots_ = false;
    QString allBotsQuery_;
    SidebarGroupKind allBotsGroup_ = SidebarGroupKind::tag;
    SidebarListInputs listInputs_;
};

} // namespace mirel::app
