// Chat turns through the real engine process: a client on its socket, the
// scripted model server as the language model, real workspaces and shells.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "EngineProcess.h"
#include "EngineTurns.h"
#include "ScriptedModelServer.h"
#include "TempDir.h"
#include "Wait.h"

using namespace mirel::testing;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// What a turn's prompt starts with while memory is empty: the resident
// block with the team scope alone (the user's text follows it).
const std::string kEmptyMemory =
    "<mirel-memory-resident>\nscope=team target=team rev=0\n</mirel-memory-resident>\n";

std::string args(const json& j) {
    return j.dump();
}

json bashTurn(const fs::path& ws, const std::string& session = "s1") {
    return {{"sessionId", session}, {"text", "run it"}, {"workspaceRoot", ws.string()}};
}

} // namespace

TEST(EngineTurns, DeltasArriveInOrderAndTheSnapshotMatches) {
    ScriptedModelServer model;
    model.enqueue(ModelScript::text({"Hel", "lo", " world"}, 2ms));
    EngineProcess engine(against(model));
    auto client = engine.connect();
    auto id = startTurn(*client, {{"sessionId", "s1"}, {"text", "hi"}, {"model", "  tarnwell-lite "}});
    EXPECT_EQ(id, "turn_1");
    auto seen = follow(*client, id);
    EXPECT_EQ(seen.events, (std::vector<std::string>{"delta:Hel", "delta:lo", "delta: world", "done"}));
    for (size_t i = 0; i < seen.lines.size(); ++i) {
        EXPECT_EQ(seen.lines[i]["seq"], i + 1);
        EXPECT_EQ(seen.lines[i]["jsonrpc"], "2.0");
    }
    auto snap = client->request("turn/snapshot", {{"sessionId", "s1"}, {"lastSeenSeq", 2}});
    ASSERT_TRUE(snap);
    EXPECT_EQ(
        (*snap)["result"].dump(),
        R"({"accumulatedText":"Hello world","missedEventsTruncated":false,"sessionId":"s1","snapshotSeq":4,"toolCalls":[],"turnId":"turn_1","turnStatus":"committed"})");
    auto body = json::parse(model.requests().at(0).body);
    EXPECT_EQ(body["model"], "tarnwell-chat");
    EXPECT_EQ(body["messages"][0]["content"], kEmptyMemory + "hi");
    EXPECT_FALSE(model.requests().at(0).header("Authorization").has_value());

    auto log = engine.logText();
    EXPECT_NE(log.find(R"("event":"turn.send_requested","extra":"turnId=turn_1 chars=2")"),
              std::string::npos);
    EXPECT_NE(log.find(R"("event":"turn.status_changed","extra":"turnId=turn_1 status=done")"),
              std::string::npos);
}

TEST(EngineTurns, RequestErrorsAndFailureCodes) {
    ScriptedModelServer model;
    model.enqueue(ModelScript::error(401));
    model.enqueue(ModelScript::error(429));
    model.enqueue(ModelScript::text({"second try"}));
    EngineProcess engine(against(model));
    auto client = engine.connect();
    auto a = startTurn(*client, {{"text", "x"}});
    EXPECT_EQ(follow(*client, a).events, (std::vector<std::string>{"failed:AUTH_INVALID_KEY"}));
    auto b = startTurn(*client, {{"text", "x"}});
    EXPECT_EQ(follow(*client, b).events, (std::vector<std::string>{"failed:MODEL_UNAVAILABLE"}));
    // A failed turn's snapshot reads "failed"; a retry is a new turn.
    auto snap = client->request("turn/snapshot", {});
    EXPECT_EQ((*snap)["result"]["turnStatus"], "failed");
    auto retried = client->request("turn/retry", {{"turnId", b}});
    ASSERT_TRUE(retried && retried->contains("result")) << retried->dump();
    auto c = (*retried)["result"]["turnId"].get<std::string>();
    EXPECT_EQ(c, "turn_3");
    EXPECT_EQ(follow(*client, c).events, (std::vector<std::string>{"delta:second try", "done"}));

    struct Case {
        const char* method;
        json params;
        const char* code;
        const char* message;
    } cases[] = {
        {"turn/retry", {{"turnId", "turn_3"}}, "INVALID_PARAMS", "retry failed"},
        {"turn/retry", {{"turnId", "turn_99"}}, "SESSION_NOT_FOUND", "retry failed"},
        {"turn/retry", json::object(), "SESSION_NOT_FOUND", "retry failed"},
        {"turn/snapshot", {{"sessionId", "nobody"}}, "SESSION_NOT_FOUND", "no turn for session"},
        {"turn/abort", {{"turnId", 5}}, "INVALID_PARAMS", "turnId required"},
    };
    for (const auto& c : cases) {
        auto r = client->request(c.method, c.params);
        ASSERT_TRUE(r) << c.method;
        EXPECT_EQ((*r)["error"]["code"], c.code) << c.method << " " << c.params.dump();
        EXPECT_EQ((*r)["error"]["message"], c.message) << c.method;
        EXPECT_EQ((*r)["error"]["retryable"], false);
    }
    auto ok = client->request("turn/abort", {{"turnId", "unknown"}});
    EXPECT_EQ((*ok)["result"], json({{"ok", true}}));
}

TEST(EngineTurns, SendParameterRules) {
    ScriptedModelServer model;
    EngineProcess engine(against(model));
    auto client = engine.connect();
    // A "text" that is not a string does not fall back to "prompt".
    follow(*client, startTurn(*client, {{"text", 5}, {"prompt", "ignored"}}));
    follow(*client, startTurn(*client, {{"prompt", "from prompt"}, {"model", "   "}}));
    auto reqs = model.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(json::parse(reqs[0].body)["messages"][0]["content"], kEmptyMemory);
    EXPECT_EQ(json::parse(reqs[1].body)["messages"][0]["content"], kEmptyMemory + "from prompt");
    EXPECT_EQ(json::parse(reqs[1].body)["model"], "tarnwell-chat");
    // Without a session id the turn belongs to "default".
    EXPECT_TRUE(client->request("turn/snapshot", {})->contains("result"));
}

TEST(EngineTurns, AbortMidStreamStopsTheTurn) {
    ScriptedModelServer model;
    ModelScript slow;
    for (int i = 0; i < 1000; ++i)
        slow.delta("x");
    model.enqueue(slow.done().pace(10ms));
    EngineProcess engine(against(model));
    auto client = engine.connect();
    auto id = startTurn(*client, {{"text", "long"}});
    auto other = engine.connect();
    bool aborted = false;
    auto seen = follow(*client, id, nullptr, [&](const std::string& ev) {
        if (!aborted && ev == "delta:x") {
            aborted = true;
            EXPECT_EQ((*other->request("turn/abort", {{"turnId", id}}))["result"]["ok"], true);
        }
    });
    EXPECT_EQ(seen.events.back(), "stopped");
    EXPECT_LT(seen.events.size(), 1000u);
    EXPECT_EQ((*client->request("turn/snapshot", {}))["result"]["turnStatus"], "interrupted");
}

TEST(EngineTurns, BashApprovedOnceRunsAndAbortEndsItsProcessGroup) {
    ScriptedModelServer model;
    model.enqueue(ModelScript()
                      .delta("a")
                      .toolCall("c1", "bash", args({{"command", "echo hi > out.txt"}}))
                      .delta("b")
                      .done());
    model.enqueue(ModelScript()
                      .toolCall("c2", "bash", args({{"command", "echo $$ > pgid; sleep 30 & sleep 30"}}))
                      .done());
    TempDir ws;
    EngineProcess engine(against(model, {{"MIREL_LLM_API_KEY", "sk-test-secret"}}));
    auto client = engine.connect();

    auto id = startTurn(*client, bashTurn(ws.path()));
    auto seen = follow(*client, id, [](const json&) { return std::optional<std::string>("once"); });
    EXPECT_EQ(seen.events,
              (std::vector<std::string>{"delta:a", "tool:bash:pending_approval", "ask:bash:echo hi > out.txt",
                                        "tool:bash:running", "tool:bash:done", "delta:b", "done"}));
    // The request the client answered, naming the turn that asks.
    EXPECT_EQ(
        seen.lines[2].dump(),
        R"({"id":"srv_1","jsonrpc":"2.0","method":"approval/request","params":{"commandPreview":"echo hi > out.txt","toolName":"bash","turnId":"turn_1"}})");
    EXPECT_EQ(readFile(ws.path() / "out.txt"), "hi\n");
    EXPECT_EQ(model.requests().at(0).header("Authorization"), "Bearer sk-test-secret");

    auto id2 = startTurn(*client, bashTurn(ws.path()));
    pid_t group = 0;
    auto stop = engine.connect();
    auto seen2 = follow(
        *client, id2, [](const json&) { return std::optional<std::string>("once"); },
        [&](const std::string& ev) {
            if (ev != "tool:bash:running")
                return;
            group = shellGroup(ws.path() / "pgid", 3);
            ASSERT_GT(group, 0);
            stop->request("turn/abort", {{"turnId", id2}});
        });
    EXPECT_EQ(seen2.lines[1]["id"], "srv_2");
    EXPECT_EQ(std::vector<std::string>(seen2.events.end() - 2, seen2.events.end()),
              (std::vector<std::string>{"tool:bash:cancelled", "stopped"}));
    ASSERT_GT(group, 0);
    EXPECT_TRUE(waitUntil([&] { return liveMembers(group) == 0; }))
        << "process group " << group << " survived";
}

TEST(EngineTurns, AlwaysIsRememberedAcrossConnectionsDenyAndTimeoutRefuse) {
    ScriptedModelServer model;
    auto bash = [](const char* cmd) {
        return ModelScript().toolCall("c", "bash", args({{"command", cmd}})).done();
    };
    model.enqueue(bash("true"));
    model.enqueue(bash("echo second"));
    model.enqueue(
        ModelScript().toolCall("w", "write_file", args({{"path", "f.txt"}, {"content", "x"}})).done());
    model.enqueue(bash("touch never"));
    TempDir ws, other;
    EngineProcess engine(against(model, {{"MIREL_APPROVAL_TIMEOUT_MS", "300"}}));
    auto a = engine.connect();
    auto first = follow(*a, startTurn(*a, bashTurn(ws.path())),
                        [](const json&) { return std::optional<std::string>("always"); });
    EXPECT_EQ(first.events.back(), "done");

    // A second connection: no question, no pending status.
    auto b = engine.connect();
    auto second = follow(*b, startTurn(*b, bashTurn(ws.path() / ".")),
                         [](const json&) { return std::optional<std::string>("deny"); });
    EXPECT_EQ(second.events, (std::vector<std::string>{"tool:bash:running", "tool:bash:done", "done"}));
    // Another tool in the same workspace still asks; "deny" refuses it.
    auto third = follow(*b, startTurn(*b, bashTurn(ws.path())),
                        [](const json&) { return std::optional<std::string>("deny"); });
    EXPECT_EQ(third.events,
              (std::vector<std::string>{"tool:write_file:pending_approval", "ask:write_file:f.txt",
                                        "tool:write_file:denied", "failed:APPROVAL_DENIED"}));
    EXPECT_FALSE(fs::exists(ws.path() / "f.txt"));
    // Another workspace asks again; an unanswered question times out as a refusal.
    auto fourth = follow(*b, startTurn(*b, bashTurn(other.path())));
    EXPECT_EQ(fourth.events, (std::vector<std::string>{"tool:bash:pending_approval", "ask:bash:touch never",
                                                       "tool:bash:denied", "failed:APPROVAL_DENIED"}));
    // A late answer is dropped without a reply; the connection keeps serving.
    b->send({{"jsonrpc", "2.0"}, {"id", fourth.lines[1]["id"]}, {"result", {{"decision", "once"}}}});
    EXPECT_TRUE(b->request("runtime/ping").has_value());
    EXPECT_FALSE(fs::exists(other.path() / "never"));
}

TEST(EngineTurns, SandboxEscapesAreRefused) {
    ScriptedModelServer model;
    TempDir outer;
    fs::path ws = outer.path() / "ws";
    fs::create_directories(ws);
    writeFile(outer.path() / "secret.txt", "secret");
    fs::create_symlink(outer.path() / "secret.txt", ws / "link.txt");
    std::vector<std::string> paths = {"../secret.txt", (outer.path() / "secret.txt").string(), "link.txt"};
    for (const auto& p : paths)
        model.enqueue(ModelScript().toolCall("r", "read_file", args({{"path", p}})).done());
    for (const auto& p : paths) {
        model.enqueue(
            ModelScript().toolCall("w", "write_file", args({{"path", p}, {"content", "pwned"}})).done());
    }
    EngineProcess engine(against(model));
    auto client = engine.connect();
    for (const auto& p : paths) {
        auto seen = follow(*client, startTurn(*client, bashTurn(ws)));
        EXPECT_EQ(seen.events, (std::vector<std::string>{"tool:read_file:running", "tool:read_file:failed",
                                                         "failed:PERMISSION_DENIED"}))
            << p;
    }
    for (const auto& p : paths) {
        auto seen = follow(*client, startTurn(*client, bashTurn(ws)),
                           [](const json&) { return std::optional<std::string>("once"); });
        EXPECT_EQ(seen.events.back(), "failed:PERMISSION_DENIED") << p;
    }
    EXPECT_EQ(readFile(outer.path() / "secret.txt"), "secret");
    EXPECT_NE(
        engine.logText().find(
            R"({"level":"WARN","module":"tool","event":"tool.invoked","extra":"tool=read_file sandbox=denied"})"),
        std::string::npos);
}

TEST(EngineTurns, KeysStayOffPlainHttpElsewhereAndOutOfShells) {
    ScriptedModelServer model;
    model.enqueue(ModelScript().toolCall("c", "bash", args({{"command", "env > env.txt"}})).done());
    TempDir ws;
    {
        EngineProcess engine(against(model, {{"MIREL_LLM_API_KEY", "sk-in-env"}}));
        auto client = engine.connect();
        auto seen = follow(*client, startTurn(*client, bashTurn(ws.path())),
                           [](const json&) { return std::optional<std::string>("once"); });
        EXPECT_EQ(seen.events.back(), "done");
        auto env = readFile(ws.path() / "env.txt");
        EXPECT_EQ(env.find("sk-in-env"), std::string::npos);
        // Nor the engine's other settings: tools get an allowlisted environment.
        EXPECT_EQ(env.find("MIREL_LLM_BASE_URL="), std::string::npos);
        EXPECT_NE(env.find("PATH="), std::string::npos);
    }
    // A key-bearing request to a plain-HTTP host elsewhere is never sent.
    EngineProcess::Options o;
    o.env["MIREL_LLM_BASE_URL"] = "http://192.0.2.10:9";
    o.env["MIREL_LLM_API_KEY"] = "sk-in-env";
    EngineProcess engine(o);
    auto client = engine.connect();
    EXPECT_EQ(follow(*client, startTurn(*client, {{"text", "x"}})).events,
              (std::vector<std::string>{"failed:AUTH_INVALID_KEY"}));
}

TEST(EngineTurns, ShutdownEndsRunningShellCommands) {
    ScriptedModelServer model;
    model.enqueue(
        ModelScript().toolCall("c", "bash", args({{"command", "echo $$ > pgid; sleep 30"}})).done());
    TempDir ws;
    EngineProcess engine(against(model));
    auto client = engine.connect();
    auto id = startTurn(*client, bashTurn(ws.path()));
    pid_t group = 0;
    follow(
        *client, id, [](const json&) { return std::optional<std::string>("once"); },
        [&](const std::string& ev) {
            if (ev != "tool:bash:running")
                return;
            group = shellGroup(ws.path() / "pgid", 1);
            ASSERT_GT(group, 0);
            EXPECT_EQ(engine.stop(), 0);
        });
    ASSERT_GT(group, 0);
    EXPECT_TRUE(waitUntil([&] { return liveMembers(group) == 0; }))
        << "process group " << group << " survived";
}

TEST(EngineTurns, TerminatingTheEngineEndsRunningShellCommands) {
    ScriptedModelServer model;
    model.enqueue(ModelScript()
                      .toolCall("c", "bash", args({{"command", "echo $$ > pgid; sleep 30 & sleep 30"}}))
                      .done());
    TempDir ws;
    EngineProcess engine(against(model));
    auto client = engine.connect();
    auto id = startTurn(*client, bashTurn(ws.path()));
    pid_t group = 0;
    follow(
        *client, id, [](const json&) { return std::optional<std::string>("once"); },
        [&](const std::string& ev) {
            if (ev != "tool:bash:running")
                return;
            group = shellGroup(ws.path() / "pgid", 3);
            ASSERT_GT(group, 0);
            // What the application's launcher sends an engine it replaces.
            engine.process().signal(SIGTERM);
        });
    ASSERT_GT(group, 0);
    // It ends in order, as runtime/shutdown ends it.
    EXPECT_EQ(engine.waitForExit(), 0);
    EXPECT_TRUE(waitUntil([&] { return liveMembers(group) == 0; }))
        << "process group " << group << " survived";
}

TEST(EngineTurns, ClosedConnectionsReleaseTheirDescriptorsAfterTheirTurns) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the engine is not dumpable: only root may list its descriptors";
    }
    ScriptedModelServer model;
    model.setDefault(ModelScript::text({"a", "b"}));
    EngineProcess engine(against(model));
    auto openDescriptors = [&] {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e :
             fs::directory_iterator("/proc/" + std::to_string(engine.process().pid()) + "/fd"))
            ++n;
        return n;
    };
    // A first turn brings up everything a turn keeps for good.
    {
        auto c = engine.connect();
        follow(*c, startTurn(*c, {{"text", "warm"}}));
    }
    ASSERT_TRUE(waitUntil([&] { return openDescriptors() > 0; }));
    size_t before = 0;
    ASSERT_TRUE(waitUntil([&] {
        before = openDescriptors();
        std::this_thread::sleep_for(50ms);
        return openDescriptors() == before;
    }));
    for (int i = 0; i < 20; ++i) {
        auto c = engine.connect();
        EXPECT_EQ(follow(*c, startTurn(*c, {{"text", "x"}})).events.back(), "done");
    }
    // The turns' records stay; the connections they came from do not.
    EXPECT_TRUE(waitUntil([&] { return openDescriptors() <= before; }))
        << openDescriptors() << " descriptors open, " << before << " before";
}

TEST(EngineTurns, ATurnOutlivesTheConnectionThatStartedIt) {
    ScriptedModelServer model;
    ModelScript script;
    for (int i = 0; i < 50; ++i)
        script.delta("d");
    model.enqueue(script.done().pace(2ms));
    EngineProcess engine(against(model));
    {
        auto client = engine.connect();
        auto id = startTurn(*client, {{"sessionId", "gone"}, {"text", "x"}});
        ASSERT_TRUE(
            client->waitFor([](const json& l) { return l.value("method", "") == "turn.stream.delta"; }));
    } // closed mid-stream
    auto other = engine.connect();
    json snap;
    EXPECT_TRUE(waitUntil([&] {
        snap = (*other->request("turn/snapshot", {{"sessionId", "gone"}}))["result"];
        return snap["turnStatus"] == "committed";
    }));
    EXPECT_EQ(snap["snapshotSeq"], 51);
    EXPECT_EQ(snap["accumulatedText"], std::string(50, 'd'));
}
