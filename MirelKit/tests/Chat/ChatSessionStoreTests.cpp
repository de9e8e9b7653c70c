#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Chat/ChatSessionStore.h"
#include "Logging/InMemoryLogSink.h"

using namespace mirel;

namespace {

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Ids u1, u2, ... for user lines and a1, a2, ... for assistant lines.
struct Fixture {
    std::shared_ptr<InMemoryLogSink> sink = std::make_shared<InMemoryLogSink>();
    std::shared_ptr<std::atomic<int>> users = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> assistants = std::make_shared<std::atomic<int>>(0);
    ChatSessionStore store{{},
                           sink,
                           [u = users] { return QStringLiteral("u%1").arg(++*u); },
                           [a = assistants] { return QStringLiteral("a%1").arg(++*a); }};

    ChatMessage line(const QString& id) const {
        for (const auto& m : store.messages()) {
            if (m.id == id) {
                return m;
            }
        }
        ADD_FAILURE() << "no line " << id.toStdString();
        return {};
    }
    // The "status_changed" statuses logged, in order.
    std::vector<QString> statuses() const {
        std::vector<QString> out;
        for (const auto& e : sink->events()) {
            if (e.event == "status_changed") {
                out.push_back(e.fields.at("status"));
            }
        }
        return out;
    }
};

LogEvent info(const QString& event, LogFields fields) {
    return LogEvent{QString(), "INFO", "chat.message", event, std::move(fields)};
}

} // namespace

TEST(ChatSessionStore, UserLineIsTrimmedAndLogged) {
    Fixture f;
    const QString id = f.store.beginUserMessage("  \thi\n", std::vector<ChatImageAttachment>{});
    EXPECT_EQ(id, "u1");
    const auto m = f.line(id);
    EXPECT_EQ(m, ChatMessage("u1", ChatRole::user, ChatMessageStatus::sending, "hi"));
    EXPECT_EQ(f.sink->events(),
              (std::vector<LogEvent>{info(
                  "send_requested", {{"id", "u1"}, {"role", "user"}, {"chars", "2"}, {"images", "0"}})}));
}

TEST(ChatSessionStore, UserLineCountsGraphemesAndKeepsAttachments) {
    Fixture f;
    std::vector<ChatImageAttachment> images{{"i1", "a.png", "/x/i1.png"}, {"i2", "b.png", "/x/i2.png"}};
    // A family emoji (seven code points) and an e with a combining accent.
    const QString id =
        f.store.beginUserMessage(QString::fromUtf8("👨‍👩‍👧‍👦e\u0301"), images);
    EXPECT_EQ(f.line(id).attachments, images);
    EXPECT_EQ(f.sink->events().back().fields.at("chars"), "2");
    EXPECT_EQ(f.sink->events().back().fields.at("images"), "2");
}

TEST(ChatSessionStore, UnknownIdsChangeNothingAndLogNothing) {
    Fixture f;
    f.store.beginUserMessage("x");
    const auto before = f.store.messages();
    const auto logged = f.sink->events().size();
    f.store.markUserSent("nope");
    f.store.markUserFailed("nope", "E");
    f.store.appendDelta("nope", "chunk");
    f.store.recordToolUpdate("nope", "bash", "running");
    f.store.finishAssistant("nope", ChatMessageStatus::done);
    f.store.attachApproval("nope", {"ap", "bash", "ls", ApprovalState::pending});
    f.store.setApprovalState("nope", ApprovalState::denied);
    EXPECT_FALSE(f.store.approvalCard("nope"));
    EXPECT_EQ(f.store.messages(), before);
    EXPECT_EQ(f.sink->events().size(), logged);
}

TEST(ChatSessionStore, SentAndFailedUserLines) {
    Fixture f;
    const QString a = f.store.beginUserMessage("one");
    const QString b = f.store.beginUserMessage("two");
    f.store.markUserSent(a);
    f.store.markUserFailed(b, "NETWORK_OFFLINE");
    EXPECT_EQ(f.line(a).status, ChatMessageStatus::sent);
    EXPECT_EQ(f.line(b).status, ChatMessageStatus::failed);
    EXPECT_EQ(f.line(b).errorText, "NETWORK_OFFLINE");
    auto events = f.sink->events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[2], info("status_changed", {{"id", "u1"}, {"status", "sent"}}));
    EXPECT_EQ(events[3], info("send_failed", {{"id", "u2"}, {"role", "user"}}));
    EXPECT_EQ(events[4], info("status_changed", {{"id", "u2"}, {"status", "failed"}}));
}

TEST(ChatSessionStore, AssistantLineStreamsAndFinishes) {
    Fixture f;
    const int64_t before = nowMs();
    const QString id = f.store.beginAssistantMessage(QString(""));
    EXPECT_EQ(id, "a1");
    auto m = f.line(id);
    EXPECT_EQ(m.senderName, QString("")); // an empty name stays an empty name
    EXPECT_EQ(m.status, ChatMessageStatus::streaming);
    ASSERT_TRUE(m.startedAtMs);
    EXPECT_GE(*m.startedAtMs, before);
    EXPECT_LE(*m.startedAtMs, nowMs());

    f.store.appendDelta(id, " Hel");
    f.store.appendDelta(id, "lo ");
    f.store.finishAssistant(id, ChatMessageStatus::done);
    m = f.line(id);
    EXPECT_EQ(m.text, " Hello "); // chunks are kept as they came
    EXPECT_EQ(m.status, ChatMessageStatus::done);
    EXPECT_TRUE(m.completedAtMs);
    EXPECT_EQ(f.statuses(), (std::vector<QString>{"streaming", "done"}));
}

TEST(ChatSessionStore, LateDeltaDoesNotReopenAFinishedReply) {
    for (auto final : {ChatMessageStatus::done, ChatMessageStatus::stopped, ChatMessageStatus::failed}) {
        SCOPED_TRACE(rawValue(final).toStdString());
        Fixture f;
        const QString id = f.store.beginAssistantMessage();
        f.store.appendDelta(id, "a");
        f.store.finishAssistant(id, final);
        const auto completed = f.line(id).completedAtMs;
        f.store.appendDelta(id, "b");
        EXPECT_EQ(f.line(id).status, final);
        EXPECT_EQ(f.line(id).text, "ab");
        EXPECT_EQ(f.line(id).completedAtMs, completed);
    }
    // A line that is not finished still becomes streaming.
    Fixture f;
    const QString user = f.store.beginUserMessage("q");
    f.store.markUserSent(user);
    f.store.appendDelta(user, "!");
    EXPECT_EQ(f.line(user).status, ChatMessageStatus::streaming);
}

TEST(ChatSessionStore, FinishingTwiceStampsAndLogsTwice) {
    Fixture f;
    const QString id = f.store.beginAssistantMessage();
    f.store.finishAssistant(id, ChatMessageStatus::done);
    const auto first = *f.line(id).completedAtMs;
    f.store.finishAssistant(id, ChatMessageStatus::stopped);
    EXPECT_GE(*f.line(id).completedAtMs, first);
    EXPECT_EQ(f.line(id).status, ChatMessageStatus::stopped);
    EXPECT_EQ(f.statuses(), (std::vector<QString>{"streaming", "done", "stopped"}));
}

TEST(ChatSessionStore, ToolStepsFollowTheUpdates) {
    struct Update {
        QString name, status;
    };
    struct Step {
        QString title;
        std::optional<QString> detail;
        ChatProgressStepStatus status;
        bool completed;
    };
    struct Case {
        const char* what;
        std::vector<Update> updates;
        std::vector<Step> steps;
        std::optional<QString> summary;
    };
    using S = ChatProgressStepStatus;
    const QString longStatus = QString(200, QChar('x'));
    const std::vector<Case> cases = {
        {"running then done closes one step",
         {{"bash", "running"}, {"bash", "done"}},
         {{"bash", QString("done"), S::done, true}},
         QString("bash · done")},
        {"a different tool closes the running one",
         {{"bash", "running"}, {"read_file", "running"}},
         {{"bash", QString("running"), S::done, true},
          {"read_file", QString("running"), S::inProgress, false}},
         QString("read_file · running")},
        {"Chinese completion inside a sentence",
         {{"bash", "running"}, {"bash", "命令已完成，退出码 0"}},
         {{"bash", QString("命令已完成，退出码 0"), S::done, true}},
         QString("bash · 命令已完成，退出码 0")},
        {"DONE in capitals completes a new step at once",
         {{" bash ", " DONE "}},
         {{"bash", QString("DONE"), S::done, true}},
         QString("bash · DONE")},
        {"a refused call ends its step as failed, not as done",
         {{"bash", "pending_approval"}, {"bash", "denied"}},
         {{"bash", QString("denied"), S::failed, true}},
         QString("bash · denied")},
        {"a call refused before it ran is one failed step",
         {{"bash", "denied"}, {"read_file", "running"}},
         {{"bash", QString("denied"), S::failed, true},
          {"read_file", QString("running"), S::inProgress, false}},
         QString("read_file · running")},
        {"a failed call ends its step as failed",
         {{"bash", "running"}, {"bash", " FAILED "}},
         {{"bash", QString("FAILED"), S::failed, true}},
         QString("bash · FAILED")},
        {"an empty status clears the detail",
         {{"bash", "running"}, {"bash", "  "}},
         {{"bash", std::nullopt, S::inProgress, false}},
         QString("bash")},
        {"a blank name changes nothing", {{" \n ", "running"}}, {}, std::nullopt},
        {"a long status is cut in the detail only",
         {{"bash", longStatus}},
         {{"bash", QString(120, QChar('x')), S::inProgress, false}},
         "bash · " + longStatus},
        {"after a done step the same tool starts a new step",
         {{"bash", "done"}, {"bash", "running"}},
         {{"bash", QString("done"), S::done, true}, {"bash", QString("running"), S::inProgress, false}},
         QString("bash · running")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const QString id = f.store.beginAssistantMessage();
        for (const auto& u : c.updates) {
            f.store.recordToolUpdate(id, u.name, u.status);
        }
        const auto m = f.line(id);
        EXPECT_EQ(m.toolSummary, c.summary);
        EXPECT_EQ(m.status, ChatMessageStatus::streaming); // tool updates never change the line's status
        if (c.steps.empty()) {
            EXPECT_FALSE(m.progressSteps);
            continue;
        }
        ASSERT_TRUE(m.progressSteps);
        ASSERT_EQ(m.progressSteps->size(), c.steps.size());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const auto& got = (*m.progressSteps)[i];
            EXPECT_EQ(got.title, c.steps[i].title);
            EXPECT_EQ(got.detail, c.steps[i].detail);
            EXPECT_EQ(got.status, c.steps[i].status);
            EXPECT_EQ(got.completedAtMs.has_value(), c.steps[i].completed);
            EXPECT_TRUE(got.startedAtMs);
            EXPECT_EQ(got.id.size(), 36);
        }
    }
}

TEST(ChatSessionStore, LongToolNamesAreCutAndOnlyTwelveStepsKept) {
    Fixture f;
    const QString id = f.store.beginAssistantMessage();
    f.store.recordToolUpdate(id, QString(100, QChar('n')), "running");
    EXPECT_EQ(f.line(id).progressSteps->front().title.size(), 80);
    for (int i = 0; i < 13; ++i) {
        f.store.recordToolUpdate(id, QStringLiteral("tool%1").arg(i), "running");
    }
    const auto steps = *f.line(id).progressSteps;
    ASSERT_EQ(steps.size(), 12u);
    EXPECT_EQ(steps.front().title, "tool1");
    EXPECT_EQ(steps.back().title, "tool12");
}

TEST(ChatSessionStore, FinishClosesRunningStepsByTheFinalStatus) {
    for (auto [final, closed] : {std::pair{ChatMessageStatus::stopped, ChatProgressStepStatus::done},
                                 std::pair{ChatMessageStatus::done, ChatProgressStepStatus::done},
                                 std::pair{ChatMessageStatus::failed, ChatProgressStepStatus::failed}}) {
        Fixture f;
        const QString id = f.store.beginAssistantMessage();
        f.store.recordToolUpdate(id, "bash", "running");
        auto m = f.line(id);
        ChatProgressStep pending{.id = "p",
                                 .title = "later",
                                 .detail = std::nullopt,
                                 .status = ChatProgressStepStatus::pending,
                                 .startedAtMs = std::nullopt,
                                 .completedAtMs = std::nullopt};
        m.progressSteps->push_back(pending);
        f.store.replaceMessages({m});
        f.store.finishAssistant(id, final);
        const auto steps = *f.line(id).progressSteps;
        EXPECT_EQ(steps[0].status, closed);
        EXPECT_EQ(steps[0].completedAtMs, f.line(id).completedAtMs);
        EXPECT_EQ(steps[1], pending);
    }
}

TEST(ChatSessionStore, StopStreamingOnlyStopsAStreamingAssistantAtTheEnd) {
    Fixture f;
    f.store.stopStreaming(); // empty list
    const QString a = f.store.beginAssistantMessage();
    const QString u = f.store.beginUserMessage("q");
    f.store.stopStreaming(); // the last line is a user line
    EXPECT_EQ(f.line(a).status, ChatMessageStatus::streaming);

    f.store.replaceMessages({f.line(u), f.line(a)});
    f.store.finishAssistant(a, ChatMessageStatus::done);
    f.store.stopStreaming(); // already done
    EXPECT_EQ(f.line(a).status, ChatMessageStatus::done);

    const QString b = f.store.beginAssistantMessage();
    f.store.stopStreaming();
    EXPECT_EQ(f.line(b).status, ChatMessageStatus::stopped);
    EXPECT_FALSE(f.line(b).completedAtMs);
    EXPECT_EQ(f.statuses().back(), "stopped");
}

TEST(ChatSessionStore, ApprovalCardsAttachReplaceAndChangeState) {
    Fixture f;
    const QString plain = f.store.beginAssistantMessage();
    f.store.setApprovalState(plain, ApprovalState::approved);
    EXPECT_FALSE(f.store.approvalCard(plain));

    const QString id = f.store.beginAssistantMessage();
    f.store.attachApproval(id, {"ap1", "bash", "ls", ApprovalState::pending});
    f.store.attachApproval(id, {"ap2", "write_file", "a.txt", ApprovalState::pending});
    f.store.setApprovalState(id, ApprovalState::alwaysAllowed);
    EXPECT_EQ(f.store.approvalCard(id),
              (ApprovalCard{"ap2", "write_file", "a.txt", ApprovalState::alwaysAllowed}));
    EXPECT_EQ(f.line(id).status, ChatMessageStatus::streaming);
}

TEST(ChatSessionStore, DuplicateIdsTouchOnlyTheFirstLine) {
    Fixture f;
    ChatMessage one("d", ChatRole::assistant, ChatMessageStatus::streaming, "");
    ChatMessage two("d", ChatRole::assistant, ChatMessageStatus::streaming, "");
    f.store.replaceMessages({one, two});
    f.store.appendDelta("d", "x");
    f.store.stopStreaming(); // the last line is the second "d"
    const auto list = f.store.messages();
    EXPECT_EQ(list[0].text, "x");
    EXPECT_EQ(list[0].status, ChatMessageStatus::streaming);
    EXPECT_EQ(list[1].text, "");
    EXPECT_EQ(list[1].status, ChatMessageStatus::stopped);
}

// A conversation switched out while its turn runs: the lines the turn still
// writes into are held aside and take its changes; switched back in, the
// held copies replace the stale ones; let go, they are gone.
TEST(ChatSessionStore, SwitchingHoldsTheLinesOfARunningTurnAside) {
    Fixture f;
    const QString u = f.store.beginUserMessage("q");
    const QString done = f.store.beginAssistantMessage();
    f.store.finishAssistant(done, ChatMessageStatus::done);
    const QString open = f.store.beginAssistantMessage();
    f.store.appendDelta(open, "first ");
    const std::vector<ChatMessage> outgoing = f.store.messages();
    const ChatMessage other("o1", ChatRole::user, ChatMessageStatus::sent, "elsewhere");

    EXPECT_EQ(f.store.switchMessages({other}, QStringLiteral("A")), std::vector<QString>{open});
    EXPECT_EQ(f.store.messages(), std::vector<ChatMessage>{other});
    EXPECT_TRUE(f.store.isHeld(open));
    EXPECT_FALSE(f.store.isHeld(done));
    EXPECT_FALSE(f.store.message(u)); // a question with its reply is not held
    f.store.appendDelta(open, "second");
    f.store.attachApproval(open, {"ap1", "bash", "ls", ApprovalState::pending});
    f.store.finishAssistant(open, ChatMessageStatus::done);
    const std::vector<ChatSessionStore::HeldLine> held = f.store.heldLines();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].holdAs, "A");
    EXPECT_EQ(held[0].message.text, "first second");
    EXPECT_EQ(held[0].message.status, ChatMessageStatus::done);
    EXPECT_EQ(held[0].message, *f.store.message(open));
    EXPECT_EQ(f.store.approvalCard(open)->id, "ap1");
    f.store.stopStreaming(); // the shown list only
    EXPECT_EQ(f.store.messages(), std::vector<ChatMessage>{other});

    // Back in (nothing running in the other conversation), the stale copy
    // gives way to the held line, which is no longer held.
    EXPECT_TRUE(f.store.switchMessages(outgoing).empty());
    EXPECT_TRUE(f.store.heldLines().empty());
    EXPECT_EQ(f.store.messages().back(), held[0].message);
    EXPECT_EQ(f.store.messages().size(), outgoing.size());

    // A question whose reply is not open yet is held, and its reply opens
    // beside it; one shown opens in the shown list.
    const QString question = f.store.beginUserMessage("again");
    EXPECT_EQ(f.store.switchMessages({}, QStringLiteral("A")), std::vector<QString>{question});
    const QString late = f.store.beginAssistantMessage(std::nullopt, question);
    EXPECT_TRUE(f.store.isHeld(late));
    EXPECT_EQ(f.store.heldLines().back().holdAs, "A");
    EXPECT_TRUE(f.store.messages().empty());
    const QString shown = f.store.beginUserMessage("here");
    EXPECT_FALSE(f.store.isHeld(f.store.beginAssistantMessage(std::nullopt, shown)));
    EXPECT_EQ(f.store.messages().size(), 2u);

    // Let go, a held line is out of reach; without a name nothing is held.
    f.store.releaseHeld(late);
    f.store.releaseHeld("none");
    EXPECT_FALSE(f.store.message(late));
    EXPECT_TRUE(f.store.isHeld(question));
    EXPECT_TRUE(f.store.switchMessages({}).empty());
    EXPECT_FALSE(f.store.message(shown));
}

TEST(ChatSessionStore, ScriptedRepliesStreamStopAndFail) {
    struct Case {
        const char* what;
        QString text;
        ScriptedReplyGenerator generator;
        QString replyText;
        ChatMessageStatus replyStatus;
        std::vector<QString> statuses; // logged after the user line's "sent"
    };
    const std::vector<Case> cases = {
        {"three chunks",
         "hi",
         {{"a", "b", "c"}, std::nullopt},
         "abc",
         ChatMessageStatus::done,
         {"streaming", "streaming", "streaming", "streaming", "done"}},
        {"stop after two",
         "hi",
         {{"a", "b", "c"}, 2},
         "ab",
         ChatMessageStatus::stopped,
         {"streaming", "streaming", "stopped"}},
        {"limit zero stops after the first chunk",
         "hi",
         {{"a", "b"}, 0},
         "a",
         ChatMessageStatus::stopped,
         {"streaming", "stopped"}},
        {"negative limit", "hi", {{"a", "b"}, -4}, "a", ChatMessageStatus::stopped, {"streaming", "stopped"}},
        {"no chunks", "hi", {{}, std::nullopt}, "", ChatMessageStatus::done, {"streaming", "done"}},
        {"fail command", "/fail", {{"a"}, std::nullopt}, "", ChatMessageStatus::failed, {"failed"}},
        {"fail command with blanks",
         "  /fail \n",
         {{"a"}, std::nullopt},
         "",
         ChatMessageStatus::failed,
         {"failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.store.submit(c.text, c.generator);
        const auto list = f.store.messages();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0], ChatMessage("u1", ChatRole::user, ChatMessageStatus::sent,
                                       c.text == "hi" ? QString("hi") : QString("/fail")));
        EXPECT_EQ(list[1], ChatMessage("a1", ChatRole::assistant, c.replyStatus, c.replyText));
        auto expected = std::vector<QString>{"sent"};
        expected.insert(expected.end(), c.statuses.begin(), c.statuses.end());
        EXPECT_EQ(f.statuses(), expected);
        EXPECT_EQ(
            f.sink->events().front(),
            info("send_requested", {{"id", "u1"}, {"role", "user"}, {"chars", c.text == "hi" ? "2" : "5"}}));
    }
}

TEST(ChatSessionStore, RetriesReplayOnlyFailedLines) {
    Fixture f;
    const ScriptedReplyGenerator gen{{"ok"}, std::nullopt};
    f.store.submit("/fail", gen);
    f.store.retryLastFailure(gen);
    auto list = f.store.messages();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], ChatMessage("a2", ChatRole::assistant, ChatMessageStatus::done, "ok"));
    f.store.retryLastFailure(gen); // the last line is done now
    EXPECT_EQ(f.store.messages().size(), 2u);

    // A failed assistant line is not a failed user line.
    f.store.submit("/fail", gen);
    f.store.retryFailedUser("a3", gen);
    EXPECT_EQ(f.store.messages().size(), 4u);

    const QString u = f.store.beginUserMessage("again");
    f.store.markUserFailed(u, "NETWORK_OFFLINE");
    f.store.retryFailedUser(u, gen);
    list = f.store.messages();
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[4], ChatMessage("u4", ChatRole::user, ChatMessageStatus::sent, "again"));
    EXPECT_EQ(list[5].text, "ok");
    f.store.retryFailedUser("unknown", gen);
    EXPECT_EQ(f.store.messages().size(), 6u);
}

TEST(ChatSessionStore, HugeTextsAreHandled) {
    Fixture f;
    const QString big(2'000'000, QChar('z'));
    const QString id = f.store.beginUserMessage(big);
    EXPECT_EQ(f.line(id).text.size(), big.size());
    const QString a = f.store.beginAssistantMessage();
    f.store.recordToolUpdate(a, big, big);
    EXPECT_EQ(f.line(a).progressSteps->front().title.size(), 80);
    EXPECT_EQ(f.line(a).progressSteps->front().detail->size(), 120);
}

// Many threads drive their own lines while readers copy the list; run it
// under ThreadSanitizer as well.
TEST(ChatSessionStore, ConcurrentTurnsAndReadersStayConsistent) {
    Fixture f;
    constexpr int kThreads = 8;
    constexpr int kChunks = 200;
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                for (const auto& m : f.store.messages()) {
                    // A copy is never half changed: an assistant line's text
                    // only ever holds whole "x" chunks.
                    if (m.role == ChatRole::assistant) {
                        EXPECT_EQ(m.text.count('x'), m.text.size());
                    }
                }
            }
        });
    }
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            const QString u = f.store.beginUserMessage(QStringLiteral("turn %1").arg(t));
            f.store.markUserSent(u);
            const QString a = f.store.beginAssistantMessage(QStringLiteral("bot%1").arg(t));
            for (int i = 0; i < kChunks; ++i) {
                f.store.appendDelta(a, "x");
                if (i % 50 == 0) {
                    f.store.recordToolUpdate(a, QStringLiteral("tool%1").arg(i), "running");
                    f.store.attachApproval(
                        a, {QStringLiteral("ap%1").arg(i), "bash", "ls", ApprovalState::pending});
                    f.store.setApprovalState(a, ApprovalState::approved);
                    (void)f.store.approvalCard(a);
                }
            }
            f.store.finishAssistant(a, ChatMessageStatus::done);
            f.store.stopStreaming();
        });
    }
    for (auto& w : writers) {
        w.join();
    }
    stop = true;
    for (auto& r : readers) {
        r.join();
    }
    const auto list = f.store.messages();
    ASSERT_EQ(list.size(), 2u * kThreads);
    for (const auto& m : list) {
        if (m.role == ChatRole::assistant) {
            EXPECT_EQ(m.text.size(), kChunks);
            EXPECT_EQ(m.status, ChatMessageStatus::done);
            EXPECT_EQ(m.progressSteps->size(), 4u);
        } else {
            EXPECT_EQ(m.status, ChatMessageStatus::sent);
        }
    }
}
