#include <gtest/gtest.h>

#include "Chat/GroupChatRouter.h"

using namespace mirel;

namespace {
const std::vector<GroupBotMember> kMembers = {
    {"a", "Ana", "Ana", false, true},
    {"b", "bo", "Bo", true, true},
    {"c", "cy", "Cy", false, false},
    {"d", "dee", "Dee", false, true},
};
} // namespace

TEST(GroupChatRouter, RoutingTable) {
    struct Case {
        QString message;
        int cap;
        GroupRoutingDecision expected;
    };
    const std::vector<Case> cases = {
        {"hello", 3, {{"b"}, {}, true, 0}},
        {"@ana and @BO", 3, {{"a", "b"}, {"Ana", "bo"}, false, 0}},
        {"@cy please", 3, {{"b"}, {}, true, 0}},
        {"@all", 2, {{"a", "b"}, {"all"}, false, 1}},
        {"@ALL and @cy", 5, {{"a", "b", "d"}, {"all"}, false, 0}},
        {"@dee @ana @dee", 3, {{"d", "a"}, {"dee", "Ana"}, false, 0}},
        {"ask `@ana` and @bo", 3, {{"b"}, {"bo"}, false, 0}},
        {"x@ana", 3, {{"b"}, {}, true, 0}},
        {"@ana-x", 3, {{"b"}, {}, true, 0}},
        {"@ana", 0, {{}, {"Ana"}, false, 1}},
        {"@ana @dee", -3, {{}, {"Ana", "dee"}, false, 2}},
        {"@bo ``` @ana", 3, {{"b"}, {"bo"}, false, 0}},
        {"```@ana``` @dee", 3, {{"d"}, {"dee"}, false, 0}},
        {"`unclosed @ana", 3, {{"a"}, {"Ana"}, false, 0}},
        {"hi\n@dee,", 3, {{"d"}, {"dee"}, false, 0}},
        {"@ @", 3, {{"b"}, {}, true, 0}},
        {"@all", -1, {{}, {"all"}, false, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GroupChatRouter::route(c.message, kMembers, c.cap), c.expected) << c.message.toStdString();
    }
}

TEST(GroupChatRouter, FallbacksAndOddGroups) {
    const std::vector<GroupBotMember> disabled = {{"x", "x", "X", true, false}};
    EXPECT_EQ(GroupChatRouter::route("hi", disabled, 3), (GroupRoutingDecision{{}, {}, true, 0}));
    EXPECT_EQ(GroupChatRouter::route("@all", disabled, 3), (GroupRoutingDecision{{}, {}, true, 0}));
    EXPECT_EQ(GroupChatRouter::route("hi", {}, 3), (GroupRoutingDecision{{}, {}, true, 0}));

    const std::vector<GroupBotMember> noDefault = {{"p", "p", "P", false, false},
                                                   {"q", "q", "Q", false, true}};
    EXPECT_EQ(GroupChatRouter::route("hi", noDefault, 0), (GroupRoutingDecision{{"q"}, {}, true, 0}));

    // Handles equal when lower-cased: the first member owns the handle.
    const std::vector<GroupBotMember> dup = {{"m1", "Max", "Max", false, true},
                                             {"m2", "max", "max", false, true}};
    EXPECT_EQ(GroupChatRouter::route("@MAX", dup, 3), (GroupRoutingDecision{{"m1"}, {"Max"}, false, 0}));
    // The same bot listed twice is chosen once by @all.
    const std::vector<GroupBotMember> twice = {{"z", "z1", "Z", false, true}, {"z", "z2", "Z", false, true}};
    EXPECT_EQ(GroupChatRouter::route("@all", twice, 3), (GroupRoutingDecision{{"z"}, {"all"}, false, 0}));
    EXPECT_EQ(GroupChatRouter::route("@z1 @z2", twice, 3), (GroupRoutingDecision{{"z"}, {"z1"}, false, 0}));
}

TEST(GroupChatRouter, ExtractHandles) {
    EXPECT_EQ(GroupChatRouter::extractHandles("@Ana @小明_2 @ana"),
              (std::vector<QString>{"ana", "小明_2", "ana"}));
    EXPECT_EQ(GroupChatRouter::extractHandles("a\u2028@x"), std::vector<QString>{"x"});
    EXPECT_EQ(GroupChatRouter::extractHandles("```\n@x\n```"), std::vector<QString>{});
}
