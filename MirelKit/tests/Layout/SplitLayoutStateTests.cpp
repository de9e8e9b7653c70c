#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Layout/SplitLayoutState.h"

using namespace mirel;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

SplitLayoutState chat(double left, double right, bool leftCollapsed = false, bool rightCollapsed = false) {
    SplitLayoutState s;
    s.chatLeftWidth = left;
    s.chatRightWidth = right;
    s.leftCollapsed = leftCollapsed;
    s.rightCollapsed = rightCollapsed;
    return s;
}

} // namespace

TEST(SplitLayoutState, DefaultIsChatWithBothPanesShown) {
    const SplitLayoutState s = SplitLayoutState::defaultState();
    EXPECT_EQ(s.mode, LayoutMode::chat);
    EXPECT_EQ(s.chatLeftWidth, 240);
    EXPECT_EQ(s.chatRightWidth, 520);
    EXPECT_EQ(s.ideLeftWidth, 240);
    EXPECT_EQ(s.ideRightWidth, 320);
    EXPECT_FALSE(s.leftCollapsed);
    EXPECT_FALSE(s.rightCollapsed);
    EXPECT_EQ(s.sidebarGroupOrder, SidebarGroupOrderPolicy::defaultOrder());
    EXPECT_EQ(s.sidebarGroup, SidebarGroupKind::tag);
}

TEST(SplitLayoutState, EqualityComparesEveryField) {
    const std::vector<std::function<void(SplitLayoutState&)>> edits{
        [](auto& s) { s.mode = LayoutMode::ide; },
        [](auto& s) { s.chatLeftWidth = 241; },
        [](auto& s) { s.chatRightWidth = 521; },
        [](auto& s) { s.ideLeftWidth = 241; },
        [](auto& s) { s.ideRightWidth = 321; },
        [](auto& s) { s.leftCollapsed = true; },
        [](auto& s) { s.rightCollapsed = true; },
        [](auto& s) { std::swap(s.sidebarGroupOrder[0], s.sidebarGroupOrder[1]); },
        [](auto& s) { s.sidebarGroup = SidebarGroupKind::workspace; },
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        SplitLayoutState s;
        SplitLayoutState copy = s;
        edits[i](copy);
        EXPECT_NE(s, copy) << "field " << i;
        EXPECT_EQ(s, SplitLayoutState{}) << "copies are independent, field " << i;
    }
}

TEST(SplitLayoutState, RawValuesOfTheModes) {
    EXPECT_EQ(rawValue(LayoutMode::chat), "chat");
    EXPECT_EQ(rawValue(LayoutMode::ide), "ide");
    EXPECT_EQ(fromRawValue<LayoutMode>("ide"), LayoutMode::ide);
    EXPECT_EQ(fromRawValue<LayoutMode>("IDE"), std::nullopt);
}

TEST(SplitLayoutState, DragLeftHoldsTheLeftPaneWithinItsRoom) {
    struct Case {
        const char* name;
        SplitLayoutState start;
        double proposed;
        double container;
        double expected;
    };
    const Case cases[] = {
        {"no container: floor", chat(240, 520), 150, 0, 200},
        {"no container: ceiling", chat(240, 520), 500, 0, 400},
        {"no container: as proposed", chat(240, 520), 300, -10, 300},
        {"room 1200-520-2-320=358 caps", chat(240, 520), 380, 1200, 358},
        {"room 358 leaves smaller widths", chat(240, 520), 250, 1200, 250},
        {"narrow container: room held at 200", chat(240, 520), 300, 800, 200},
        {"wide container: room held at 400", chat(240, 520), 500, 2000, 400},
        {"right collapsed: one divider, room 1000-1-320", chat(240, 520, false, true), 390, 1000, 390},
        {"right collapsed, narrow: room 600-1-320=279", chat(240, 520, false, true), 350, 600, 279},
        {"collapsed left is shown again", chat(240, 520, true, false), 250, 0, 250},
        {"not a number: the floor", chat(240, 520), kNaN, 1200, 200},
        {"infinite: the room", chat(240, 520), std::numeric_limits<double>::infinity(), 1200, 358},
    };
    for (const Case& c : cases) {
        SplitLayoutState s = c.start;
        s.dragLeft(c.proposed, c.container);
        EXPECT_EQ(s.chatLeftWidth, c.expected) << c.name;
        EXPECT_FALSE(s.leftCollapsed) << c.name;
        EXPECT_EQ(s.chatRightWidth, c.start.chatRightWidth) << c.name;
        EXPECT_EQ(s.rightCollapsed, c.start.rightCollapsed) << c.name;
    }
}

// A drag is held within the bounds the layout file keeps, at once: the
// right pane never grows past 3200, however wide the container.
TEST(SplitLayoutState, DragRightIsHeldWithinTheRoomAndTheCeiling) {
    struct Case {
        const char* name;
        SplitLayoutState start;
        double proposed;
        double container;
        double expected;
    };
    const Case cases[] = {
        {"no container: floor", chat(240, 520), 100, 0, 300},
        {"no container: ceiling", chat(240, 520), 5000, 0, 3200},
        {"room 1500-240-2-320=938 caps", chat(240, 520), 1000, 1500, 938},
        {"inside the room", chat(240, 520), 400, 1500, 400},
        {"narrow container: room held at 300", chat(240, 520), 500, 700, 300},
        {"huge container: held at 3200", chat(240, 520), 5000, 10000, 3200},
        {"huge container: just inside", chat(240, 520), 3199, 10000, 3199},
        {"left collapsed: room 1000-1-320=679", chat(240, 520, true, false), 700, 1000, 679},
        {"collapsed right is shown again", chat(240, 520, false, true), 600, 0, 600},
        {"not a number: the floor", chat(240, 520), kNaN, 0, 300},
    };
    for (const Case& c : cases) {
        SplitLayoutState s = c.start;
        s.dragRight(c.proposed, c.container);
        EXPECT_EQ(s.chatRightWidth, c.expected) << c.name;
        EXPECT_FALSE(s.rightCollapsed) << c.name;
        EXPECT_EQ(s.chatLeftWidth, c.start.chatLeftWidth) << c.name;
    }
}

TEST(SplitLayoutState, DragsChangeOnlyTheCurrentModesPair) {
    SplitLayoutState s;
    s.mode = LayoutMode::ide;
    s.dragLeft(300, 0);
    s.dragRight(700, 0);
    EXPECT_EQ(s.ideLeftWidth, 300);
    EXPECT_EQ(s.ideRightWidth, 700);
    EXPECT_EQ(s.chatLeftWidth, 240);
    EXPECT_EQ(s.chatRightWidth, 520);
}

TEST(SplitLayoutState, FitShrinksTheRightPaneFirstThenTheLeft) {
    struct Case {
        const char* name;
        SplitLayoutState start;
        double container;
        double left;
        double right;
    };
    const Case cases[] = {
        {"fits: 520+240+320+2 <= 1200", chat(240, 520), 1200, 240, 520},
        {"overflow 82 from the right", chat(240, 520), 1000, 240, 438},
        {"overflow 282: right to 300, left gives 40", chat(240, 520), 800, 200, 300},
        {"too narrow: both at their minimum", chat(240, 520), 500, 200, 300},
        {"right collapsed: only the left gives", chat(240, 520, false, true), 500, 200, 520},
        {"left collapsed: only the right gives", chat(240, 520, true, false), 700, 240, 379},
        {"both collapsed: nothing to give", chat(240, 520, true, true), 100, 240, 520},
        {"a right pane below its minimum is raised to it", chat(240, 250), 600, 200, 300},
        {"a wide left pane gives what is left over", chat(450, 520), 1000, 378, 300},
        {"no container at all", chat(240, 520), 0, 200, 300},
        {"not a number: unchanged", chat(240, 520), kNaN, 240, 520},
    };
    for (const Case& c : cases) {
        SplitLayoutState s = c.start;
        s.fit(c.container);
        EXPECT_EQ(s.chatLeftWidth, c.left) << c.name;
        EXPECT_EQ(s.chatRightWidth, c.right) << c.name;
        EXPECT_EQ(s.ideLeftWidth, 240) << c.name;
        EXPECT_EQ(s.ideRightWidth, 320) << c.name;
    }
}

TEST(SplitLayoutState, FitInIdeModeLeavesTheChatPair) {
    SplitLayoutState s;
    s.mode = LayoutMode::ide;
    s.fit(700); // 320+240+320+2-700 = 182: right gives 20, left 40
    EXPECT_EQ(s.ideRightWidth, 300);
    EXPECT_EQ(s.ideLeftWidth, 200);
    EXPECT_EQ(s.chatLeftWidth, 240);
    EXPECT_EQ(s.chatRightWidth, 520);
}

TEST(SplitLayoutState, EffectiveWidthsOnATableOfContainers) {
    struct Case {
        const char* name;
        SplitLayoutState start;
        double container;
        EffectivePaneWidths expected;
    };
    SplitLayoutState ide;
    ide.mode = LayoutMode::ide;
    const Case cases[] = {
        {"wide: stored widths", chat(240, 520), 1200, {240, 438, 520}},
        {"fitted first", chat(240, 520), 800, {200, 298, 300}},
        {"narrow: right gives up first", chat(240, 520), 400, {200, 0, 198}},
        {"narrower than the left minimum", chat(240, 520), 150, {148, 0, 0}},
        {"no container: nothing to draw", chat(240, 520), 0, {0, 0, 0}},
        {"left collapsed: one divider", chat(240, 520, true, false), 1000, {0, 479, 520}},
        {"right collapsed", chat(240, 520, false, true), 1000, {240, 759, 0}},
        {"both collapsed: all centre", chat(240, 520, true, true), 700, {0, 700, 0}},
        {"ide mode uses its pair", ide, 1000, {240, 438, 320}},
        {"not a number: nothing", chat(240, 520), kNaN, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const SplitLayoutState before = c.start;
        const EffectivePaneWidths w = c.start.effectiveWidths(c.container);
        EXPECT_EQ(w, c.expected) << c.name << ": got " << w.left << "/" << w.center << "/" << w.right;
        EXPECT_EQ(c.start, before) << c.name;
    }
}
