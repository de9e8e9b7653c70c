// The runtime methods and the request envelope, against the real engine.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EngineProcess.h"

using mirel::testing::EngineProcess;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The keys of an object in the order the line carried them.
std::vector<std::string> keysInLineOrder(const std::string& line) {
    std::vector<std::string> keys;
    json parsed = json::parse(line, [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth == 1 && event == json::parse_event_t::key) {
            keys.push_back(parsed.get<std::string>());
        }
        return true;
    });
    (void)parsed;
    return keys;
}

std::vector<std::string> nestedKeysInLineOrder(const std::string& line, int wantDepth) {
    std::vector<std::string> keys;
    json parsed = json::parse(line, [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth == wantDepth && event == json::parse_event_t::key) {
            keys.push_back(parsed.get<std::string>());
        }
        return true;
    });
    (void)parsed;
    return keys;
}

} // namespace

TEST(RuntimeMethods, InitializeReportsIdentityAndLogsHandshake) {
    EngineProcess engine;
    auto client = engine.connect();
    ASSERT_TRUE(client);
    auto resp = client->request(
        "runtime/initialize",
        {{"clientVersion", "0.1.0"}, {"protocolVersion", "9.9"}, {"defaultWorkspacePath", "/x"}});
    ASSERT_TRUE(resp);
    EXPECT_EQ((*resp)["jsonrpc"], "2.0");
    const json expected = {
        {"protocolVersion", "1.0"},
        {"engineKind", "mirel-server"},
        {"engineVersion", "0.1.0"},
        {"capabilities", {"chat.core", "tools.basic", "memory.basic"}},
        {"initialSnapshot",
         {{"workspaces", json::array()}, {"bots", json::array()}, {"tags", json::array()}}}};
    EXPECT_EQ((*resp)["result"], expected);
    EXPECT_NE(engine.logText().find(
                  R"({"level":"INFO","module":"runtime.uds","event":"handshake.ok","extra":"mirel-server"})"
                  "\n"),
              std::string::npos);
}

TEST(RuntimeMethods, PingAndMetricsReportPositiveResidentMemory) {
    EngineProcess engine;
    auto client = engine.connect();
    auto ping = client->request("runtime/ping");
    ASSERT_TRUE(ping);
    EXPECT_EQ((*ping)["result"]["ok"], true);
    EXPECT_TRUE((*ping)["result"]["uptimeMs"].is_number_unsigned());
    EXPECT_GT((*ping)["result"]["rssBytes"].get<uint64_t>(), 0u);

    auto metrics = client->request("runtime/metrics");
    ASSERT_TRUE(metrics);
    const auto& r = (*metrics)["result"];
    EXPECT_EQ(r["engineKind"], "mirel-server");
    EXPECT_EQ(r["activeTurns"], 0);
    EXPECT_TRUE(r["coldStartMs"].is_number_unsigned());
    EXPECT_GE(r["uptimeMs"].get<uint64_t>(), (*ping)["result"]["uptimeMs"].get<uint64_t>());
    EXPECT_GT(r["rssBytes"].get<uint64_t>(), 0u);
    EXPECT_EQ(r.size(), 5u);
}

TEST(RuntimeMethods, ResponsesAreCompactWithKeysInByteOrder) {
    EngineProcess engine;
    auto client = engine.connect();
    ASSERT_TRUE(client->sendLine(R"({"jsonrpc":"2.0","method":"runtime/ping","id":"a","params":{}})"));
    auto line = client->readLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->find(' '), std::string::npos);
    EXPECT_EQ(keysInLineOrder(*line), (std::vector<std::string>{"id", "jsonrpc", "result"}));
    EXPECT_EQ(nestedKeysInLineOrder(*line, 2), (std::vector<std::string>{"ok", "rssBytes", "uptimeMs"}));

    ASSERT_TRUE(client->sendLine(R"({"id":"b","method":"runtime/metrics"})"));
    line = client->readLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(nestedKeysInLineOrder(*line, 2),
              (std::vector<std::string>{"activeTurns", "coldStartMs", "engineKind", "rssBytes", "uptimeMs"}));

    ASSERT_TRUE(client->sendLine(R"({"id":"c","method":"nope/nope"})"));
    line = client->readLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(keysInLineOrder(*line), (std::vector<std::string>{"error", "id", "jsonrpc"}));
    EXPECT_EQ(nestedKeysInLineOrder(*line, 2), (std::vector<std::string>{"code", "message", "retryable"}));
}

TEST(RuntimeMethods, PingAnswersCarryEveryTextIdAsCompactJson) {
    EngineProcess engine;
    auto client = engine.connect();
    // Each id as JSON string text, escapes included.
    const std::string ids[] = {
        "plain",        "", R"(quote \" and backslash \\)", R"(line\nfeed\ttab\u0001\u001f)", "ünïcødé ✓",
        R"(del\u007f)",
    };
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(client->sendLine(R"({"jsonrpc":"2.0","id":")" + id + R"(","method":"runtime/ping"})"));
        auto line = client->readLine();
        ASSERT_TRUE(line);
        const json parsed = json::parse(*line);
        // Byte for byte the compact rendering with keys in byte order.
        EXPECT_EQ(*line, parsed.dump());
        EXPECT_EQ(parsed["id"], json::parse("\"" + id + "\""));
        EXPECT_EQ(parsed["result"]["ok"], true);
        EXPECT_EQ(parsed["result"].size(), 3u);
    }
}

TEST(RuntimeMethods, IdsThatAreNotTextAreAnsweredAsNull) {
    EngineProcess engine;
    auto client = engine.connect();
    struct Case {
        const char* line;
        const char* why;
    };
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":7,"method":"runtime/ping"})", "numeric id"},
        {R"({"jsonrpc":"2.0","method":"runtime/ping"})", "missing id (a client notification)"},
        {R"({"jsonrpc":"2.0","id":null,"method":"runtime/ping"})", "null id"},
        {R"({"jsonrpc":"2.0","id":{"x":1},"method":"runtime/ping"})", "object id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(client->sendLine(c.line));
        auto resp = client->readJson();
        ASSERT_TRUE(resp);
        EXPECT_EQ((*resp)["id"], "null");
        EXPECT_EQ((*resp)["result"]["ok"], true);
    }
}

TEST(RuntimeMethods, ShutdownAnswersRemovesSocketAndExitsZero) {
    EngineProcess engine;
    auto other = engine.connect(); // an idle connection must not hold the engine up
    auto client = engine.connect();
    ASSERT_TRUE(client->sendLine(R"({"jsonrpc":"2.0","id":"s","method":"runtime/shutdown"})"
                                 "\n"
                                 R"({"jsonrpc":"2.0","id":"after","method":"runtime/ping"})"));
    auto resp = client->readJson();
    ASSERT_TRUE(resp);
    EXPECT_EQ(*resp, json({{"id", "s"}, {"jsonrpc", "2.0"}, {"result", {{"ok", true}}}}));
    // Nothing after the shutdown request is read or answered.
    EXPECT_TRUE(client->waitForClose());
    EXPECT_FALSE(client->readLine(100ms));

    EXPECT_EQ(engine.waitForExit(), 0);
    EXPECT_FALSE(std::filesystem::exists(engine.socketPath()));
    EXPECT_NE(engine.logText().find(
                  R"({"level":"INFO","module":"runtime.uds","event":"server.stopped","extra":"graceful"})"),
              std::string::npos);
}
