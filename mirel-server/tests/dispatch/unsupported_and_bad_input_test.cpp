// Methods the engine does not serve, and input that is not a request.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "EngineProcess.h"
#include "rpc/read_loop.h"

using mirel::testing::EngineProcess;
using mirel::testing::LineClient;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

json notSupported(const std::string& id, const std::string& method) {
    return {{"error",
             {{"code", "NOT_SUPPORTED"},
              {"message", "method is not supported by this minimal engine edition: " + method},
              {"retryable", false}}},
            {"id", id},
            {"jsonrpc", "2.0"}};
}

std::string logLine(const std::string& level, const std::string& event, const std::string& extra) {
    // The log keeps its own key order: level, module, event, extra.
    return R"({"level":")" + level + R"(","module":"runtime.uds","event":")" + event + R"(","extra":)" +
           json(extra).dump() + "}\n";
}

// Pings on `client` and expects an answer: the connection still serves.
void expectServes(LineClient& client) {
    auto r = client.request("runtime/ping");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["result"]["ok"], true);
}

} // namespace

TEST(UnsupportedMethods, AreRefusedAndLoggedWithTheMethodName) {
    EngineProcess engine;
    auto client = engine.connect();
    const char* methods[] = {"plugin/toggle",     "pairing/create",         "pairing/redeem",
                             "pairing/revoke",    "remote.settings.mutate", "roster/upsertBot",
                             "roster/deleteBot",  "roster/upsertWorkspace", "roster/deleteWorkspace",
                             "roster/createTag",  "roster/renameTag",       "roster/deleteTag",
                             "roster/setBotTags", "roster/setGroupMembers", "Runtime/Ping",
                             "runtime/ping ",     "no/such \"method\"\n"};
    for (const char* m : methods) {
        SCOPED_TRACE(m);
        auto r = client->request(m, {{"id", "x"}, {"enabled", true}});
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)["error"], notSupported((*r)["id"], m)["error"]);
        EXPECT_NE(engine.logText().find(logLine("WARN", "method.not_supported", m)), std::string::npos);
    }
    // The exact line of the log file for one of them.
    EXPECT_NE(
        engine.logText().find(
            "{\"level\":\"WARN\",\"module\":\"runtime.uds\",\"event\":\"method.not_supported\",\"extra\":"
            "\"plugin/toggle\"}\n"),
        std::string::npos);
}

TEST(BadInput, LinesThatAreNotRequestsGetTheirFixedAnswers) {
    EngineProcess engine;
    auto client = engine.connect();
    struct Case {
        std::string line;
        std::optional<json> answer; // nullopt: no answer at all
        const char* why;
    };
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const Case cases[] = {
        {"this is not json", notSupported("null", ""), "garbage"},
        {"{\"id\":\"a\",", notSupported("null", ""), "truncated object"},
        {R"([{"jsonrpc":"2.0","id":"a","method":"runtime/ping"}])", notSupported("null", ""), "a batch"},
        {"42", notSupported("null", ""), "a bare number"},
        {R"({"id":"m","method":7})", notSupported("m", ""), "non-text method"},
        {R"({"params":{}})", notSupported("null", ""), "neither method nor text id"},
        {R"({"id":5})", notSupported("null", ""), "numeric id without method"},
        {deep, notSupported("null", ""), "nesting far too deep"},
        // The JSON parser would take the NUL byte for the end of the line.
        {std::string(R"({"jsonrpc":"2.0","id":"n","method":"runtime/ping"})") + std::string(1, '\0') + "x",
         notSupported("null", ""), "a NUL byte after the request"},
        {std::string(R"({"id":"n","method":"runtime/ping","params":1)") + std::string(1, '\0') + "}",
         notSupported("null", ""), "a NUL byte after the params"},
        {R"({"jsonrpc":"2.0","id":"srv_1","result":{"decision":"once"}})", std::nullopt,
         "an answer nobody waits for"},
        {R"({"id":"srv_2","error":{"code":"X"}})", std::nullopt, "an error answer nobody waits for"},
        {"", std::nullopt, "empty line"},
        {"   \t  ", std::nullopt, "spaces only"},
        {"\r", std::nullopt, "carriage return only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(client->sendLine(c.line));
        if (c.answer) {
            auto r = client->readJson();
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, *c.answer);
        }
        // The next request is answered next: nothing else was written.
        auto r = client->request("runtime/ping");
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)["id"].get<std::string>().substr(0, 1), "t");
    }
}

TEST(BadInput, CarriageReturnLineEndsAndALastLineWithoutLineFeedAreServed) {
    EngineProcess engine;
    auto client = engine.connect();
    ASSERT_TRUE(client->sendRaw("{\"id\":\"crlf\",\"method\":\"runtime/ping\"}\r\n"));
    auto r = client->readJson();
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["id"], "crlf");
    ASSERT_TRUE(client->sendRaw("{\"id\":\"last\",\"method\":\"runtime/ping\"}"));
    client->shutdownWrite();
    r = client->readJson();
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["id"], "last");
    EXPECT_TRUE(client->waitForClose());
}

TEST(BadInput, AnOverlongLineIsAnsweredAndSkippedWithoutEndingTheConnection) {
    EngineProcess engine;
    auto client = engine.connect();
    // Sent in pieces, well past the limit, before its line feed.
    const std::string piece(1 << 20, 'x');
    std::thread writer([&] {
        (void)client->sendRaw("{\"id\":\"big\",\"method\":\"runtime/ping\",\"params\":{\"pad\":\"");
        for (size_t sent = 0; sent <= mirel_server::rpc::kMaxLineBytes + 2 * piece.size();
             sent += piece.size()) {
            (void)client->sendRaw(piece);
        }
        (void)client->sendRaw("\"}}\n");
    });
    auto r = client->readJson(60s);
    writer.join();
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["id"], "null");
    EXPECT_EQ((*r)["error"]["code"], "INVALID_PARAMS");
    EXPECT_EQ((*r)["error"]["message"], "request line exceeds 16777216 bytes");
    expectServes(*client);
    EXPECT_NE(engine.logText().find(logLine("WARN", "line.too_long", "limit=16777216")), std::string::npos);
}

TEST(BadInput, ALineJustUnderTheLimitIsServed) {
    EngineProcess engine;
    auto client = engine.connect();
    const std::string head = R"({"id":"fits","method":"runtime/ping","params":{"pad":")";
    const std::string tail = "\"}}";
    std::string line =
        head + std::string(mirel_server::rpc::kMaxLineBytes - head.size() - tail.size(), 'y') + tail;
    ASSERT_EQ(line.size(), mirel_server::rpc::kMaxLineBytes);
    std::thread writer([&] { (void)client->sendLine(line); });
    auto r = client->readJson(60s);
    writer.join();
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["id"], "fits");
    EXPECT_EQ((*r)["result"]["ok"], true);
}

TEST(BadInput, InvalidUtf8EndsOnlyThatConnection) {
    EngineProcess engine;
    auto bystander = engine.connect();
    auto client = engine.connect();
    ASSERT_TRUE(client->sendLine("{\"id\":\"a\",\"method\":\"runtime/ping\",\"x\":\"\xff\xfe\"}"));
    EXPECT_TRUE(client->waitForClose());
    EXPECT_FALSE(client->readLine(50ms));
    expectServes(*bystander);
    expectServes(*engine.connect());
}

TEST(BadInput, AClientThatVanishesMidWriteLeavesTheServerUp) {
    EngineProcess engine;
    for (int round = 0; round < 3; ++round) {
        auto client = engine.connect();
        // Many requests, then gone without reading a single answer: the
        // engine's writes hit a closed peer.
        std::string burst;
        for (int i = 0; i < 2000; ++i) {
            burst += R"({"id":"x","method":"runtime/initialize"})"
                     "\n";
        }
        ASSERT_TRUE(client->sendRaw(burst));
        linger hard{1, 0}; // reset instead of an orderly close
        ::setsockopt(client->fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    EXPECT_TRUE(engine.process().running());
    expectServes(*engine.connect());
}

TEST(Connections, TwoClientsAreServedConcurrently) {
    EngineProcess engine;
    auto idle = engine.connect();
    // A client that sent half a line holds only its own thread.
    ASSERT_TRUE(idle->sendRaw(R"({"id":"half","method":"runtime/)"));
    auto busy = engine.connect();
    for (int i = 0; i < 20; ++i) {
        expectServes(*busy);
    }
    ASSERT_TRUE(idle->sendRaw("ping\"}\n"));
    auto r = idle->readJson();
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["id"], "half");
    // A client that closes ends only its own connection.
    idle.reset();
    expectServes(*busy);
}
