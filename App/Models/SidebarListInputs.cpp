#include "Models/SidebarListInputs.h"

namespace mirel::app {

const std::vector<DemoBot>& SidebarListInputs::bots() const {
    static const std::vector<DemoBot> none;
    return bots_ ? bots_->rows() : none;
}

void SidebarListInputs::setBots(const BotListModel* bots) {
    if (bots_ == bots) {
        return;
    }
    disconnect(botsConnection_);
    bots_ = bots;
    if (bots) {
        botsConnection_ = connect(bots, &RowListModel::rowsReplaced, this, &SidebarListInputs::botsChanged);
    }
    Q_EMIT botsChanged();
}

void SidebarListInputs::setWorkspaceRoots(const WorkspaceRootListModel* roots) {
    if (roots_ == roots) {
        return;
    }
    disconnect(rootsConnection_);
    roots_ = roots;
    if (roots) {
        // Every change of the roots, a rename included: the names are read
        // afresh each time, so a renamed root leaves no section behind.
        rootsConnection_ =
            connect(roots, &RowListModel::rowsReplaced, this, &SidebarListInputs::syncWorkspaceNames);
    }
    syncWorkspaceNames();
}

void SidebarListInputs::setPinnedWorkspaceIDs(const QStringList& ids) {
    if (pinnedWorkspaceIDs_ != ids) {
        pinnedWorkspaceIDs_ = ids;
        syncWorkspaceNames();
    }
}

void SidebarListInputs::syncWorkspaceNames() {
    QStringList pinned;
    QStringList rest;
    if (roots_) {
        for (const FileNode& root : roots_->rows()) {
            (pinnedWorkspaceIDs_.contains(root.id) ? pinned : rest).append(root.name);
        }
    }
    QStringList names = pinned + rest;
    if (workspaceNames_ != names) {
        workspaceNames_ = std::move(names);
        Q_EMIT workspaceNamesChanged();
    }
}

void SidebarListInputs::setCustomTags(const QStringList& tags) {
    if (customTags_ != tags) {
        customTags_ = tags;
        Q_EMIT customTagsChanged();
    }
}

void SidebarListInputs::setCollapsedSections(const std::set<QString>& titles) {
    if (collapsedSections_ != titles) {
        collapsedSections_ = titles;
        Q_EMIT collapsedSectionsChanged();
    }
}

} // namespace mirel::app
