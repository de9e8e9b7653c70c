// Whole chat turns through the socket transport and the turn coordinator,
// against a real mirel-server that streams from a scripted model server.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <thread>

#include "Chat/ChatTurnCoordinator.h"
#include "Chat/UdsChatEngineTransport.h"
#include "EngineProcess.h"
#include "Logging/InMemoryLogSink.h"
#include "Protocol/RuntimeResults.h"
#include "ScriptedModelServer.h"
#include "TempDir.h"
#include "Wait.h"

using namespace mirel;
using mirel::testing::EngineProcess;
using mirel::testing::ModelScript;
using mirel::testing::ScriptedModelServer;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string args(const nlohmann::json& j) {
    return j.dump();
}

struct Session {
    ScriptedModelServer model;
    std::unique_ptr<EngineProcess> engine;
    mirel::testing::TempDir workspace{"ws"};
    std::shared_ptr<InMemoryLogSink> sink = std::make_shared<InMemoryLogSink>();
    std::shared_ptr<ChatSessionStore> store =
        std::make_shared<ChatSessionStore>(std::vector<ChatMessage>{}, sink);
    std::shared_ptr<ApprovalDecisionWaiter> approvals = std::make_shared<ApprovalDecisionWaiter>();
    std::shared_ptr<UdsChatEngineTransport> transport;
    std::shared_ptr<ChatTurnCoordinator> coordinator;

    Session() {
        EngineProcess::Options o;
        o.env["MIREL_LLM_BASE_URL"] = model.baseUrl();
        engine = std::make_unique<EngineProcess>(o);
        transport =
            UdsChatEngineTransport::make(QString::fromStdString(engine->socketPath()), sink, nullptr,
                                         QString::fromStdString(fs::canonical(workspace.path()).string()));
        coordinator = std::make_shared<ChatTurnCoordinator>(store, transport, sink, approvals);
        // Wired the way the application session wires it: undecided tool
        // calls become approval cards.
        std::weak_ptr<ChatTurnCoordinator> weak = coordinator;
        transport->approvalHandler = [weak](const QString& id, const QString& tool, const QString& preview,
                                            const std::optional<QString>& turnId) {
            auto c = weak.lock();
            return c ? c->handleApprovalRequest(id, tool, preview, turnId) : QStringLiteral("deny");
        };
        transport->sessionIdProvider = [] { return QStringLiteral("s1"); };
        transport->startListeningForNotifications();
    }
    ~Session() {
        approvals->denyAll();
        transport.reset();
    }
    std::optional<ChatMessage> reply() const {
        for (const auto& m : store->messages()) {
            if (m.role == ChatRole::assistant) {
                return m;
            }
        }
        return std::nullopt;
    }
};

} // namespace

TEST(TurnsOverTheEngine, AStreamedReplyEndsDoneInTheStore) {
    Session s;
    s.model.enqueue(ModelScript::text({"Hel", "lo", " there"}));
    s.coordinator->send(QStringLiteral("hi"));
    const auto messages = s.store->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].status, ChatMessageStatus::sent);
    EXPECT_EQ(messages[1].text, "Hello there");
    EXPECT_EQ(messages[1].status, ChatMessageStatus::done);
    ASSERT_EQ(s.model.requests().size(), 1u);
}

TEST(TurnsOverTheEngine, ABashCallShowsACardWhoseAnswerReachesTheEngine) {
    struct Case {
        ApprovalState answer;
        ChatMessageStatus status;
        bool ran;
    } cases[] = {{ApprovalState::approved, ChatMessageStatus::done, true},
                 {ApprovalState::denied, ChatMessageStatus::failed, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.answer).toStdString());
        Session s;
        s.model.enqueue(ModelScript()
                            .delta("a")
                            .toolCall("c1", "bash", args({{"command", "echo hi > out.txt"}}))
                            .delta("b")
                            .done());
        auto turn = std::async(std::launch::async, [&] { s.coordinator->send(QStringLiteral("run it")); });
        ASSERT_TRUE(mirel::testing::waitUntil([&] {
            auto r = s.reply();
            return r && r->approval.has_value();
        }));
        const auto card = *s.reply()->approval;
        EXPECT_EQ(card.tool, "bash");
        EXPECT_TRUE(card.command.contains("echo hi > out.txt")) << card.command.toStdString();
        EXPECT_EQ(card.state, ApprovalState::pending);
        EXPECT_TRUE(card.id.startsWith("srv_"));
        s.coordinator->setApproval(s.reply()->id, c.answer);
        turn.get();

        const auto reply = *s.reply();
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.approval->state, c.answer);
        EXPECT_EQ(fs::exists(s.workspace.path() / "out.txt"), c.ran);
        if (c.ran) {
            EXPECT_EQ(reply.text, "ab");
            ASSERT_TRUE(reply.progressSteps && !reply.progressSteps->empty());
            EXPECT_EQ(reply.progressSteps->back().title, "bash");
        }
    }
}

TEST(TurnsOverTheEngine, AKilledEngineStopsTheReplyAndFailsWaitingRequests) {
    Session s;
    s.model.enqueue(ModelScript().delta("partial").stall());
    auto turn = std::async(std::launch::async, [&] { s.coordinator->send(QStringLiteral("hi")); });
    ASSERT_TRUE(mirel::testing::waitUntil([&] {
        auto r = s.reply();
        return r && r->text == "partial";
    }));
    // Frozen, the engine answers nothing: the request stays waiting until the
    // engine is gone.
    s.engine->process().signal(SIGSTOP);
    auto waiting = std::async(std::launch::async, [&] {
        try {
            s.transport->client()->request<EmptyParams, PingResult>(QStringLiteral("runtime/ping"),
                                                                    EmptyParams{});
        } catch (const MirelError& e) {
            return std::optional<MirelErrorCode>(e.code());
        }
        return std::optional<MirelErrorCode>();
    });
    s.engine->kill();
    EXPECT_EQ(waiting.get(), MirelErrorCode::runtimeCrashed);
    turn.get();
    const auto reply = *s.reply();
    EXPECT_EQ(reply.status, ChatMessageStatus::stopped);
    EXPECT_EQ(reply.text, "partial");
    EXPECT_FALSE(s.transport->client()->isConnected());
    EXPECT_EQ(s.coordinator->activeTurnId(), std::nullopt);
}

// The stop refuses the card and aborts the turn, two lines on their way to
// the engine close together: the reply stays stopped (not failed by the
// refusal) and the card reads refused. A few rounds, as the timing varies.
TEST(TurnsOverTheEngine, StoppingAReplyWhoseCardWaitsEndsItStopped) {
    for (int round = 0; round < 5; ++round) {
        Session s;
        s.model.setDefault(
            ModelScript().toolCall("c1", "bash", args({{"command", "echo hi > out.txt"}})).done());
        auto turn = std::async(std::launch::async, [&] { s.coordinator->send(QStringLiteral("run it")); });
        ASSERT_TRUE(mirel::testing::waitUntil([&] {
            auto r = s.reply();
            return r && r->approval.has_value();
        }));
        s.coordinator->abortReply(s.reply()->id);
        turn.get();
        const auto reply = *s.reply();
        EXPECT_EQ(reply.status, ChatMessageStatus::stopped) << round;
        EXPECT_EQ(reply.approval->state, ApprovalState::denied);
        EXPECT_FALSE(fs::exists(s.workspace.path() / "out.txt"));
    }
}

// One connection carries every turn: a card that waits for the user holds up
// neither another reply streaming beside it nor a stop of that reply.
TEST(TurnsOverTheEngine, AnotherReplyStreamsOnAndStopsWhileACardWaits) {
    Session s;
    ModelScript slow;
    for (int i = 0; i < 3000; ++i) {
        slow.delta("x");
    }
    s.model.enqueue(slow.done().pace(5ms));
    s.model.enqueue(ModelScript().toolCall("c1", "bash", args({{"command", "echo hi > out.txt"}})).done());
    auto streaming = std::async(std::launch::async, [&] { s.coordinator->send(QStringLiteral("long")); });
    ASSERT_TRUE(mirel::testing::waitUntil([&] {
        auto r = s.reply();
        return r && !r->text.isEmpty();
    }));
    const QString longReply = s.reply()->id;
    auto asking = std::async(std::launch::async, [&] { s.coordinator->send(QStringLiteral("run it")); });
    std::optional<ChatMessage> withCard;
    ASSERT_TRUE(mirel::testing::waitUntil([&] {
        for (const auto& m : s.store->messages()) {
            if (m.approval) {
                withCard = m;
            }
        }
        return withCard.has_value();
    }));
    ASSERT_NE(withCard->id, longReply);
    const auto before = s.reply()->text.size();
    const bool grew = mirel::testing::waitUntil([&] { return s.reply()->text.size() > before + 20; });
    EXPECT_TRUE(grew) << "the reply beside the card stood still at " << before << " characters";
    if (!grew) {
        s.approvals->denyAll(); // lets the rest go on
    }
    s.coordinator->abortReply(longReply);
    streaming.get();
    EXPECT_EQ(s.reply()->status, ChatMessageStatus::stopped);
    EXPECT_EQ(s.store->approvalCard(withCard->id)->state, ApprovalState::pending);

    s.coordinator->setApproval(withCard->id, ApprovalState::approved);
    asking.get();
    EXPECT_TRUE(fs::exists(s.workspace.path() / "out.txt"));
}

// The engine dies while a card waits: the reply ends stopped, and the card
// reads refused and waits for nobody (an answer given now would go nowhere).
TEST(TurnsOverTheEngine, AKilledEngineClosesTheCardThatWaited) {
    Session s;
    s.model.enqueue(ModelScript().toolCall("c1", "bash", args({{"command", "echo hi > out.txt"}})).done());
    auto turn = std::async(std::launch::async, [&] { s.coordinator->send(QStringLiteral("run it")); });
    ASSERT_TRUE(mirel::testing::waitUntil([&] {
        auto r = s.reply();
        return r && r->approval.has_value();
    }));
    s.engine->kill();
    if (turn.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "the turn did not end with the engine";
        s.approvals->denyAll();
    }
    turn.get();
    const auto reply = *s.reply();
    EXPECT_EQ(reply.status, ChatMessageStatus::stopped);
    EXPECT_EQ(reply.approval->state, ApprovalState::denied);
    EXPECT_EQ(s.approvals->parkedCount(), 0u);
}

// Two turns running, each asking: each question shows beside its own reply
// (not beside the newer reply), both at once, and each answer reaches its
// own turn.
TEST(TurnsOverTheEngine, EachQuestionShowsBesideTheReplyOfTheTurnThatAsks) {
    Session s;
    mirel::testing::StreamGate gate;
    s.model.enqueue(ModelScript()
                        .delta("first")
                        .holdUntil(gate)
                        .toolCall("c1", "bash", args({{"command", "echo one > one.txt"}}))
                        .done());
    ModelScript slow;
    for (int i = 0; i < 100; ++i) {
        slow.delta("y");
    }
    s.model.enqueue(
        slow.pace(5ms).toolCall("c2", "write_file", args({{"path", "two.txt"}, {"content", "2"}})).done());
    auto first = std::async(std::launch::async, [&] { s.coordinator->send(QStringLiteral("one")); });
    ASSERT_TRUE(mirel::testing::waitUntil([&] {
        auto r = s.reply();
        return r && r->text == "first";
    }));
    const QString asking = s.reply()->id;
    auto second = std::async(std::launch::async, [&] { s.coordinator->send(QStringLiteral("two")); });
    ASSERT_TRUE(mirel::testing::waitUntil([&] { return s.coordinator->activeAssistantId() != asking; }));
    const QString newer = *s.coordinator->activeAssistantId();
    gate.open();
    const bool both = mirel::testing::waitUntil([&] {
        return s.store->approvalCard(asking).has_value() && s.store->approvalCard(newer).has_value();
    });
    EXPECT_TRUE(both) << "cards: first " << s.store->approvalCard(asking).has_value() << ", newer "
                      << s.store->approvalCard(newer).has_value();
    if (!both) {
        s.approvals->denyAll(); // lets the rest go on
    }
    EXPECT_EQ(s.store->approvalCard(asking)->tool, "bash");
    EXPECT_EQ(s.store->approvalCard(newer)->tool, "write_file");
    s.coordinator->setApproval(newer, ApprovalState::approved);
    second.get();
    s.coordinator->setApproval(asking, ApprovalState::approved);
    first.get();
    for (const QString& id : {asking, newer}) {
        EXPECT_EQ(s.store->message(id)->status, ChatMessageStatus::done);
    }
    EXPECT_TRUE(fs::exists(s.workspace.path() / "one.txt"));
    EXPECT_TRUE(fs::exists(s.workspace.path() / "two.txt"));
}
