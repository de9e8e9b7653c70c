#include <gtest/gtest.h>

#include <limits>

#include "Layout/ChatBubbleWidthPolicy.h"
#include "Layout/HorizontalTabWheel.h"
#include "Layout/MirelLayoutMetrics.h"
#include "Layout/WindowZoomPolicy.h"

using namespace mirel;

TEST(WindowZoomPolicy, ZoomsOutOnlyFromAZoomedFrameWithASavedOne) {
    const QRectF visible(0, 25, 1440, 875);
    const QRectF saved(100, 100, 1280, 820);
    struct Case {
        const char* name;
        QRectF current;
        std::optional<QRectF> saved;
        WindowZoomDecision expected;
    };
    const Case cases[] = {
        {"zoomed, saved: back", visible, saved, {saved, std::nullopt}},
        {"within 2 points on every edge", QRectF(2, 23, 1438, 877), saved, {saved, std::nullopt}},
        {"2.5 points off: zoom again",
         QRectF(2.5, 25, 1440, 875),
         saved,
         {visible, QRectF(2.5, 25, 1440, 875)}},
        {"zoomed but nothing saved", visible, std::nullopt, {visible, visible}},
        {"normal frame: zoom, remember it", saved, std::nullopt, {visible, saved}},
        {"normal frame replaces an old saved one",
         QRectF(5, 5, 900, 700),
         saved,
         {visible, QRectF(5, 5, 900, 700)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowZoomPolicy::toggle(c.current, visible, c.saved), c.expected) << c.name;
    }
}

TEST(HorizontalTabWheel, OffsetToRevealMovesAsLittleAsPossible) {
    struct Case {
        const char* name;
        double minX, maxX, viewport, current, content, expected;
    };
    const Case cases[] = {
        {"already visible", 100, 200, 300, 50, 1000, 50},
        {"left of the view", 20, 80, 300, 100, 1000, 20},
        {"right of the view", 500, 600, 300, 100, 1000, 300},
        {"wider than the view: its start", 400, 800, 300, 100, 1000, 400},
        {"held at the end", 900, 1000, 300, 0, 1000, 700},
        {"current past the end counts as the end", 750, 800, 300, 900, 1000, 700},
        {"negative current counts as 0", 10, 20, 300, -50, 1000, 0},
        {"content fits: always 0", 500, 600, 300, 100, 250, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HorizontalTabWheel::offsetToReveal(c.minX, c.maxX, c.viewport, c.current, c.content),
                  c.expected)
            << c.name;
    }
}

TEST(HorizontalTabWheel, NextOffsetUsesTheDominantAxis) {
    struct Case {
        const char* name;
        double current, content, viewport, dx, dy, expected;
    };
    const Case cases[] = {
        {"horizontal", 100, 1000, 300, -50, 10, 150},
        {"vertical dominates", 100, 1000, 300, 5, -40, 140},
        {"equal magnitudes: horizontal", 100, 1000, 300, 20, -20, 80},
        {"held at 0", 10, 1000, 300, 50, 0, 0},
        {"held at the end", 690, 1000, 300, -50, 0, 700},
        {"content fits", 100, 250, 300, -50, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HorizontalTabWheel::nextOffset(c.current, c.content, c.viewport, c.dx, c.dy), c.expected)
            << c.name;
    }
}

TEST(ChatBubbleWidthPolicy, WidthsOnATableOfStages) {
    struct Case {
        double width;
        bool compact;
        ChatBubbleWidths expected;
    };
    const Case cases[] = {
        {100, false, {152, 121.6, 14}},
        {400, false, {372, 297.6, 14}},
        {459.9, true, {431.9, 431.9 * 0.8, 14}},
        {460, true, {424, 424 * 0.8, 18}},
        {460, false, {404, 404 * 0.8, 28}},
        {1200, false, {760, 560, 28}},
        {1200, true, {760, 560, 18}},
        {std::numeric_limits<double>::quiet_NaN(), false, {152, 121.6, 14}},
    };
    for (const Case& c : cases) {
        const ChatBubbleWidths w = ChatBubbleWidthPolicy::resolve(c.width, c.compact);
        EXPECT_DOUBLE_EQ(w.assistantMaxWidth, c.expected.assistantMaxWidth) << c.width;
        EXPECT_DOUBLE_EQ(w.userMaxWidth, c.expected.userMaxWidth) << c.width;
        EXPECT_EQ(w.horizontalPadding, c.expected.horizontalPadding) << c.width;
    }
}

TEST(MirelLayoutMetrics, FixedSizes) {
    EXPECT_EQ(MirelLayoutMetrics::botRowHeight, 36);
    EXPECT_EQ(MirelLayoutMetrics::splitterHitTarget, 5);
    EXPECT_EQ(MirelLayoutMetrics::botIconSize, 20);
}
