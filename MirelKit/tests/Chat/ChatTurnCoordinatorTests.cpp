#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "Chat/ChatTurnCoordinator.h"
#include "Chat/OfflineChatEngineTransport.h"
#include "Logging/InMemoryLogSink.h"
#include "Protocol/MirelErrorCode.h"
#include "Wait.h"

using namespace mirel;
using namespace std::chrono_literals;

namespace {

// A transport whose turns the test feeds by hand: each sendTurn hands out
// the next prepared stream (or throws the prepared failure).
class HandFedTransport final : public ChatEngineTransport {
public:
    bool isOnline() const override { return true; }
    ChatTurnHandle sendTurn(const QString& text) override {
        std::lock_guard g(m_);
        sent_.push_back(text);
        if (failure_) {
            auto f = failure_;
            failure_ = nullptr;
            std::rethrow_exception(f);
        }
        auto stream = std::make_shared<ChatTurnEventStream>();
        const QString id = QStringLiteral("turn-%1").arg(streams_.size() + 1);
        streams_.push_back(stream);
        cv_.notify_all();
        return ChatTurnHandle(id, stream);
    }
    void abort(const QString& turnId) override {
        std::lock_guard g(m_);
        aborted_.push_back(turnId);
        if (abortFails_) {
            throw MirelError(MirelErrorCode::runtimeCrashed);
        }
    }

    void failNext(std::exception_ptr e) {
        std::lock_guard g(m_);
        failure_ = e;
    }
    void abortFails() {
        std::lock_guard g(m_);
        abortFails_ = true;
    }
    // The stream of the n-th turn (from 1), once it was started.
    std::shared_ptr<ChatTurnEventStream> turn(size_t n) {
        std::unique_lock g(m_);
        cv_.wait_for(g, 20s, [&] { return streams_.size() >= n; });
        return streams_.size() >= n ? streams_[n - 1] : nullptr;
    }
    std::vector<QString> aborted() {
        std::lock_guard g(m_);
        return aborted_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<QString> sent_;
    std::vector<std::shared_ptr<ChatTurnEventStream>> streams_;
    std::vector<QString> aborted_;
    std::exception_ptr failure_;
    bool abortFails_ = false;
};

struct Fixture {
    std::shared_ptr<InMemoryLogSink> sink = std::make_shared<InMemoryLogSink>();
    std::shared_ptr<InMemoryLogSink> storeSink = std::make_shared<InMemoryLogSink>();
    int nextId = 0;
    std::shared_ptr<ChatSessionStore> store = std::make_shared<ChatSessionStore>(
        std::vector<ChatMessage>{}, storeSink, [this] { return QStringLiteral("u%1").arg(++nextId); },
        [this] { return QStringLiteral("a%1").arg(++nextId); });
    std::shared_ptr<HandFedTransport> transport = std::make_shared<HandFedTransport>();
    std::shared_ptr<ApprovalDecisionWaiter> approvals = std::make_shared<ApprovalDecisionWaiter>();
    std::shared_ptr<ChatTurnCoordinator> coordinator;
    std::atomic<int> transcriptChanges{0};
    std::atomic<int> streamUpdates{0};

    explicit Fixture(std::shared_ptr<ChatEngineTransport> t = nullptr) {
        coordinator = std::make_shared<ChatTurnCoordinator>(
            store, t ? t : std::static_pointer_cast<ChatEngineTransport>(transport), sink, approvals);
        coordinator->setOnTranscriptChange([this] { ++transcriptChanges; });
        coordinator->setOnStreamUpdate([this] { ++streamUpdates; });
    }
    std::vector<std::pair<QString, LogFields>> records() const {
        std::vector<std::pair<QString, LogFields>> out;
        for (const auto& e : sink->events()) {
            EXPECT_EQ(e.module, "chat.engine");
            EXPECT_TRUE(e.ts.isEmpty());
            out.emplace_back(e.level + " " + e.event, e.fields);
        }
        return out;
    }
    ChatMessage message(const QString& id) const {
        for (const auto& m : store->messages()) {
            if (m.id == id) {
                return m;
            }
        }
        ADD_FAILURE() << "no message " << id.toStdString();
        return {};
    }
    // Runs send() on a thread; its future ends when the turn's stream has.
    std::future<void> sendAsync(QString text) {
        return std::async(std::launch::async, [this, text] { coordinator->send(text); });
    }
};

} // namespace

TEST(ChatTurnCoordinator, AnOfflineSendFailsTheUserMessage) {
    Fixture f(std::make_shared<OfflineChatEngineTransport>());
    f.coordinator->send(QStringLiteral(" hi 👋🏽 "));
    const auto messages = f.store->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].status, ChatMessageStatus::failed);
    EXPECT_EQ(messages[0].errorText, QString("NETWORK_OFFLINE"));
    EXPECT_EQ(f.records(), (std::vector<std::pair<QString, LogFields>>{
                               {"INFO turn.send_requested", {{"chars", "6"}, {"images", "0"}}}, // untrimmed
                               {"ERROR turn.send_failed", {{"code", "NETWORK_OFFLINE"}}},
                           }));
    EXPECT_EQ(f.transcriptChanges, 1) << "the failed line is announced";
    EXPECT_EQ(f.streamUpdates, 0);
}

TEST(ChatTurnCoordinator, ANormalTurnStreamsIntoOneAssistantMessage) {
    Fixture f;
    auto sent = f.sendAsync(QStringLiteral("Hi"));
    auto turn = f.transport->turn(1);
    ASSERT_TRUE(turn);
    turn->send(ChatTurnEvent::delta("He"));
    turn->send(ChatTurnEvent::delta("llo"));
    turn->send(ChatTurnEvent::done());
    turn->close();
    sent.get();
    const auto messages = f.store->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].status, ChatMessageStatus::sent);
    EXPECT_EQ(messages[1].role, ChatRole::assistant);
    EXPECT_EQ(messages[1].text, "Hello");
    EXPECT_EQ(messages[1].status, ChatMessageStatus::done);
    // The question before the engine is asked, then the reply's line.
    EXPECT_EQ(f.transcriptChanges, 2);
    // Deltas that wait together go into the store as one append: one update
    // for both when they came before the turn looked, one each otherwise.
    EXPECT_GE(f.streamUpdates, 1);
    EXPECT_LE(f.streamUpdates, 2);
    EXPECT_EQ(f.records(), (std::vector<std::pair<QString, LogFields>>{
                               {"INFO turn.send_requested", {{"chars", "2"}, {"images", "0"}}},
                               {"INFO turn.status_changed", {{"status", "done"}, {"turnId", "t"}}},
                           }));
    EXPECT_EQ(f.coordinator->activeTurnId(), std::nullopt);
    EXPECT_EQ(f.coordinator->activeAssistantId(), std::nullopt);
}

TEST(ChatTurnCoordinator, EventsAndEndingsOfATurn) {
    struct Case {
        const char* name;
        std::vector<ChatTurnEvent> events;
        ChatMessageStatus status;
        std::vector<std::pair<QString, LogFields>> records; // after send_requested
    };
    const std::vector<Case> cases = {
        {"failed",
         {ChatTurnEvent::failed("MODEL_UNAVAILABLE")},
         ChatMessageStatus::failed,
         {{"ERROR turn.send_failed", {{"code", "MODEL_UNAVAILABLE"}, {"status", "failed"}}}}},
        {"stopped",
         {ChatTurnEvent::stopped()},
         ChatMessageStatus::stopped,
         {{"INFO turn.status_changed", {{"status", "stopped"}, {"turnId", "t"}}}}},
        {"no terminal",
         {ChatTurnEvent::delta("x")},
         ChatMessageStatus::stopped,
         {{"WARN turn.stream_ended_without_terminal", {{"assistantId", "a2"}}}}},
        {"tool and card",
         {ChatTurnEvent::toolUpdate("bash", "running"), ChatTurnEvent::approvalRequested("ap1", "bash", "ls"),
          ChatTurnEvent::done()},
         ChatMessageStatus::done,
         {{"INFO tool.invoked", {{"tool", "bash"}, {"sandbox", "running"}}},
          {"INFO tool.invoked", {{"tool", "bash"}, {"sandbox", "pending"}, {"id", "ap1"}}},
          {"INFO turn.status_changed", {{"status", "done"}, {"turnId", "t"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto sent = f.sendAsync(QStringLiteral("q"));
        auto turn = f.transport->turn(1);
        for (const auto& e : c.events) {
            turn->send(e);
        }
        turn->close();
        sent.get();
        const auto reply = f.message("a2");
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.errorText, std::nullopt) << "a failure code goes to the log only";
        auto expected = c.records;
        expected.insert(expected.begin(), {"INFO turn.send_requested", {{"chars", "1"}, {"images", "0"}}});
        EXPECT_EQ(f.records(), expected);
    }
}

// The conversation is switched out while the reply streams: the turn goes
// on writing into the held reply, and a stream that ends without a terminal
// event still closes it.
TEST(ChatTurnCoordinator, ATurnWhoseConversationIsSwitchedOutEndsItsHeldReply) {
    struct Case {
        const char* name;
        std::vector<ChatTurnEvent> rest;
        QString text;
        ChatMessageStatus status;
    };
    const std::vector<Case> cases = {
        {"done", {ChatTurnEvent::delta("lo"), ChatTurnEvent::done()}, "Hello", ChatMessageStatus::done},
        {"failed", {ChatTurnEvent::failed("MODEL_UNAVAILABLE")}, "Hel", ChatMessageStatus::failed},
        {"no terminal", {ChatTurnEvent::delta("lo")}, "Hello", ChatMessageStatus::stopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto sent = f.sendAsync(QStringLiteral("q"));
        auto turn = f.transport->turn(1);
        turn->send(ChatTurnEvent::delta("Hel"));
        ASSERT_TRUE(mirel::testing::waitUntil([&] { return f.streamUpdates > 0; }));
        EXPECT_EQ(f.store->switchMessages({}, QStringLiteral("left")), std::vector<QString>{"a2"});
        for (const auto& e : c.rest) {
            turn->send(e);
        }
        turn->close();
        sent.get();
        const std::optional<ChatMessage> reply = f.store->message("a2");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->text, c.text);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_TRUE(f.store->messages().empty());
    }
}

// The conversation is switched out while the engine is still starting the
// turn: the question and its reply stay together, held aside, and the list
// shown instead never gets the reply.
TEST(ChatTurnCoordinator, AReplyOpensBesideItsQuestionSwitchedOutWhileTheTurnStarts) {
    // Hands out the inner transport's turns once the test lets it.
    class SlowStart final : public ChatEngineTransport {
    public:
        explicit SlowStart(std::shared_ptr<HandFedTransport> inner) : inner_(std::move(inner)) {}
        bool isOnline() const override { return true; }
        ChatTurnHandle sendTurn(const QString& text) override {
            entered_.count_down();
            go_.wait();
            return inner_->sendTurn(text);
        }
        void abort(const QString& turnId) override { inner_->abort(turnId); }
        std::latch entered_{1};
        std::latch go_{1};

    private:
        std::shared_ptr<HandFedTransport> inner_;
    };
    auto hand = std::make_shared<HandFedTransport>();
    auto slow = std::make_shared<SlowStart>(hand);
    Fixture f(slow);
    auto sent = f.sendAsync(QStringLiteral("q"));
    slow->entered_.wait();
    const ChatMessage other("o1", ChatRole::user, ChatMessageStatus::sent, "elsewhere");
    EXPECT_EQ(f.store->switchMessages({other}, QStringLiteral("left")), std::vector<QString>{"u1"});
    slow->go_.count_down();
    auto turn = hand->turn(1);
    turn->send(ChatTurnEvent::delta("answer"));
    turn->send(ChatTurnEvent::done());
    turn->close();
    sent.get();
    EXPECT_EQ(f.store->messages(), std::vector<ChatMessage>{other});
    const std::vector<ChatSessionStore::HeldLine> held = f.store->heldLines();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].message.id, "u1");
    EXPECT_EQ(held[0].message.status, ChatMessageStatus::sent);
    EXPECT_EQ(held[1].holdAs, "left");
    EXPECT_EQ(held[1].message.text, "answer");
    EXPECT_EQ(held[1].message.status, ChatMessageStatus::done);
}

TEST(ChatTurnCoordinator, AFailedStartFailsTheUserMessage) {
    struct Case {
        std::exception_ptr failure;
        QString code;
    } cases[] = {
        {std::make_exception_ptr(MirelError(MirelErrorCode::networkTimeout)), "NETWORK_TIMEOUT"},
        {std::make_exception_ptr(std::runtime_error("boom")), "RUNTIME_CRASHED"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.transport->failNext(c.failure);
        f.coordinator->send(QStringLiteral("q"));
        const auto messages = f.store->messages();
        ASSERT_EQ(messages.size(), 1u) << "no assistant message";
        EXPECT_EQ(messages[0].status, ChatMessageStatus::failed);
        EXPECT_EQ(messages[0].errorText, c.code);
        EXPECT_EQ(f.records().back(),
                  (std::pair<QString, LogFields>{"ERROR turn.send_failed", {{"code", c.code}}}));
        // The question as sent, then as failed.
        EXPECT_EQ(f.transcriptChanges, 2);
    }
}

TEST(ChatTurnCoordinator, AbortDeniesApprovalsStopsTheTurnAndTheEngineConfirms) {
    Fixture f;
    auto sent = f.sendAsync(QStringLiteral("q"));
    auto turn = f.transport->turn(1);
    turn->send(ChatTurnEvent::delta("partial"));
    ASSERT_TRUE(mirel::testing::waitUntil([&] { return f.coordinator->activeTurnId().has_value(); }));
    auto approval = std::async(
        std::launch::async, [&] { return f.coordinator->handleApprovalRequest("ap1", "bash", "rm -rf x"); });
    ASSERT_TRUE(mirel::testing::waitUntil([&] { return f.approvals->parkedCount() == 1; }));
    f.coordinator->abort();
    EXPECT_EQ(approval.get(), "deny");
    EXPECT_EQ(f.transport->aborted(), std::vector<QString>{"turn-1"});
    EXPECT_EQ(f.message("a2").status, ChatMessageStatus::stopped);
    EXPECT_EQ(f.message("a2").approval->state, ApprovalState::pending) << "cards keep their displayed state";
    turn->send(ChatTurnEvent::stopped());
    turn->close();
    sent.get();
    EXPECT_EQ(f.message("a2").status, ChatMessageStatus::stopped);
    EXPECT_EQ(f.records().back(), (std::pair<QString, LogFields>{"INFO turn.status_changed",
                                                                 {{"status", "stopped"}, {"turnId", "t"}}}));
    EXPECT_EQ(f.coordinator->activeTurnId(), std::nullopt);
}

// A stop refuses the waiting approval and aborts the turn; an engine that
// reads the refusal first reports the turn failed. The reply stays stopped,
// and the next turn's own failure still shows.
TEST(ChatTurnCoordinator, AStoppedReplyStaysStoppedWhenItsTurnThenFails) {
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "abort()" : "abortReply()");
        Fixture f;
        auto sent = f.sendAsync(QStringLiteral("q"));
        auto turn = f.transport->turn(1);
        ASSERT_TRUE(mirel::testing::waitUntil([&] { return f.coordinator->activeTurnId().has_value(); }));
        auto approval = std::async(std::launch::async,
                                   [&] { return f.coordinator->handleApprovalRequest("ap1", "bash", "ls"); });
        ASSERT_TRUE(mirel::testing::waitUntil([&] { return f.approvals->parkedCount() == 1; }));
        if (whole) {
            f.coordinator->abort();
        } else {
            f.coordinator->abortReply(QStringLiteral("a2"));
        }
        EXPECT_EQ(approval.get(), "deny");
        turn->send(ChatTurnEvent::toolUpdate("bash", "denied"));
        turn->send(ChatTurnEvent::failed("APPROVAL_DENIED"));
        turn->close();
        sent.get();
        EXPECT_EQ(f.message("a2").status, ChatMessageStatus::stopped);

        auto next = f.sendAsync(QStringLiteral("again"));
        auto turn2 = f.transport->turn(2);
        turn2->send(ChatTurnEvent::failed("NETWORK_TIMEOUT"));
        turn2->close();
        next.get();
        EXPECT_EQ(f.message("a4").status, ChatMessageStatus::failed);
    }
}

TEST(ChatTurnCoordinator, AbortWithoutATurnOnlyStopsAStreamingLastMessage) {
    Fixture f;
    f.transport->abortFails();
    f.store->beginAssistantMessage(std::nullopt);
    f.coordinator->abort();
    EXPECT_EQ(f.store->messages().back().status, ChatMessageStatus::stopped);
    EXPECT_TRUE(f.transport->aborted().empty());
    EXPECT_EQ(f.transcriptChanges, 1);
}

TEST(ChatTurnCoordinator, AnApprovalBeforeAnyTurnOpensTheMessageTheNextTurnAdopts) {
    Fixture f;
    auto approval = std::async(std::launch::async,
                               [&] { return f.coordinator->handleApprovalRequest("ap1", "bash", "ls"); });
    ASSERT_TRUE(mirel::testing::waitUntil([&] { return f.approvals->parkedCount() == 1; }));
    const auto card = f.store->messages().at(0);
    EXPECT_EQ(card.role, ChatRole::assistant);
    EXPECT_EQ(card.senderName, std::nullopt);
    EXPECT_EQ(card.approval, (ApprovalCard{"ap1", "bash", "ls", ApprovalState::pending}));

    struct Case {
        ApprovalState state;
        std::optional<QString> decision;
    } cases[] = {{ApprovalState::pending, std::nullopt}, {ApprovalState::alwaysAllowed, QString("always")}};
    for (const auto& c : cases) {
        f.coordinator->setApproval(card.id, c.state);
        EXPECT_EQ(f.store->approvalCard(card.id)->state, c.state);
        if (!c.decision) {
            EXPECT_EQ(approval.wait_for(50ms), std::future_status::timeout) << "pending resolves nothing";
        }
    }
    EXPECT_EQ(approval.get(), "always");

    auto sent = f.sendAsync(QStringLiteral("go"));
    auto turn = f.transport->turn(1);
    turn->send(ChatTurnEvent::delta("reply"));
    turn->send(ChatTurnEvent::done());
    turn->close();
    sent.get();
    const auto messages = f.store->messages();
    ASSERT_EQ(messages.size(), 2u) << "the user line and the adopted reply";
    EXPECT_EQ(messages[0].text, "reply");
    EXPECT_EQ(messages[0].status, ChatMessageStatus::done);
}

TEST(ChatTurnCoordinator, EachCardStateGivesItsDecision) {
    struct Case {
        ApprovalState state;
        QString decision;
    } cases[] = {{ApprovalState::approved, "once"},
                 {ApprovalState::alwaysAllowed, "always"},
                 {ApprovalState::denied, "deny"}};
    for (const auto& c : cases) {
        Fixture f;
        auto approval = std::async(std::launch::async,
                                   [&] { return f.coordinator->handleApprovalRequest("a1", "bash", "x"); });
        ASSERT_TRUE(mirel::testing::waitUntil([&] { return f.approvals->parkedCount() == 1; }));
        f.coordinator->setApproval(f.store->messages().at(0).id, c.state);
        EXPECT_EQ(approval.get(), c.decision);
    }
    Fixture f;
    f.coordinator->setApproval("nobody", ApprovalState::approved);
    EXPECT_EQ(f.transcriptChanges, 1);
    EXPECT_EQ(f.approvals->storedDecisionCount(), 0u);
}

TEST(ChatTurnCoordinator, TheEnginesRefusalDecidesWhatTheCardShows) {
    // The user answers "approve" after the engine stopped waiting: the
    // engine reports the call denied, and the card shows that.
    struct Case {
        const char* status;
        ApprovalState shown;
    } cases[] = {{"denied", ApprovalState::denied},
                 {" cancelled ", ApprovalState::denied},
                 {"running", ApprovalState::approved},
                 {"done", ApprovalState::approved}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Fixture f;
        auto sent = f.sendAsync(QStringLiteral("run it"));
        auto turn = f.transport->turn(1);
        ASSERT_TRUE(
            mirel::testing::waitUntil([&] { return f.coordinator->activeAssistantId().has_value(); }));
        auto approval = std::async(std::launch::async,
                                   [&] { return f.coordinator->handleApprovalRequest("a1", "bash", "ls"); });
        ASSERT_TRUE(mirel::testing::waitUntil([&] { return f.approvals->parkedCount() == 1; }));
        const QString reply = *f.coordinator->activeAssistantId();
        f.coordinator->setApproval(reply, ApprovalState::approved);
        EXPECT_EQ(approval.get(), "once");
        const int changes = f.transcriptChanges;
        turn->send(ChatTurnEvent::toolUpdate("write_file", "denied")); // another tool's step
        turn->send(ChatTurnEvent::toolUpdate("bash", c.status));
        turn->send(ChatTurnEvent::failed("APPROVAL_DENIED"));
        turn->close();
        sent.get();
        EXPECT_EQ(f.store->approvalCard(reply)->state, c.shown);
        EXPECT_EQ(f.transcriptChanges - changes, c.shown == ApprovalState::denied ? 1 : 0)
            << "a card that changes is shown and saved";
    }
}

// The engine closes a question while its card still waits (the turn was
// stopped elsewhere, or the engine gave up waiting): the card reads refused
// and the question waits no longer.
TEST(ChatTurnCoordinator, AQuestionTheEngineClosedWaitsNoLonger) {
    Fixture f;
    auto sent = f.sendAsync(QStringLiteral("run it"));
    auto turn = f.transport->turn(1);
    ASSERT_TRUE(mirel::testing::waitUntil([&] { return f.coordinator->activeAssistantId().has_value(); }));
    auto approval = std::async(std::launch::async,
                               [&] { return f.coordinator->handleApprovalRequest("a1", "bash", "ls"); });
    ASSERT_TRUE(mirel::testing::waitUntil([&] { return f.approvals->parkedCount() == 1; }));
    const QString reply = *f.coordinator->activeAssistantId();
    turn->send(ChatTurnEvent::toolUpdate("bash", "cancelled"));
    turn->send(ChatTurnEvent::stopped());
    turn->close();
    sent.get();
    if (approval.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "the question still waits";
        f.approvals->denyAll();
    }
    EXPECT_EQ(approval.get(), "deny");
    EXPECT_EQ(f.store->approvalCard(reply)->state, ApprovalState::denied);
    EXPECT_EQ(f.message(reply).status, ChatMessageStatus::stopped);
    // The user's answer comes late: the card keeps reading refused.
    f.coordinator->setApproval(reply, ApprovalState::approved);
    EXPECT_EQ(f.store->approvalCard(reply)->state, ApprovalState::denied);
    EXPECT_EQ(f.approvals->storedDecisionCount(), 0u);
}

TEST(ChatTurnCoordinator, ASecondSendWhileStreamingGetsItsOwnMessage) {
    Fixture f;
    auto first = f.sendAsync(QStringLiteral("one"));
    auto t1 = f.transport->turn(1);
    ASSERT_TRUE(
        mirel::testing::waitUntil([&] { return f.coordinator->activeTurnId() == QString("turn-1"); }));
    auto second = f.sendAsync(QStringLiteral("two"));
    auto t2 = f.transport->turn(2);
    ASSERT_TRUE(
        mirel::testing::waitUntil([&] { return f.coordinator->activeTurnId() == QString("turn-2"); }));
    t1->send(ChatTurnEvent::delta("A"));
    t2->send(ChatTurnEvent::delta("B"));
    t1->send(ChatTurnEvent::done());
    t1->close();
    first.get();
    EXPECT_EQ(f.coordinator->activeTurnId(), QString("turn-2"))
        << "the older turn leaves the newer one's ids";
    f.coordinator->abort();
    EXPECT_EQ(f.transport->aborted(), std::vector<QString>{"turn-2"});
    t2->send(ChatTurnEvent::stopped());
    t2->close();
    second.get();

    std::vector<std::pair<QString, QString>> replies;
    for (const auto& m : f.store->messages()) {
        if (m.role == ChatRole::assistant) {
            replies.emplace_back(m.text, rawValue(m.status));
        }
    }
    EXPECT_EQ(replies, (std::vector<std::pair<QString, QString>>{{"A", "done"}, {"B", "stopped"}}));
}

// Stopping one reply of two running turns stops that reply's turn, the
// older one included, and leaves the other turn and its waiting approval.
TEST(ChatTurnCoordinator, AbortingAReplyStopsItsOwnTurnOnly) {
    Fixture f;
    auto first = f.sendAsync(QStringLiteral("one"));
    auto t1 = f.transport->turn(1);
    ASSERT_TRUE(
        mirel::testing::waitUntil([&] { return f.coordinator->activeTurnId() == QString("turn-1"); }));
    auto second = f.sendAsync(QStringLiteral("two"));
    auto t2 = f.transport->turn(2);
    ASSERT_TRUE(
        mirel::testing::waitUntil([&] { return f.coordinator->activeTurnId() == QString("turn-2"); }));
    auto approval = std::async(std::launch::async, [&] {
        return f.coordinator->handleApprovalRequest(QStringLiteral("ap2"), QStringLiteral("bash"),
                                                    QStringLiteral("ls"));
    });
    ASSERT_TRUE(mirel::testing::waitUntil([&] { return f.approvals->parkedCount() == 1; }));

    f.coordinator->abortReply(QStringLiteral("a2")); // the first turn's reply
    EXPECT_EQ(f.transport->aborted(), std::vector<QString>{"turn-1"});
    EXPECT_EQ(f.message("a2").status, ChatMessageStatus::stopped);
    EXPECT_EQ(f.approvals->parkedCount(), 1u) << "the other turn's approval still waits";
    t1->send(ChatTurnEvent::stopped());
    t1->close();
    first.get();

    f.coordinator->setApproval(QStringLiteral("a4"), ApprovalState::approved);
    EXPECT_EQ(approval.get(), "once");
    t2->send(ChatTurnEvent::delta("B"));
    t2->send(ChatTurnEvent::done());
    t2->close();
    second.get();
    EXPECT_EQ(f.message("a4").status, ChatMessageStatus::done);
    EXPECT_EQ(f.message("a4").text, "B");

    // A reply no turn writes into any more (here one left open) is closed,
    // and no turn is stopped in its place.
    auto third = f.sendAsync(QStringLiteral("three"));
    auto t3 = f.transport->turn(3);
    ASSERT_TRUE(
        mirel::testing::waitUntil([&] { return f.coordinator->activeTurnId() == QString("turn-3"); }));
    std::vector<ChatMessage> lines = f.store->messages();
    lines.insert(lines.begin(),
                 ChatMessage("old", ChatRole::assistant, ChatMessageStatus::streaming, "half"));
    f.store->replaceMessages(lines);
    f.coordinator->abortReply(QStringLiteral("old"));
    EXPECT_EQ(f.transport->aborted(), std::vector<QString>{"turn-1"});
    EXPECT_EQ(f.message("old").status, ChatMessageStatus::stopped);
    EXPECT_EQ(f.message("a6").status, ChatMessageStatus::streaming);
    t3->send(ChatTurnEvent::done());
    t3->close();
    third.get();
}

TEST(ChatTurnCoordinator, OnboardingGreeting) {
    {
        Fixture f(std::make_shared<OfflineChatEngineTransport>());
        f.coordinator->sendOnboardingGreeting(QStringLiteral("hello"));
        EXPECT_TRUE(f.store->messages().empty());
        EXPECT_EQ(f.records(), (std::vector<std::pair<QString, LogFields>>{
                                   {"WARN bot.onboarding_skipped", {{"reason", "offline"}}}}));
    }
    {
        Fixture f;
        f.transport->failNext(std::make_exception_ptr(MirelError(MirelErrorCode::notSupported)));
        f.coordinator->sendOnboardingGreeting(QStringLiteral("hello"));
        EXPECT_TRUE(f.store->messages().empty());
        EXPECT_EQ(f.records().back(), (std::pair<QString, LogFields>{"WARN bot.onboarding_skipped",
                                                                     {{"reason", "NOT_SUPPORTED"}}}));
    }
    {
        // A greeting that fails to start clears both active ids: a message an
        // approval request opened meanwhile is not adopted by the next turn.
        Fixture f;
        auto approval = std::async(std::launch::async,
                                   [&] { return f.coordinator->handleApprovalRequest("ap1", "bash", "ls"); });
        ASSERT_TRUE(mirel::testing::waitUntil([&] { return f.approvals->parkedCount() == 1; }));
        f.transport->failNext(std::make_exception_ptr(std::runtime_error("boom")));
        f.coordinator->sendOnboardingGreeting(QStringLiteral("hello"));
        EXPECT_EQ(f.records().back(), (std::pair<QString, LogFields>{"WARN bot.onboarding_skipped",
                                                                     {{"reason", "runtime_error"}}}));
        EXPECT_EQ(f.coordinator->activeTurnId(), std::nullopt);
        EXPECT_EQ(f.coordinator->activeAssistantId(), std::nullopt);
        f.coordinator->denyPendingApprovals();
        EXPECT_EQ(approval.get(), "deny");
    }
    {
        Fixture f;
        auto greeting = std::async(std::launch::async, [&] {
            f.coordinator->sendOnboardingGreeting(QStringLiteral("hello"), QStringLiteral("Ada"));
        });
        auto turn = f.transport->turn(1);
        turn->send(ChatTurnEvent::delta("Hi, I am Ada"));
        turn->send(ChatTurnEvent::done());
        turn->close();
        greeting.get();
        const auto messages = f.store->messages();
        ASSERT_EQ(messages.size(), 1u) << "no user message";
        EXPECT_EQ(messages[0].senderName, QString("Ada"));
        EXPECT_EQ(messages[0].text, "Hi, I am Ada");
        EXPECT_EQ(f.records().front(),
                  (std::pair<QString, LogFields>{"INFO bot.onboarding_greeting", {{"chars", "5"}}}));
    }
}
