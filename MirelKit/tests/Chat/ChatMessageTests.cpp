#include <gtest/gtest.h>

#include "Chat/ChatMessage.h"
#include "Protocol/JsonReader.h"

using namespace mirel;
using nlohmann::json;

TEST(ChatMessageModel, EnumerationsConvertExactlyAndCaseSensitively) {
    struct Case {
        QString text;
        bool isRole, isMessageStatus, isStepStatus, isApprovalState;
    };
    const std::vector<Case> cases = {
        {"pass", true, false, false, false},          {"Pass", false, false, false, false},
        {"system", false, false, false, false},       {"assistant", true, false, false, false},
        {"Assistant", false, false, false, false},    {"streaming", false, true, false, false},
        {"done", false, true, true, false},           {"failed", false, true, true, false},
        {"in_progress", false, false, true, false},   {"inProgress", false, false, false, false},
        {"alwaysAllowed", false, false, false, true}, {"always", false, false, false, false},
        {"pending", false, false, true, true},        {"", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(fromRawValue<ChatRole>(c.text).has_value(), c.isRole);
        EXPECT_EQ(fromRawValue<ChatMessageStatus>(c.text).has_value(), c.isMessageStatus);
        EXPECT_EQ(fromRawValue<ChatProgressStepStatus>(c.text).has_value(), c.isStepStatus);
        EXPECT_EQ(fromRawValue<ApprovalState>(c.text).has_value(), c.isApprovalState);
    }
    EXPECT_EQ(fromRawValue<ChatRole>("pass"), ChatRole::pass);
    EXPECT_EQ(fromRawValue<ChatProgressStepStatus>("in_progress"), ChatProgressStepStatus::inProgress);
    EXPECT_EQ(rawValue(ChatProgressStepStatus::inProgress), "in_progress");
}

TEST(ChatMessageModel, EveryCaseRoundTripsThroughItsRawText) {
    for (auto c : allCases<ChatRole>()) {
        EXPECT_EQ(fromRawValue<ChatRole>(rawValue(c)), c);
    }
    for (auto c : allCases<ChatMessageStatus>()) {
        EXPECT_EQ(fromRawValue<ChatMessageStatus>(rawValue(c)), c);
    }
    for (auto c : allCases<ChatProgressStepStatus>()) {
        EXPECT_EQ(fromRawValue<ChatProgressStepStatus>(rawValue(c)), c);
    }
    for (auto c : allCases<ApprovalState>()) {
        EXPECT_EQ(fromRawValue<ApprovalState>(rawValue(c)), c);
    }
}

TEST(ChatMessageModel, StepWithoutOptionalsEncodesToThreeKeysAndBack) {
    ChatProgressStep step{.id = "s1",
                          .title = "bash",
                          .detail = std::nullopt,
                          .status = ChatProgressStepStatus::inProgress,
                          .startedAtMs = std::nullopt,
                          .completedAtMs = std::nullopt};
    json j = step;
    EXPECT_EQ(j, json::parse(R"({"id":"s1","title":"bash","status":"in_progress"})"));
    EXPECT_EQ(j.get<ChatProgressStep>(), step);
}

TEST(ChatMessageModel, FullStepRoundTripsAndNullReadsAsAbsent) {
    ChatProgressStep step{.id = "s1",
                          .title = "bash",
                          .detail = QString("running"),
                          .status = ChatProgressStepStatus::done,
                          .startedAtMs = 1700000000000,
                          .completedAtMs = 9007199254740993LL};
    json j = step;
    EXPECT_EQ(j["completedAtMs"].get<int64_t>(), 9007199254740993LL);
    EXPECT_EQ(j.get<ChatProgressStep>(), step);

    auto withNulls =
        json::parse(R"({"id":"s","title":"t","status":"done","detail":null,"startedAtMs":null,"x":1})");
    auto read = withNulls.get<ChatProgressStep>();
    EXPECT_FALSE(read.detail.has_value());
    EXPECT_FALSE(read.startedAtMs.has_value());
}

TEST(ChatMessageModel, MalformedRecordsDoNotDecode) {
    const std::vector<const char*> steps = {
        R"({"id":"s","title":"t","status":"running"})",
        R"({"id":"s","title":"t","status":"inProgress"})",
        R"({"id":"s","status":"done"})",
        R"({"id":1,"title":"t","status":"done"})",
        R"({"id":"s","title":"t","status":"done","startedAtMs":"5"})",
        R"({"id":"s","title":"t","status":"done","startedAtMs":1.5})",
        R"(["id"])",
    };
    for (const char* text : steps) {
        SCOPED_TRACE(text);
        EXPECT_THROW(json::parse(text).get<ChatProgressStep>(), JsonReadError);
    }
    const std::vector<const char*> attachments = {
        R"({"id":"a","fileName":"x.png"})",
        R"({"id":"a","fileName":null,"path":"/p"})",
        R"({"id":"a","fileName":"x.png","path":7})",
    };
    for (const char* text : attachments) {
        SCOPED_TRACE(text);
        EXPECT_THROW(json::parse(text).get<ChatImageAttachment>(), JsonReadError);
    }
}

TEST(ChatMessageModel, AttachmentRoundTrips) {
    ChatImageAttachment a{.id = "A-1", .fileName = "猫.png", .path = "/home/u/.mirel/chat-images/A-1.png"};
    json j = a;
    EXPECT_EQ(j,
              json::parse(R"({"id":"A-1","fileName":"猫.png","path":"/home/u/.mirel/chat-images/A-1.png"})"));
    EXPECT_EQ(j.get<ChatImageAttachment>(), a);
}

TEST(ChatMessageModel, EqualityLooksIntoCardsAndStepOrder) {
    ChatMessage base("m1", ChatRole::assistant, ChatMessageStatus::streaming, "hi");
    EXPECT_FALSE(base.senderName || base.senderRole || base.toolSummary || base.approval || base.errorText ||
                 base.startedAtMs || base.completedAtMs || base.progressSteps || base.attachments);

    ChatMessage a = base, b = base;
    a.approval = ApprovalCard{"ap", "bash", "ls", ApprovalState::pending};
    b.approval = ApprovalCard{"ap", "bash", "ls", ApprovalState::denied};
    EXPECT_NE(a, b);
    b.approval->state = ApprovalState::pending;
    EXPECT_EQ(a, b);

    ChatProgressStep s1{.id = "1",
                        .title = "a",
                        .detail = std::nullopt,
                        .status = ChatProgressStepStatus::done,
                        .startedAtMs = std::nullopt,
                        .completedAtMs = std::nullopt};
    ChatProgressStep s2 = s1;
    s2.id = "2";
    a.progressSteps = std::vector{s1, s2};
    b.progressSteps = std::vector{s2, s1};
    EXPECT_NE(a, b);

    ChatMessage copy = a;
    copy.progressSteps->front().title = "changed";
    EXPECT_EQ(a.progressSteps->front().title, "a"); // value semantics
}
