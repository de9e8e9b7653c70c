#include <gtest/gtest.h>

#include <climits>

#include "Layout/SidebarGrouping.h"

using namespace mirel;
using K = SidebarGroupKind;
using Order = std::vector<SidebarGroupKind>;

TEST(SidebarGroupKind, RawValuesMatchExactly) {
    for (K k : SidebarGroupOrderPolicy::defaultOrder()) {
        EXPECT_EQ(fromRawValue<SidebarGroupKind>(rawValue(k)), k);
    }
    EXPECT_EQ(rawValue(K::workspace), "workspace");
    EXPECT_EQ(fromRawValue<SidebarGroupKind>("Tag"), std::nullopt);
    EXPECT_EQ(fromRawValue<SidebarGroupKind>(""), std::nullopt);
    EXPECT_EQ(fromRawValue<BotGroupMode>("time"), BotGroupMode::time);
    EXPECT_EQ(rawValue(BotGroupMode::workspace), "workspace");
}

TEST(SidebarGroupOrderPolicy, ReorderedMovesOntoTheTargetsPlace) {
    struct Case {
        Order order;
        K moving;
        K to;
        Order expected;
    };
    const Case cases[] = {
        {{K::tag, K::time, K::workspace}, K::workspace, K::tag, {K::workspace, K::tag, K::time}},
        {{K::tag, K::time, K::workspace}, K::tag, K::workspace, {K::time, K::workspace, K::tag}},
        {{K::tag, K::time, K::workspace}, K::tag, K::time, {K::time, K::tag, K::workspace}},
        {{K::tag, K::time, K::workspace}, K::time, K::time, {K::tag, K::time, K::workspace}},
        // normalised first: repeats dropped, missing kinds appended
        {{K::time, K::time}, K::workspace, K::time, {K::workspace, K::time, K::tag}},
        {{}, K::time, K::time, {K::tag, K::time, K::workspace}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SidebarGroupOrderPolicy::reordered(c.order, c.moving, c.to), c.expected);
    }
}

TEST(SidebarGroupOrderPolicy, MovedIsHeldWithinTheEnds) {
    struct Case {
        Order order;
        K item;
        int offset;
        Order expected;
    };
    const Case cases[] = {
        {{K::tag, K::time, K::workspace}, K::workspace, 5, {K::tag, K::time, K::workspace}},
        {{K::tag, K::time, K::workspace}, K::workspace, -1, {K::tag, K::workspace, K::time}},
        {{K::tag, K::time, K::workspace}, K::workspace, -9, {K::workspace, K::tag, K::time}},
        {{K::tag, K::time, K::workspace}, K::tag, 1, {K::time, K::tag, K::workspace}},
        {{K::tag, K::time, K::workspace}, K::tag, 0, {K::tag, K::time, K::workspace}},
        {{K::workspace, K::workspace}, K::tag, 1, {K::workspace, K::time, K::tag}},
        {{K::tag, K::time, K::workspace}, K::time, INT_MIN, {K::time, K::tag, K::workspace}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SidebarGroupOrderPolicy::moved(c.order, c.item, c.offset), c.expected);
    }
}

namespace {

const QString kUntagged = QStringLiteral("无标签");
const QString kDefaultWs = QStringLiteral("默认工作区");

std::vector<BotGroupSection> group(const std::vector<BotGroupInput>& items, BotGroupMode mode,
                                   const QStringList& workspaces = {}, const QStringList& tags = {}) {
    return BotGrouping::group(items, mode, workspaces, tags, kUntagged, kDefaultWs);
}

} // namespace

TEST(BotGrouping, TagModeKnownTagsFirstThenFoundTagsThenUntagged) {
    const std::vector<BotGroupInput> items{
        {"x", {"b", " c ", ""}, "", 0},  {"y", {}, "", 0},    {"z", {"a", " a"}, "", 0},
        {"w", {"  ", kUntagged}, "", 0}, {"v", {"c"}, "", 0},
    };
    const auto sections =
        group(items, BotGroupMode::tag, {}, {" a ", "", kUntagged, "a", "known-empty", "b"});
    const std::vector<BotGroupSection> expected{
        {"a", {"z"}}, {"known-empty", {}}, {"b", {"x"}}, {"c", {"x", "v"}}, {kUntagged, {"y", "w"}},
    };
    EXPECT_EQ(sections, expected);
}

TEST(BotGrouping, TagModeHasNoUntaggedSectionWhenEveryBotIsTagged) {
    const auto sections = group({{"x", {"t"}, "", 0}}, BotGroupMode::tag);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0], (BotGroupSection{"t", {"x"}}));
    EXPECT_TRUE(group({}, BotGroupMode::tag).empty());
}

TEST(BotGrouping, TimeModeBucketsByKeyDates) {
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<BotGroupInput> items;
    for (int back : {15, 3, 4, 7, 8, 14, 0}) {
        items.push_back(BotGroupInput{
            QString::number(back), {}, "", BotGrouping::daysSinceActive(now.addDays(-back), now)});
    }
    items.push_back(BotGroupInput{"future", {}, "", BotGrouping::daysSinceActive(now.addDays(2), now)});
    const std::vector<BotGroupSection> expected{
        {"最近 3 天", {"3", "0", "future"}},
        {"最近 7 天", {"4", "7"}},
        {"最近 14 天", {"8", "14"}},
        {"更早", {"15"}},
    };
    EXPECT_EQ(group(items, BotGroupMode::time), expected);

    const auto onlyOld = group({{"o", {}, "", 400}}, BotGroupMode::time);
    EXPECT_EQ(onlyOld, (std::vector<BotGroupSection>{{"更早", {"o"}}}));
}

TEST(BotGrouping, DaysSinceActiveCountsWholeDays) {
    const QDateTime today1am(QDate(2026, 3, 10), QTime(1, 0));
    struct Case {
        QDateTime key;
        int expected;
    };
    const Case cases[] = {
        {QDateTime(QDate(2026, 3, 9), QTime(23, 0)), 0}, {QDateTime(QDate(2026, 3, 9), QTime(1, 0)), 1},
        {QDateTime(QDate(2026, 3, 9), QTime(0, 59)), 1}, {QDateTime(QDate(2026, 3, 7), QTime(1, 0)), 3},
        {QDateTime(QDate(2026, 3, 6), QTime(1, 30)), 3}, {QDateTime(QDate(2026, 2, 24), QTime(0, 0)), 14},
        {QDateTime(QDate(2026, 3, 11), QTime(1, 0)), 0}, {QDateTime(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BotGrouping::daysSinceActive(c.key, today1am), c.expected)
            << c.key.toString().toStdString();
    }
}

TEST(BotGrouping, WorkspaceModeKnownNamesThenFoundNamesThenDefaultLast) {
    const std::vector<BotGroupInput> items{
        {"a", {}, "proj", 0},     {"b", {}, " other ", 0}, {"c", {}, "", 0},
        {"d", {}, kDefaultWs, 0}, {"e", {}, "spaced", 0},  {"f", {}, "proj", 0},
    };
    const auto sections =
        group(items, BotGroupMode::workspace, {"proj", "", kDefaultWs, "proj", " spaced ", "idle"}, {});
    const std::vector<BotGroupSection> expected{
        {"proj", {"a", "f"}}, {" spaced ", {}},  {"idle", {}},
        {"other", {"b"}},     {"spaced", {"e"}}, {kDefaultWs, {"c", "d"}},
    };
    EXPECT_EQ(sections, expected);
    EXPECT_EQ(group({}, BotGroupMode::workspace), (std::vector<BotGroupSection>{{kDefaultWs, {}}}));
}
