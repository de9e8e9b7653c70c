#pragma once

#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "Protocol/WireEnum.h"

namespace mirel {

// The sidebar's groupings, in tab order.
enum class SidebarGroupKind { tag, time, workspace };

template <> struct EnumTexts<SidebarGroupKind> {
    static constexpr std::string_view name = "sidebar grouping";
    static constexpr std::array<EnumText<SidebarGroupKind>, 3> cases{
        {{SidebarGroupKind::tag, "tag"},
         {SidebarGroupKind::time, "time"},
         {SidebarGroupKind::workspace, "workspace"}}};
};

struct SidebarGroupOrderPolicy {
    static const std::vector<SidebarGroupKind>& defaultOrder();

    // Each kind once (first occurrence kept), missing kinds appended in
    // default order.
    static std::vector<SidebarGroupKind> normalized(const std::vector<SidebarGroupKind>& order);

    // Drag-and-drop: `moving` takes the place `to` had before the removal.
    static std::vector<SidebarGroupKind> reordered(const std::vector<SidebarGroupKind>& order,
                                                   SidebarGroupKind moving, SidebarGroupKind to);

    // Moves `item` by `offset` places, held within the ends.
    static std::vector<SidebarGroupKind> moved(const std::vector<SidebarGroupKind>& order,
                                               SidebarGroupKind item, int offset);
};

// The same cases as SidebarGroupKind, for the grouping of the bot list.
enum class BotGroupMode { tag, time, workspace };

template <> struct EnumTexts<BotGroupMode> {
    static constexpr std::string_view name = "bot grouping";
    static constexpr std::array<EnumText<BotGroupMode>, 3> cases{
        {{BotGroupMode::tag, "tag"}, {BotGroupMode::time, "time"}, {BotGroupMode::workspace, "workspace"}}};
};

// One sidebar bot as the grouping sees it.
struct BotGroupInput {
    QString id;
    QStringList tags;
    QString workspace;
    int daysSinceActive = 0;

    friend bool operator==(const BotGroupInput&, const BotGroupInput&) = default;
};

// One titled section of the bot list; the title is its identity.
struct BotGroupSection {
    QString title;
    QStringList botIDs;

    const QString& id() const { return title; }
    friend bool operator==(const BotGroupSection&, const BotGroupSection&) = default;
};

struct BotGrouping {
    static std::vector<BotGroupSection> group(const std::vector<BotGroupInput>& items, BotGroupMode mode,
                                              const QStringList& knownWorkspaces,
                                              const QStringList& knownTags, const QString& untaggedTitle,
                                              const QString& defaultWorkspaceTitle);

    // Whole days from `keyDate` to `now` in local calendar time (23:00
    // yesterday to 01:00 today is 0); an invalid date or a negative count
    // gives 0.
    static int daysSinceActive(const QDateTime& keyDate, const QDateTime& now);
};

} // namespace mirel
