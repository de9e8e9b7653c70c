// Turns stopped by their client at awkward moments, through the real engine
// of either kind: while a tool call waits for the user's approval, and with
// the question answered after the stop (or never).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EngineProcess.h"
#include "EngineTurns.h"
#include "ScriptedModelServer.h"
#include "TempDir.h"

using namespace mirel::testing;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

EngineProcess::Options engineOf(const ScriptedModelServer& model, bool qexBase) {
    // Far longer than any wait below: a turn that ends does so because it
    // was stopped, never because its question timed out.
    auto o = against(model, {{"MIREL_APPROVAL_TIMEOUT_MS", "120000"}});
    if (qexBase) {
        o.arguments = {"--qex-base"};
    }
    return o;
}

struct StopCase {
    const char* name;
    bool fromAnotherConnection; // else from the connection that was asked
    std::optional<std::string> answerAfterStop;
};

} // namespace

class StoppingTurns : public ::testing::TestWithParam<bool> {};

TEST_P(StoppingTurns, AStopWhileAnApprovalWaitsEndsTheTurnAtOnceAndTheCallNeverRuns) {
    const StopCase cases[] = {
        {"unanswered, stopped by another client", true, std::nullopt},
        // The application stops a reply by aborting its turn and refusing
        // its question.
        {"refused after the stop", false, "deny"},
        {"approved after the stop", true, "once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedModelServer model;
        model.setDefault(
            ModelScript().toolCall("c1", "bash", json({{"command", "touch ran"}}).dump()).done());
        TempDir ws;
        EngineProcess engine(engineOf(model, GetParam()));
        auto asked = engine.connect();
        auto other = engine.connect();
        const std::string id =
            startTurn(*asked, {{"sessionId", "s1"}, {"text", "x"}, {"workspaceRoot", ws.path().string()}});
        std::optional<json> question;
        auto seen = follow(
            *asked, id,
            [&](const json& q) {
                question = q;
                auto& stopper = c.fromAnotherConnection ? *other : *asked;
                EXPECT_TRUE(stopper.request("turn/abort", {{"turnId", id}}));
                return c.answerAfterStop;
            },
            nullptr);
        EXPECT_EQ(seen.events, (std::vector<std::string>{"tool:bash:pending_approval", "ask:bash:touch ran",
                                                         "tool:bash:cancelled", "stopped"}));
        ASSERT_TRUE(question);
        // An answer coming later still is dropped; nothing runs.
        asked->send({{"jsonrpc", "2.0"}, {"id", (*question)["id"]}, {"result", {{"decision", "once"}}}});
        EXPECT_TRUE(asked->request("runtime/ping"));
        auto snap = other->request("turn/snapshot", {{"sessionId", "s1"}});
        ASSERT_TRUE(snap && snap->contains("result"));
        EXPECT_EQ((*snap)["result"]["turnStatus"], "interrupted");
        EXPECT_FALSE(fs::exists(ws.path() / "ran"));
        // The stopped turn asked the model no further round.
        EXPECT_EQ(model.requests().size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StoppingTurns, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "QexBase" : "Plain"; });
