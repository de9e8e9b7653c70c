// A client that stops reading: its socket fills while its turn streams, and
// the turn then needs an approval that has to travel the same socket. The
// turn must still obey an abort and the approval time-out, and a client
// that stays too slow is let go.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EngineTurns.h"
#include "TempDir.h"
#include "Wait.h"

using namespace mirel::testing;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Far more than a socket buffer holds, then a shell call that needs approval.
ModelScript floodThenBash() {
    return ModelScript()
        .generated(3000, [](size_t) { return std::string(1000, 'x'); })
        .toolCall("c1", "bash", json({{"command", "touch ran"}}).dump())
        .done();
}

struct Stuck {
    std::unique_ptr<LineClient> reader; // sends turn/send, then never reads
    std::unique_ptr<LineClient> other;
};

// Starts the flooding turn from a client that never reads and waits until
// the turn has come to its shell call, as seen from a second connection.
Stuck startStuckTurn(EngineProcess& engine, const fs::path& ws) {
    Stuck s;
    s.reader = engine.connect();
    s.other = engine.connect();
    EXPECT_TRUE(
        s.reader->send({{"jsonrpc", "2.0"},
                        {"id", "send"},
                        {"method", "turn/send"},
                        {"params", {{"sessionId", "slow"}, {"text", "x"}, {"workspaceRoot", ws.string()}}}}));
    // (A client dropped meanwhile has its question refused at once, so the
    // call may be past its pending status already.)
    EXPECT_TRUE(waitUntil(
        [&] {
            auto snap = s.other->request("turn/snapshot", {{"sessionId", "slow"}});
            return snap && snap->contains("result") && !(*snap)["result"]["toolCalls"].empty();
        },
        60s));
    return s;
}

json snapshotOf(LineClient& client) {
    auto snap = client.request("turn/snapshot", {{"sessionId", "slow"}});
    return snap && snap->contains("result") ? (*snap)["result"] : json();
}

} // namespace

TEST(SlowClients, AbortFromAnotherConnectionEndsATurnWhoseClientStoppedReading) {
    ScriptedModelServer model;
    model.enqueue(floodThenBash());
    TempDir ws;
    EngineProcess engine(against(model));
    auto s = startStuckTurn(engine, ws.path());
    auto snap = snapshotOf(*s.other);
    ASSERT_EQ(snap["turnStatus"], "streaming") << snap.dump().substr(0, 300);
    ASSERT_EQ(snap["toolCalls"][0]["status"], "pending_approval");

    ASSERT_TRUE(s.other->request("turn/abort", {{"turnId", snap["turnId"]}}));
    EXPECT_TRUE(waitUntil([&] { return snapshotOf(*s.other)["turnStatus"] == "interrupted"; }, 3s))
        << snapshotOf(*s.other).dump();
    EXPECT_FALSE(fs::exists(ws.path() / "ran"));
    EXPECT_TRUE(s.other->request("runtime/ping"));
}

TEST(SlowClients, TheApprovalTimeOutFiresWhileTheRequestCannotBeWritten) {
    ScriptedModelServer model;
    model.enqueue(floodThenBash());
    TempDir ws;
    EngineProcess engine(against(model, {{"MIREL_APPROVAL_TIMEOUT_MS", "1000"}}));
    auto s = startStuckTurn(engine, ws.path());
    json snap;
    EXPECT_TRUE(waitUntil([&] {
        snap = snapshotOf(*s.other);
        return snap["turnStatus"] == "failed";
    }));
    ASSERT_EQ(snap["toolCalls"].size(), 1u) << snap.dump();
    EXPECT_EQ(snap["toolCalls"][0]["status"], "denied");
    EXPECT_FALSE(fs::exists(ws.path() / "ran"));
}

TEST(SlowClients, AClientThatStaysTooSlowIsDroppedAndLogged) {
    ScriptedModelServer model;
    model.enqueue(floodThenBash());
    TempDir ws;
    EngineProcess engine(against(model, {{"MIREL_CLIENT_WRITE_TIMEOUT_MS", "1000"}}));
    auto s = startStuckTurn(engine, ws.path());
    EXPECT_TRUE(waitUntil([&] {
        return engine.logText().find(R"("event":"client.too_slow")") != std::string::npos;
    })) << engine.logText();
    EXPECT_NE(engine.logText().find(R"({"level":"WARN","module":"runtime.uds","event":"client.too_slow")"),
              std::string::npos);
    // What was sent before the drop can still be read; then the stream ends.
    EXPECT_TRUE(s.reader->waitForClose(20s));
    // The turn lost its client, not its end, and the engine serves on.
    EXPECT_TRUE(waitUntil([&] { return snapshotOf(*s.other)["turnStatus"] == "failed"; }, 20s));
    EXPECT_TRUE(s.other->request("runtime/ping"));
}

TEST(SlowClients, AClientThatFallsFarBehindIsDroppedBeforeItsBacklogGrowsWithoutBound) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP()
        << "a sanitizer build streams too slowly to queue the backlog's bound of small deltas within "
           "the stream's deadline, and larger deltas reach the reply's own bound first";
#endif
    const size_t count = 2'000'000;
    const std::string delta = "d";
    // Far more queued notifications than a turn may hold for a client that
    // reads nothing, sent in large pieces.
    ScriptedModelServer model;
    ModelScript flood;
    std::string piece;
    for (int i = 0; i < 10000; ++i)
        piece += sseDeltaEvent(delta) + "\n";
    for (size_t sent = 0; sent < count; sent += 10000)
        flood.raw(piece);
    model.enqueue(flood.done());
    EngineProcess engine(against(model));
    auto reader = engine.connect();
    auto other = engine.connect();
    ASSERT_TRUE(reader->send({{"jsonrpc", "2.0"},
                              {"id", "send"},
                              {"method", "turn/send"},
                              {"params", {{"sessionId", "slow"}, {"text", "x"}}}}));
    // However the turn ends (a loaded machine may stretch the stream past its
    // deadline), its client had been let go first.
    EXPECT_TRUE(
        waitUntil([&] { return engine.logText().find("turnId=turn_1 status=") != std::string::npos; }, 60s))
        << engine.logText();
    EXPECT_NE(engine.logText().find("backlogBytes="), std::string::npos) << engine.logText();
    EXPECT_TRUE(reader->waitForClose(30s));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(processMemory(engine.process().pid(), "VmHWM"), 200u * 1024 * 1024) << "peak resident bytes";
#endif
    EXPECT_TRUE(other->request("runtime/ping"));
}

// The runtime calls a client sends first, answered by the engine wherever it
// answers them, must never make the next client wait: here the very first
// client of a fresh engine sends more calls than the answers' socket holds
// and never reads.
TEST(SlowClients, AFirstClientThatNeverReadsItsAnswersHoldsUpNoOtherClient) {
    EngineProcess::Options o;
    o.waitUntilReady = false;
    EngineProcess engine(o);
    ASSERT_TRUE(waitForPath(engine.socketPath(), 15s));
    std::unique_ptr<LineClient> first;
    ASSERT_TRUE(
        waitUntil([&] { return (first = LineClient::connect(engine.socketPath(), 100ms)) != nullptr; }));
    std::string calls;
    while (calls.size() + 64 < 8192)
        calls += R"({"method":"runtime/ping"})"
                 "\n";
    ASSERT_TRUE(first->sendRaw(calls));
    for (const char* method : {"runtime/initialize", "runtime/ping", "roster/list"}) {
        SCOPED_TRACE(method);
        auto next = engine.connect();
        ASSERT_TRUE(next);
        auto r = next->request(method);
        ASSERT_TRUE(r) << "no answer while the first client does not read";
        EXPECT_TRUE(r->contains("result")) << r->dump();
    }
}
