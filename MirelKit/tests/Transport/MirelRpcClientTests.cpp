#include <gtest/gtest.h>

#include <future>

#include "EngineProcess.h"
#include "FakeEngine.h"
#include "Logging/InMemoryLogSink.h"
#include "Protocol/MirelErrorCode.h"
#include "TempDir.h"
#include "Transport/MirelRpcClient.h"
#include "Transport/UnixSocket.h"

using namespace mirel;
using mirel::testing::FakeEngine;

namespace {

MirelErrorCode codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const MirelError& e) {
        return e.code();
    }
    ADD_FAILURE() << "no MirelError";
    return MirelErrorCode::notSupported;
}

QString q(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

std::string initAnswer(const char* version) {
    return std::string(R"({"jsonrpc":"2.0","id":"rpc_init","result":{"protocolVersion":")") + version +
           R"(","engineKind":"mirel-server","engineVersion":"0.1.0","capabilities":["chat.core"]}})";
}

} // namespace

TEST(MirelRpcClient, InitializeSendsOneLineAndChecksTheVersion) {
    mirel::testing::TempDir dir;
    std::string version = "1.7";
    FakeEngine engine(dir / "e.sock", FakeEngine::answerEach(
                                          [&](const std::string&) { return initAnswer(version.c_str()); }));
    auto sink = std::make_shared<InMemoryLogSink>();
    MirelRpcClient client(q(engine.path()), sink);

    auto r = client.initialize("0.1.0", "/tmp");
    EXPECT_EQ(r.engineKind, EngineKind::mirelServer);
    const auto sent = nlohmann::json::parse(engine.received().at(0));
    EXPECT_EQ(sent, nlohmann::json::parse(R"({"jsonrpc":"2.0","id":"rpc_init","method":"runtime/initialize",
        "params":{"clientVersion":"0.1.0","protocolVersion":"1.0","defaultWorkspacePath":"/tmp"}})"));
    EXPECT_EQ(engine.received().at(0).find('/'), engine.received().at(0).find("runtime/initialize") + 7)
        << "slashes are written unescaped";

    version = "2.0";
    EXPECT_EQ(codeOf([&] { client.initialize("0.1.0", "/tmp"); }), MirelErrorCode::invalidProtocolFrame);
}

TEST(MirelRpcClient, ResultRecordsAreStrict) {
    mirel::testing::TempDir dir;
    std::string answer;
    FakeEngine engine(dir / "e.sock", FakeEngine::answerEach([&](const std::string&) { return answer; }));
    MirelRpcClient client(q(engine.path()), nullptr);
    const std::string good =
        R"({"engineKind":"mirel-server","coldStartMs":3,"uptimeMs":10,"rssBytes":4096,"activeTurns":0})";
    answer = R"({"jsonrpc":"2.0","id":"x","result":)" + good + "}";
    EXPECT_EQ(client.metrics().rssBytes, 4096u);
    for (
        const char* bad :
        {R"({"engineKind":"mirel-server","coldStartMs":3,"uptimeMs":10,"rssBytes":4096})",
         R"({"engineKind":"other","coldStartMs":3,"uptimeMs":10,"rssBytes":4096,"activeTurns":0})",
         R"({"engineKind":"mirel-server","coldStartMs":-3,"uptimeMs":10,"rssBytes":4096,"activeTurns":0})"}) {
        answer = std::string(R"({"jsonrpc":"2.0","id":"x","result":)") + bad + "}";
        EXPECT_EQ(codeOf([&] { client.metrics(); }), MirelErrorCode::invalidProtocolFrame) << bad;
    }
    answer = R"({"jsonrpc":"1.0","id":"x","result":{"ok":true}})";
    EXPECT_EQ(codeOf([&] { client.shutdown(); }), MirelErrorCode::invalidProtocolFrame);
    answer = R"({"jsonrpc":"2.0","id":"x"})";
    EXPECT_EQ(codeOf([&] { client.shutdown(); }), MirelErrorCode::invalidProtocolFrame);
    answer = R"({"jsonrpc":"2.0","id":"x","result":{"ok":false}})";
    EXPECT_FALSE(client.togglePlugin("p", true));
}

TEST(MirelRpcClient, ErrorResponsesThrowTheirCodeAndLogOnce) {
    mirel::testing::TempDir dir;
    FakeEngine engine(dir / "e.sock", FakeEngine::answerEach([](const std::string&) {
                          return std::string(
                              R"({"jsonrpc":"2.0","id":"rpc_plugin","result":{"ok":true},)"
                              R"("error":{"code":"NOT_SUPPORTED","message":"m","retryable":false}})");
                      }));
    auto sink = std::make_shared<InMemoryLogSink>();
    MirelRpcClient client(q(engine.path()), sink);
    EXPECT_EQ(codeOf([&] { client.togglePlugin("p", true); }), MirelErrorCode::notSupported);
    auto events = sink->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, "WARN");
    EXPECT_EQ(events[0].module, "rpc.client");
    EXPECT_EQ(events[0].event, "rpc_error");
    EXPECT_EQ(events[0].fields,
              (LogFields{{"method", "plugin/toggle"}, {"rpcId", "rpc_pl"}, {"errorCode", "NOT_SUPPORTED"}}));
}

TEST(MirelRpcClient, ExchangeFramingAndConnectionFailures) {
    mirel::testing::TempDir dir;
    // An answer in pieces, with bytes after the line feed.
    FakeEngine pieces(dir / "p.sock", [](FakeEngine::Connection& c) {
        c.readLine();
        c.writeRaw(R"({"jsonrpc":"2.0",)");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.writeRaw(R"("id":"rpc_ping","result":{"ok":true,"uptimeMs":1,"rssBytes":2}})"
                   "\ntrailing garbage");
    });
    EXPECT_EQ(MirelRpcClient(q(pieces.path()), nullptr).ping(), (PingResult{true, 1, 2}));

    FakeEngine closer(dir / "c.sock", [](FakeEngine::Connection& c) {
        c.readLine();
        c.close();
    });
    EXPECT_EQ(codeOf([&] { MirelRpcClient(q(closer.path()), nullptr).ping(); }),
              MirelErrorCode::invalidProtocolFrame);

    EXPECT_EQ(codeOf([&] { MirelRpcClient(q(dir / "missing.sock"), nullptr).ping(); }),
              MirelErrorCode::runtimeCrashed);

    // 104 bytes fail before any attempt; 103 are attempted (and find nothing).
    const std::string base = (dir / "").string();
    const QString p104 = QString::fromStdString(base + std::string(104 - base.size(), 'a'));
    const QString p103 = QString::fromStdString(base + std::string(103 - base.size(), 'a'));
    EXPECT_EQ(codeOf([&] { MirelRpcClient(p104, nullptr).ping(); }), MirelErrorCode::invalidParams);
    EXPECT_EQ(codeOf([&] { MirelRpcClient(p103, nullptr).ping(); }), MirelErrorCode::runtimeCrashed);

    // More than the limit without a line feed.
    FakeEngine flood(dir / "f.sock", [](FakeEngine::Connection& c) {
        c.readLine();
        c.writeRaw(std::string(200, 'x'));
    });
    EXPECT_EQ(codeOf([&] { UnixDomainSocketExchange::sendAndReceiveLine(q(flood.path()), "{}\n", 100); }),
              MirelErrorCode::invalidProtocolFrame);
}

TEST(MirelRpcClient, ConcurrentCallsUseTheirOwnConnections) {
    mirel::testing::TempDir dir;
    FakeEngine engine(
        dir / "e.sock", FakeEngine::answerEach([](const std::string&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return std::string(
                R"({"jsonrpc":"2.0","id":"rpc_ping","result":{"ok":true,"uptimeMs":1,"rssBytes":2}})");
        }));
    MirelRpcClient client(q(engine.path()), nullptr);
    auto a = std::async(std::launch::async, [&] { return client.ping(); });
    auto b = std::async(std::launch::async, [&] { return client.ping(); });
    EXPECT_TRUE(a.get().ok);
    EXPECT_TRUE(b.get().ok);
    EXPECT_EQ(engine.connectionCount(), 2);
}

// Calls over one held connection: an answer that arrived with the one
// before it is not lost, and a deadline ends the wait for one that never
// comes.
TEST(MirelRpcClient, CallsOverOneConnectionKeepLaterAnswersAndHonourTheDeadline) {
    mirel::testing::TempDir dir;
    const std::string pong =
        R"({"jsonrpc":"2.0","id":"rpc_ping","result":{"ok":true,"uptimeMs":%,"rssBytes":2}})";
    auto answer = [&](int uptime) {
        std::string s = pong;
        s.replace(s.find('%'), 1, std::to_string(uptime));
        return s;
    };
    FakeEngine engine(dir / "e.sock", [&](FakeEngine::Connection& c) {
        c.readLine();
        c.writeRaw(answer(1) + "\n" + answer(2) + "\n");
        while (c.readLine()) {
        }
    });
    const QString path = q(engine.path());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    MirelRpcClient client =
        MirelRpcClient::overConnection(UnixSocket::connect(path), path, nullptr, deadline);
    EXPECT_EQ(client.ping().uptimeMs, 1u);
    EXPECT_EQ(client.ping().uptimeMs, 2u);
    EXPECT_THROW(client.ping(), UnixDomainSocketExchange::ExchangeTimedOut);
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
    EXPECT_EQ(engine.connectionCount(), 1);
}

// The handshake over a held connection takes one round trip: the engine
// has both requests before it answers either. An incompatible initialize
// answer fails it all the same.
TEST(MirelRpcClient, InitializeThenMetricsSendsBothRequestsAtOnce) {
    mirel::testing::TempDir dir;
    std::string version = "1.2";
    FakeEngine engine(dir / "e.sock", [&](FakeEngine::Connection& c) {
        auto first = c.readLine();
        auto second = c.readLine(std::chrono::milliseconds(2000));
        if (!first || !second)
            return;
        c.writeRaw(
            initAnswer(version.c_str()) + "\n" +
            R"({"jsonrpc":"2.0","id":"rpc_metrics","result":{"engineKind":"mirel-server","coldStartMs":3,)"
            R"("uptimeMs":10,"rssBytes":4096,"activeTurns":0}})"
            "\n");
        while (c.readLine()) {
        }
    });
    const QString path = q(engine.path());
    auto [init, metrics] = MirelRpcClient::overConnection(UnixSocket::connect(path), path, nullptr)
                               .initializeThenMetrics("0.1.0", "/tmp");
    EXPECT_EQ(init.protocolVersion, "1.2");
    EXPECT_EQ(metrics.rssBytes, 4096u);
    const auto sent = engine.received();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(sent[1]).at("method"), "runtime/metrics");

    version = "2.0";
    EXPECT_EQ(codeOf([&] {
                  MirelRpcClient::overConnection(UnixSocket::connect(path), path, nullptr)
                      .initializeThenMetrics("0.1.0", "/tmp");
              }),
              MirelErrorCode::invalidProtocolFrame);
}

TEST(MirelRpcClient, HandshakeWithTheRealEngine) {
    mirel::testing::EngineProcess engine;
    MirelRpcClient client(QString::fromStdString(engine.socketPath()), nullptr);
    const auto init = client.initialize("0.1.0", "/tmp");
    EXPECT_EQ(init.engineKind, EngineKind::mirelServer);
    const auto m = client.metrics();
    EXPECT_EQ(m.engineKind, EngineKind::mirelServer);
    EXPECT_GT(m.rssBytes, 0u);
    EXPECT_TRUE(client.ping().ok);
    EXPECT_EQ(codeOf([&] { client.togglePlugin("x", true); }), MirelErrorCode::notSupported);
    EXPECT_TRUE(client.shutdown());
}
