#include <gtest/gtest.h>

#include "Layout/BotDraftValidator.h"

using namespace mirel;
using E = BotDraftValidationError::Kind;

TEST(BotDraftValidator, PaletteHoldsTwelveColoursInOrder) {
    const QStringList expected{"#8E8E93", "#22C98A", "#34C759", "#14B8A6", "#0EA5E9", "#007AFF",
                               "#5856D6", "#8B5CF6", "#EC4899", "#FF3B30", "#FF9F0A", "#EAB308"};
    EXPECT_EQ(BotDraftValidator::allowedColorHexes(), expected);
    EXPECT_EQ(BotDraftValidator::maxNameLength, 40);
}

TEST(BotDraftValidator, SingleDraftIsCleanedUp) {
    const BotDraftInput in{
        "  写作助手\n", BotDraftKind::single, {" a", "", "b", "a", "A", "\tb "}, {"m1", "m2"},
        " proj ",       " #22c98a\n"};
    const ValidatedBotDraft out = BotDraftValidator::validate(in);
    EXPECT_EQ(out,
              (ValidatedBotDraft{"写作助手", BotDraftKind::single, {"a", "b", "A"}, {}, "proj", "#22C98A"}));
}

TEST(BotDraftValidator, GroupDraftKeepsItsCleanedMembers) {
    const BotDraftInput in{"Team", BotDraftKind::group, {}, {" b1", "b2", "b1", " "}, "", "#8e8e93"};
    const ValidatedBotDraft out = BotDraftValidator::validate(in);
    EXPECT_EQ(out.memberIDs, (QStringList{"b1", "b2"}));
    EXPECT_EQ(out.workspace, "");
    EXPECT_EQ(out.iconColorHex, "#8E8E93");
}

TEST(BotDraftValidator, NameLimitCountsUserPerceivedCharacters) {
    QString forty;
    for (int i = 0; i < 40; ++i) {
        forty += QStringLiteral("👍🏽");
    }
    BotDraftInput in{forty, BotDraftKind::single, {}, {}, "", "#007AFF"};
    EXPECT_EQ(BotDraftValidator::validate(in).name, forty);
    in.name = QStringLiteral(" ") + forty + QStringLiteral("e\u0301 ");
    try {
        BotDraftValidator::validate(in);
        FAIL() << "41 characters accepted";
    } catch (const BotDraftValidationError& e) {
        EXPECT_EQ(e.kind(), E::nameTooLong);
        EXPECT_EQ(e.max(), 40);
    }
}

TEST(BotDraftValidator, ReportsOnlyTheFirstFailureInTheFixedOrder) {
    const QString longName(41, QLatin1Char('x'));
    struct Case {
        const char* name;
        BotDraftInput input;
        E kind;
        QString message;
    };
    const Case cases[] = {
        {"blank name beats everything",
         {" \n\u3000", BotDraftKind::group, {}, {}, "", "red"},
         E::emptyName,
         "名称不能为空"},
        {"long name beats members and colour",
         {longName, BotDraftKind::group, {}, {"a"}, "", "red"},
         E::nameTooLong,
         "名称不能超过 40 个字符"},
        {"members counted after cleaning",
         {"g", BotDraftKind::group, {}, {"a", " a ", ""}, "", "red"},
         E::groupRequiresAtLeastTwoMembers,
         "建群至少选择 2 个成员 Bot"},
        {"colour off the palette",
         {"s", BotDraftKind::single, {}, {}, "", "#123456"},
         E::invalidColorHex,
         "请选择白名单内的图标颜色"},
        {"colour without its number sign",
         {"s", BotDraftKind::single, {}, {}, "", "8E8E93"},
         E::invalidColorHex,
         "请选择白名单内的图标颜色"},
        {"group colour checked too",
         {"g", BotDraftKind::group, {}, {"a", "b"}, "", ""},
         E::invalidColorHex,
         "请选择白名单内的图标颜色"},
    };
    for (const Case& c : cases) {
        try {
            BotDraftValidator::validate(c.input);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const BotDraftValidationError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name;
            EXPECT_EQ(e.message(), c.message) << c.name;
            EXPECT_STREQ(e.what(), c.message.toUtf8().constData()) << c.name;
        }
    }
}

TEST(BotDraftValidator, KindRawValues) {
    EXPECT_EQ(rawValue(BotDraftKind::group), "group");
    EXPECT_EQ(fromRawValue<BotDraftKind>("single"), BotDraftKind::single);
    EXPECT_EQ(fromRawValue<BotDraftKind>("Group"), std::nullopt);
}
