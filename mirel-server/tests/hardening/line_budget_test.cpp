// Long request lines: what the engine buffers for unfinished lines is
// bounded across all connections, an unfinished line is not parsed when its
// client stops, and running out of memory on one connection ends only that
// connection.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EngineTurns.h"
#include "Wait.h"

using namespace mirel::testing;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve far more address space than any limit allows.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// An engine whose address space is capped at `bytes` (outside sanitizer
// builds), so that unbounded buffering ends it instead of the machine.
EngineProcess::Options capped(uint64_t bytes) {
    EngineProcess::Options o;
    if (!kSanitized)
        o.launcher = {"/usr/bin/prlimit", "--as=" + std::to_string(bytes), "--"};
    return o;
}

// Just under the longest line a connection may send: the opening of a JSON
// array that would take many times its size to parse, never closed.
std::string unfinishedArray() {
    std::string s = "[";
    while (s.size() < 15u * 1024 * 1024)
        s += "0,";
    return s;
}

} // namespace

TEST(LineBudget, ManyUnfinishedLongLinesLeaveTheEngineUpAndItsMemoryBounded) {
    EngineProcess engine(capped(uint64_t{2} << 30));
    const std::string chunk = unfinishedArray();
    std::vector<std::unique_ptr<LineClient>> crowd;
    for (int i = 0; i < 24; ++i) {
        crowd.push_back(engine.connect());
        ASSERT_TRUE(crowd.back());
        // A refused client finds its connection closed; that is an answer too.
        (void)crowd.back()->sendRaw(chunk);
    }
    // They all stop mid-line.
    for (auto& c : crowd)
        c->shutdownWrite();
    for (auto& c : crowd)
        EXPECT_TRUE(c->waitForClose(30s));
    ASSERT_TRUE(engine.process().running()) << engine.stderrText();
    auto client = engine.connect();
    ASSERT_TRUE(client);
    auto r = client->request("runtime/ping");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["result"]["ok"], true);
    const uint64_t peak = processMemory(engine.process().pid(), "VmHWM");
    EXPECT_LT(peak, (kSanitized ? 1024u : 256u) * 1024 * 1024) << "peak resident bytes";
    EXPECT_NE(
        engine.logText().find(R"("level":"WARN","module":"runtime.uds","event":"line.budget_exhausted")"),
        std::string::npos)
        << engine.logText().substr(0, 2000);
}

TEST(LineBudget, RunningOutOfMemoryOnOneConnectionClosesOnlyThatConnection) {
    if (kSanitized)
        GTEST_SKIP() << "needs an address-space limit, which sanitizer builds cannot run under";
    EngineProcess engine(capped(600u * 1024 * 1024));
    auto bystander = engine.connect();
    ASSERT_TRUE(bystander->request("runtime/ping"));
    // A complete line whose parse needs more memory than the engine may have.
    std::string line = "[";
    while (line.size() < 15u * 1024 * 1024)
        line += "{},";
    line += "{}]";
    auto greedy = engine.connect();
    ASSERT_TRUE(greedy->sendLine(line));
    EXPECT_TRUE(greedy->waitForClose(30s));
    EXPECT_TRUE(engine.process().running()) << engine.stderrText();
    auto r = bystander->request("runtime/ping");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["result"]["ok"], true);
    EXPECT_TRUE(engine.connect()->request("runtime/ping"));
    EXPECT_NE(engine.logText().find(R"("event":"connection.out_of_memory")"), std::string::npos)
        << engine.logText();
}

TEST(LineBudget, ConnectionsThatEndHandTheirLineRoomBack) {
    EngineProcess engine;
    // Well above what the shared budget holds of every connection's first
    // line room, were it kept after the connection ends.
    for (int i = 0; i < 20000; ++i) {
        auto client = engine.connect();
        ASSERT_TRUE(client) << "connection " << i;
        auto r = client->request("runtime/ping");
        ASSERT_TRUE(r && r->contains("result"))
            << "connection " << i << ": " << (r ? r->dump() : "no answer");
    }
    auto r = engine.connect()->request("runtime/ping");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["result"]["ok"], true);
    EXPECT_EQ(engine.logText().find("line.budget_exhausted"), std::string::npos);
}

TEST(LineBudget, MemoryOfHugeRequestLinesGoesBackToTheSystem) {
    if (kSanitized)
        GTEST_SKIP() << "sanitizer builds hold freed memory back";
    EngineProcess engine;
    const uint64_t before = processMemory(engine.process().pid(), "VmRSS");
    // Complete, well-formed requests just under the line limit, one after
    // another on connections that stay open.
    const std::string pad(15u * 1024 * 1024, 'p');
    const std::string line =
        json({{"jsonrpc", "2.0"}, {"id", "big"}, {"method", "runtime/ping"}, {"params", {{"pad", pad}}}})
            .dump();
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(engine.connect());
        ASSERT_TRUE(clients.back()->sendLine(line));
        auto r = clients.back()->readJson(60s);
        ASSERT_TRUE(r && r->contains("result"));
    }
    // What the connections keep between lines must be small.
    // (Each is released just after its answer went out.)
    uint64_t after = 0;
    EXPECT_TRUE(waitUntil([&] {
        after = processMemory(engine.process().pid(), "VmRSS");
        return after < before + 48u * 1024 * 1024;
    })) << "resident before "
        << before << ", after " << after;
}

TEST(LineBudget, HugeUnfinishedLinesShutNoOneOutAndAreClosedWhenTheirTimeIsUp) {
    EngineProcess::Options o;
    o.launchToken = "00112233445566778899aabbccddeeff";
    o.env["MIREL_LINE_TIMEOUT_MS"] = "3000";
    EngineProcess engine(o);
    auto app = engine.connectProven();
    ASSERT_TRUE(app);
    // Connections that each begin a line just under the limit and never
    // finish it, more than the room for long lines holds.
    const std::string chunk = unfinishedArray();
    std::vector<std::unique_ptr<LineClient>> hoarders;
    for (int i = 0; i < 5; ++i) {
        hoarders.push_back(engine.connect());
        ASSERT_TRUE(hoarders.back());
        (void)hoarders.back()->sendRaw(chunk);
    }
    // A short request of a newcomer still finds room, and so does a long
    // one of the application's own connection.
    auto newcomer = engine.connect();
    ASSERT_TRUE(newcomer);
    auto r = newcomer->request("runtime/ping");
    ASSERT_TRUE(r) << engine.logText().substr(0, 2000);
    EXPECT_TRUE(r->contains("result")) << r->dump();
    const std::string pad(10u * 1024 * 1024, 'p');
    r = app->request("runtime/ping", {{"pad", pad}}, 30s);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->contains("result")) << r->dump().substr(0, 300);
    // Their time up, the unfinished lines end their connections and give
    // their room back: a long line of anyone goes through again.
    for (auto& h : hoarders)
        EXPECT_TRUE(h->waitForClose(30s));
    EXPECT_NE(engine.logText().find(R"("event":"line.timed_out","extra":"limitMs=3000")"), std::string::npos);
    r = newcomer->request("runtime/ping", {{"pad", pad}}, 30s);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->contains("result")) << r->dump().substr(0, 300);
}
