#pragma once

#include <set>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "Models/BotListModel.h"
#include "Models/WorkspaceRootListModel.h"

namespace mirel::app {

// What every sidebar list is built from that the session holds: the
// roster's bots, the names of the workspace roots (the pinned ones first),
// the custom tags and the folded workspace sections. The session hands it
// these and keeps them current; a SidebarListModel showing it rebuilds its
// rows on each change. The bots and the roots are read from their list
// models, followed through their rowsReplaced, never copied.
class SidebarListInputs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the session.")

public:
    using QObject::QObject;

    // The bots in sidebar order (none without a bot list).
    const std::vector<DemoBot>& bots() const;
    void setBots(const BotListModel* bots);

    // The roots' current names in section order: the pinned roots first,
    // each group in the roots' order.
    const QStringList& workspaceNames() const { return workspaceNames_; }
    void setWorkspaceRoots(const WorkspaceRootListModel* roots);
    // Ids of the roots shown first.
    void setPinnedWorkspaceIDs(const QStringList& ids);

    const QStringList& customTags() const { return customTags_; }
    void setCustomTags(const QStringList& tags);

    const std::set<QString>& collapsedSections() const { return collapsedSections_; }
    void setCollapsedSections(const std::set<QString>& titles);

Q_SIGNALS:
    // After every real change of the bots.
    void botsChanged();
    void workspaceNamesChanged();
    void customTagsChanged();
    void collapsedSectionsChanged();

private:
    void syncWorkspaceNames();

    QPointer<const BotListModel> bots_;
    QMetaObject::Connection botsConnection_;
    QPointer<const WorkspaceRootListModel> roots_;
    QMetaObject::Connection rootsConnection_;
    QStringList pinnedWorkspaceIDs_;
    QStringList workspaceNames_;
    QStringList customTags_;
    std::set<QString> collapsedSections_;
};

} // namespace mirel::app
