#include "Session/SidebarArea.h"

#include "Session/AppSession.h"

namespace mirel::app {

SidebarArea::SidebarArea(AppSession& session) : SessionArea(session) {
    connect(this, &SidebarArea::customTagsChanged, this, [this] { listInputs_.setCustomTags(customTags_); });
    connect(this, &SidebarArea::collapsedWorkspaceSectionsChanged, this,
            [this] { listInputs_.setCollapsedSections(collapsedWorkspaceSections_); });
    connect(this, &SidebarArea::pinnedWorkspaceIDsChanged, this,
            [this] { listInputs_.setPinnedWorkspaceIDs(pinnedWorkspaceIDs_); });
}

void SidebarArea::setCustomTags(const QStringList& tags) {
    if (assign(customTags_, tags)) {
        Q_EMIT customTagsChanged();
    }
}

void SidebarArea::adoptTag(const QString& tag) {
    if (!customTags_.contains(tag) && tag != untaggedTitle) {
        setCustomTags(customTags_ + QStringList{tag});
    }
}

bool SidebarArea::createTag(const QString& name) {
    const QString clean = name.trimmed();
    if (clean.isEmpty() || clean == untaggedTitle || customTags_.contains(clean)) {
        return false;
    }
    setCustomTags(customTags_ + QStringList{clean});
    session().services().rosterSync().send(QStringLiteral("roster/createTag"),
                                           [clean](EngineClient& engine) { engine.createTag(clean); });
    session().services().sessionLog().info(QStringLiteral("tag.created"), {{QStringLiteral("tag"), clean}});
    return true;
}

void SidebarArea::renameTag(const QString& from, const QString& to) {
    const QString clean = to.trimmed();
    if (clean.isEmpty() || clean == untaggedTitle || clean == from) {
        return;
    }
    QStringList tags = customTags_;
    const qsizetype at = tags.indexOf(from);
    if (at >= 0) {
        tags[at] = clean;
        tags.removeDuplicates();
    } else if (!tags.contains(clean)) {
        tags.append(clean);
    }
    setCustomTags(tags);
    Q_EMIT tagRenamedOnBots(from, clean);
    session().services().rosterSync().send(
        QStringLiteral("roster/renameTag"),
        [from, clean](EngineClient& engine) { engine.renameTag(from, clean); });
}

void SidebarArea::deleteTag(const QString& name) {
    QStringList tags = customTags_;
    tags.removeAll(name);
    setCustomTags(tags);
    Q_EMIT tagRenamedOnBots(name, QString());
    session().services().rosterSync().send(QStringLiteral("roster/deleteTag"),
                                           [name](EngineClient& engine) { engine.deleteTag(name); });
}

QStringList SidebarArea::collapsedWorkspaceSectionList() const {
    return QStringList(collapsedWorkspaceSections_.begin(), collapsedWorkspaceSections_.end());
}

void SidebarArea::toggleWorkspaceSectionCollapsed(const QString& title) {
    if (!collapsedWorkspaceSections_.erase(title)) {
        collapsedWorkspaceSections_.insert(title);
    }
    Q_EMIT collapsedWorkspaceSectionsChanged();
}

void SidebarArea::toggleWorkspacePinned(const QString& id) {
    QStringList pins = pinnedWorkspaceIDs_;
    if (!pins.removeOne(id)) {
        pins.append(id);
    }
    pinnedWorkspaceIDs_ = pins;
    Q_EMIT pinnedWorkspaceIDsChanged();
}

void SidebarArea::unpinWorkspace(const QString& id) {
    if (pinnedWorkspaceIDs_.removeAll(id) > 0) {
        Q_EMIT pinnedWorkspaceIDsChanged();
    }
}

void SidebarArea::setShowsAllBots(bool shows) {
    if (assign(showsAllBots_, shows)) {
        Q_EMIT showsAllBotsChanged();
    }
}

void SidebarArea::setAllBotsQuery(const QString& query) {
    if (assign(allBotsQuery_, query)) {
        Q_EMIT allBotsQueryChanged();
    }
}

void SidebarArea::setAllBotsGroup(SidebarGroupKind kind) {
    if (assign(allBotsGroup_, kind)) {
        Q_EMIT allBotsGroupChanged();
    }
}

} // namespace mirel::app
