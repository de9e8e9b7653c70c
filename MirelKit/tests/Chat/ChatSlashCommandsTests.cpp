#include <gtest/gtest.h>

#include "Chat/ChatSlashCommands.h"

using namespace mirel;
using namespace mirel::ChatSlashCommands;

namespace {
std::vector<QString> triggers(const std::vector<SlashCommandItem>& items) {
    std::vector<QString> out;
    for (const auto& i : items) {
        out.push_back(i.trigger);
    }
    return out;
}
std::vector<QString> ids(const std::vector<MentionCandidate>& items) {
    std::vector<QString> out;
    for (const auto& i : items) {
        out.push_back(i.id);
    }
    return out;
}
} // namespace

TEST(ChatSlashCommands, CatalogIsFixed) {
    const auto& c = catalog();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0], (SlashCommandItem{SlashCommandKind::clear, "/clear", "清空当前会话上下文"}));
    EXPECT_EQ(c[1], (SlashCommandItem{SlashCommandKind::compact, "/compact", "压缩会话记忆"}));
    EXPECT_EQ(c[2], (SlashCommandItem{SlashCommandKind::newGroup, "/new-group", "新建多 Bot 群聊"}));
    EXPECT_EQ(c[3], (SlashCommandItem{SlashCommandKind::fail, "/fail", "模拟失败（调试）"}));
    EXPECT_EQ(c[2].id(), "new-group");
    EXPECT_EQ(fromRawValue<SlashCommandKind>("new-group"), SlashCommandKind::newGroup);
    EXPECT_EQ(fromRawValue<SlashCommandKind>("newGroup"), std::nullopt);
}

TEST(ChatSlashCommands, MatchingCommands) {
    const std::vector<std::pair<QString, std::vector<QString>>> cases = {
        {"/", {"/clear", "/compact", "/new-group", "/fail"}},
        {"/c", {"/clear", "/compact"}},
        {"  /new", {"/new-group"}},
        {"/clear\n", {"/clear"}},
        {"/C", {}},
        {"/clear x", {}},
        {"/clear\tx", {}},
        {"clear", {}},
        {"", {}},
        {"/clearer", {}},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(triggers(matchingCommands(input)), expected) << input.toStdString();
    }
}

TEST(ChatSlashCommands, ParseLeadingCommand) {
    const std::vector<std::pair<QString, std::optional<SlashCommandKind>>> cases = {
        {"  /compact  please", SlashCommandKind::compact},
        {"/new-group", SlashCommandKind::newGroup},
        {"/clear now", SlashCommandKind::clear},
        {"/fail\u3000x", SlashCommandKind::fail}, // ideographic space separates words too
        {"\n/clear\n", SlashCommandKind::clear},
        {"/Clear", std::nullopt},
        {"/clearall", std::nullopt},
        {"    ", std::nullopt},
        {"", std::nullopt},
        {"hello /clear", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(parseLeadingCommand(input), expected) << input.toStdString();
    }
}

TEST(ChatSlashCommands, ActiveMentionQuery) {
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {"hi @Al", QString("Al")},
        {"hi @", QString("")},
        {"hi @Al x", std::nullopt},
        {"mail@Al", std::nullopt},
        {"@Al", QString("Al")},
        {"hi @Al\n", std::nullopt},
        {"hi\n@小明", QString("小明")},
        {"@a @b", QString("b")},
        {"@a x@b", std::nullopt}, // only the last "@" is looked at
        {"no mention", std::nullopt},
        {"", std::nullopt},
        // Earlier lines do not matter; a mark joined to the "@" makes it no
        // mention start, and an "@" before a line feed none either.
        {"one @x\ntwo\r\n@Bo", QString("Bo")},
        {"\n@Al", QString("Al")},
        {"@a\nx @\u0301b", std::nullopt},
        {"a @x\nb", std::nullopt},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(activeMentionQuery(input), expected) << input.toStdString();
    }
}

TEST(ChatSlashCommands, MatchingMentions) {
    const std::vector<MentionCandidate> candidates = {{"b1", "Alice"}, {"b2", "alan"}, {"b3", "Bob"}};
    EXPECT_EQ(ids(matchingMentions("hey @AL", candidates)), (std::vector<QString>{"b1", "b2"}));
    EXPECT_EQ(ids(matchingMentions("hey @al ", candidates)), std::vector<QString>{});
    EXPECT_EQ(ids(matchingMentions("hey @", candidates)), (std::vector<QString>{"b1", "b2", "b3"}));
    EXPECT_EQ(ids(matchingMentions("hey @z", candidates)), std::vector<QString>{});
    EXPECT_EQ(ids(matchingMentions("hey", candidates)), std::vector<QString>{});
    // "e" is not a prefix of "é" written as e plus a combining accent.
    const std::vector<MentionCandidate> accented = {{"c1", QString::fromUtf8("e\u0301mile")}, {"c2", "emma"}};
    EXPECT_EQ(ids(matchingMentions("@e", accented)), std::vector<QString>{"c2"});
}

TEST(ChatSlashCommands, ExtractMentionedIDs) {
    const std::vector<MentionCandidate> candidates = {{"b1", "Ada"}, {"b2", "Ada Lovelace"}, {"b3", "Bo"}};
    const std::vector<std::pair<QString, std::vector<QString>>> cases = {
        {"ask @Ada Lovelace and @ada", {"b2", "b1"}},
        {"x@Ada", {}},
        {"@bo @Bo @BO", {"b3"}},
        {"@Bob", {"b3"}}, // a prefix of the rest is enough
        {"@ @Ada", {"b1"}},
        {"@@Ada", {}},
        {"", {}},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(extractMentionedIDs(input, candidates), expected) << input.toStdString();
    }
    // Ties go to the first candidate; a nameless candidate never matches.
    const std::vector<MentionCandidate> ties = {{"t0", ""}, {"t1", "Kai"}, {"t2", "kai"}};
    EXPECT_EQ(extractMentionedIDs("@KAI and @", ties), std::vector<QString>{"t1"});
}

TEST(ChatSlashCommands, HugeTextIsScannedWithoutTrouble) {
    QString text;
    for (int i = 0; i < 20000; ++i) {
        text += QStringLiteral("@Ada word ");
    }
    EXPECT_EQ(extractMentionedIDs(text, {{"b1", "Ada"}}), std::vector<QString>{"b1"});
    EXPECT_EQ(activeMentionQuery(text), std::nullopt);
}
