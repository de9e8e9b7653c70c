#include <gtest/gtest.h>

#include <cstring>

#include "Layout/DigitCellSpec.h"
#include "Layout/MirelColorTokens.h"

using namespace mirel;

TEST(MirelRGBA, HexTakesTheLowest24Bits) {
    EXPECT_EQ(MirelRGBA::hex(0xFF9F0A), (MirelRGBA{255, 159, 10, 1}));
    EXPECT_EQ(MirelRGBA::hex(0x1A2B3C, 0.5), (MirelRGBA{26, 43, 60, 0.5}));
    EXPECT_EQ(MirelRGBA::hex(0x11223344), (MirelRGBA{0x22, 0x33, 0x44, 1}));
    EXPECT_NE(MirelRGBA::hex(0x000000, 0.075), MirelRGBA::hex(0x000000, 0.08));
    EXPECT_NE((MirelColorPair{MirelRGBA::hex(1), MirelRGBA::hex(2)}),
              (MirelColorPair{MirelRGBA::hex(1), MirelRGBA::hex(3)}));
}

TEST(MirelColorTokens, TwentyOneTokensWithTheirLightAndDarkValues) {
    struct Row {
        const char* name;
        uint32_t light;
        double lightA;
        uint32_t dark;
        double darkA;
    };
    const Row table[] = {
        {"bgWindow", 0xFFFFFF, 1, 0x121214, 1},
        {"bgSurface", 0xF5F5F7, 1, 0x1C1C1E, 1},
        {"bgSurfaceHover", 0x000000, 0.04, 0xFFFFFF, 0.06},
        {"bgSurfaceActive", 0x000000, 0.075, 0xFFFFFF, 0.11},
        {"borderHairline", 0x000000, 0.08, 0xFFFFFF, 0.1},
        {"textPrimary", 0x1D1D1F, 1, 0xF5F5F7, 1},
        {"textSecondary", 0x6E6E73, 1, 0x98989D, 1},
        {"textTertiary", 0xAEAEB2, 1, 0x636366, 1},
        {"accentPrimary", 0x007AFF, 1, 0x0A84FF, 1},
        {"iconBotDefault", 0x8E8E93, 1, 0x98989D, 1},
        {"statusRunning", 0x34C759, 1, 0x30D158, 1},
        {"statusWaiting", 0xFF9F0A, 1, 0xFFD60A, 1},
        {"statusDanger", 0xFF3B30, 1, 0xFF453A, 1},
        {"bubbleUserBg", 0xE9F1FE, 1, 0x1C2D42, 1},
        {"resizerActive", 0x007AFF, 0.45, 0x0A84FF, 0.45},
        {"bgGlassFloating", 0xFFFFFF, 0.82, 0x222226, 0.8},
        {"borderGlassInner", 0xFFFFFF, 0.6, 0xFFFFFF, 0.14},
        {"bgSidebarTint", 0xFAFAFC, 0.9, 0x18181C, 0.88},
        {"bgSurfaceElevated", 0xFFFFFF, 1, 0x26262A, 1},
        {"bgSidebarOpaque", 0xF2F2F5, 1, 0x18181B, 1},
        {"bgGlassFallback", 0xF7F7FA, 1, 0x222226, 1},
    };
    const auto& all = MirelColorTokens::all();
    ASSERT_EQ(std::size(table), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_STREQ(all[i].name, table[i].name);
        EXPECT_EQ(all[i].pair.light, MirelRGBA::hex(table[i].light, table[i].lightA)) << table[i].name;
        EXPECT_EQ(all[i].pair.dark, MirelRGBA::hex(table[i].dark, table[i].darkA)) << table[i].name;
    }
    EXPECT_EQ(MirelColorTokens::borderHairline.dark, (MirelRGBA{255, 255, 255, 0.1}));
    EXPECT_EQ(MirelColorTokens::borderHairline.light, (MirelRGBA{0, 0, 0, 0.08}));
}

TEST(DigitCellSpec, OneCellPerUserPerceivedCharacter) {
    struct Case {
        QString text;
        std::vector<DigitCell> expected;
    };
    const Case cases[] = {
        {"", {}},
        {"12:3a", {{"1", true}, {"2", true}, {":", false}, {"3", true}, {"a", false}}},
        {"e\u0301 9", {{"e\u0301", false}, {" ", false}, {"9", true}}},
        // digits of other scripts and a keycap are not the ten decimal digits
        {"\u0661\uFF15", {{"\u0661", false}, {"\uFF15", false}}},
        {"1\uFE0F\u20E3", {{"1\uFE0F\u20E3", false}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DigitCellSpec::cells(c.text), c.expected) << c.text.toStdString();
    }
}
