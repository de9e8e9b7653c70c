#include <gtest/gtest.h>

#include "../FailureKind.h"
#include "Client/MemoryRpcClient.h"
#include "Client/PairingRpcClient.h"
#include "Client/RosterSessionClient.h"
#include "FakeEngine.h"
#include "Logging/InMemoryLogSink.h"
#include "Protocol/JsonReader.h"
#include "TempDir.h"
#include "Transport/PersistentUDSClient.h"

using namespace mirel;
using mirel::testing::failureKind;
using mirel::testing::FakeEngine;
using nlohmann::json;

namespace {

// An invoke function that records what it was asked and answers from a script.
struct ScriptedInvoke {
    struct Call {
        QString method;
        json params;
    };
    std::vector<Call> calls;
    std::function<std::string(const QString&)> answer;

    RpcInvoke fn() {
        return [this](const QString& method, const std::string& params) {
            calls.push_back({method, json::parse(params)});
            return answer(method);
        };
    }
    void answerWith(std::string bytes) {
        answer = [bytes](const QString&) { return bytes; };
    }
    void failWith(MirelErrorCode code) {
        answer = [code](const QString&) -> std::string { throw MirelError(code); };
    }
};

LogFields fields(std::initializer_list<std::pair<const QString, QString>> f) {
    return LogFields(f);
}

const char* kEntry = R"({"id":"m1","scope":"bot","kind":"fact","rev":3,"title":"T","body":"B","extra":1})";

} // namespace

TEST(MemoryRpcClient, SendsItsParamsAndLogsSuccesses) {
    ScriptedInvoke inv;
    auto sink = std::make_shared<InMemoryLogSink>();
    MemoryRpcClient client(inv.fn(), sink);

    inv.answerWith(std::string(R"({"entries":[)") + kEntry + "]}");
    const auto listed = client.list(QStringLiteral("bot"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], (MemoryItemSummary{"m1", "bot", "fact", 3, "T", "B"}));

    const auto searched = client.search(QStringLiteral("needle"), std::nullopt);
    EXPECT_EQ(searched.size(), 1u);
    client.search(QStringLiteral("needle"), QStringLiteral("team"));

    inv.answerWith(std::string(R"({"entry":)") + kEntry + "}");
    EXPECT_EQ(client.write({"bot", "m1", "T", "B", std::nullopt}).rev, 3);
    client.write({"bot", "m1", "T", "B", 2});

    inv.answerWith(R"({"ok":false})");
    EXPECT_FALSE(client.undo(QStringLiteral("bot")));

    ASSERT_EQ(inv.calls.size(), 6u);
    EXPECT_EQ(inv.calls[0].method, "memory/list");
    EXPECT_EQ(inv.calls[0].params, json::parse(R"({"scope":"bot"})"));
    EXPECT_EQ(inv.calls[1].params, json::parse(R"({"query":"needle"})")) << "no scope key without a scope";
    EXPECT_EQ(inv.calls[2].params, json::parse(R"({"query":"needle","scope":"team"})"));
    EXPECT_EQ(inv.calls[3].params, json::parse(R"({"scope":"bot","id":"m1","title":"T","body":"B"})"));
    EXPECT_EQ(inv.calls[4].params.at("expectedRev"), 2);
    EXPECT_TRUE(inv.calls[4].params.at("expectedRev").is_number_integer());
    EXPECT_EQ(inv.calls[5].params, json::parse(R"({"scope":"bot"})"));

    const auto events = sink->events();
    ASSERT_EQ(events.size(), 6u);
    const std::vector<std::pair<QString, LogFields>> expected = {
        {"list_ok", fields({{"scope", "bot"}, {"count", "1"}})},
        {"search_ok", fields({{"scope", "all"}, {"count", "1"}})},
        {"search_ok", fields({{"scope", "team"}, {"count", "1"}})},
        {"write_ok", fields({{"scope", "bot"}, {"id", "m1"}, {"rev", "3"}})},
        {"write_ok", fields({{"scope", "bot"}, {"id", "m1"}, {"rev", "3"}})},
        {"undo_ok", fields({{"scope", "bot"}, {"ok", "false"}})},
    };
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].module, "memory.rpc");
        EXPECT_EQ(events[i].level, "INFO");
        EXPECT_EQ(events[i].event, expected[i].first);
        EXPECT_EQ(events[i].fields, expected[i].second);
        EXPECT_FALSE(events[i].ts.isEmpty());
    }
}

TEST(MemoryRpcClient, FailuresAreLoggedOnceAndPassedOn) {
    struct Case {
        const char* name;
        std::function<void(ScriptedInvoke&)> script;
        std::string failure;
        QString errorCode;
    };
    const std::vector<Case> cases = {
        {"engine error", [](ScriptedInvoke& i) { i.failWith(MirelErrorCode::permissionDenied); },
         "PERMISSION_DENIED", "PERMISSION_DENIED"},
        {"other error",
         [](ScriptedInvoke& i) {
             i.answer = [](const QString&) -> std::string { throw std::runtime_error("x"); };
         },
         "runtime_error", "INVALID_PROTOCOL_FRAME"},
        {"no entries", [](ScriptedInvoke& i) { i.answerWith("{}"); }, "JsonReadError",
         "INVALID_PROTOCOL_FRAME"},
        {"entry without kind",
         [](ScriptedInvoke& i) {
             i.answerWith(R"({"entries":[{"id":"a","scope":"s","rev":1,"title":"","body":""}]})");
         },
         "JsonReadError", "INVALID_PROTOCOL_FRAME"},
        {"fractional rev",
         [](ScriptedInvoke& i) {
             i.answerWith(
                 R"({"entries":[{"id":"a","scope":"s","kind":"k","rev":1.5,"title":"","body":""}]})");
         },
         "JsonReadError", "INVALID_PROTOCOL_FRAME"},
        {"not JSON", [](ScriptedInvoke& i) { i.answerWith("nope"); }, "JsonReadError",
         "INVALID_PROTOCOL_FRAME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedInvoke inv;
        c.script(inv);
        auto sink = std::make_shared<InMemoryLogSink>();
        MemoryRpcClient client(inv.fn(), sink);
        EXPECT_EQ(failureKind([&] { client.search(QStringLiteral("q"), std::nullopt); }), c.failure);
        const auto events = sink->events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].level, "WARN");
        EXPECT_EQ(events[0].event, "rpc_failed");
        EXPECT_EQ(events[0].fields,
                  fields({{"method", "memory/search"}, {"scope", "all"}, {"errorCode", c.errorCode}}));
    }
}

TEST(PairingRpcClient, CreateRedeemAndRevoke) {
    ScriptedInvoke inv;
    auto sink = std::make_shared<InMemoryLogSink>();
    PairingRpcClient client(inv.fn(), sink);

    inv.answerWith(R"({"pairingId":"p1","pin":"4711","expiresAt":1700000000000})");
    EXPECT_EQ(client.createPairing(std::nullopt), (PairingSession{"p1", "4711", 1700000000000}));
    client.createPairing(60000);
    inv.answerWith(R"({"deviceId":"d1","token":"tok-secret","pairedAt":5})");
    EXPECT_EQ(client.redeemPairing("p1", "4711", "Phone"), (PairedDevice{"d1", "tok-secret", 5}));

    EXPECT_EQ(inv.calls[0].params, json::object());
    EXPECT_EQ(inv.calls[1].params, json::parse(R"({"ttlMs":60000})"));
    EXPECT_EQ(inv.calls[2].params, json::parse(R"({"pairingId":"p1","pin":"4711","deviceName":"Phone"})"));
    const auto events = sink->events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].fields, fields({{"pairingId", "p1"}, {"expiresAt", "1700000000000"}}));
    EXPECT_EQ(events[2].event, "redeem_ok");
    EXPECT_EQ(events[2].fields, fields({{"pairingId", "p1"}, {"deviceId", "d1"}, {"deviceName", "Phone"}}));
    for (const auto& e : events) {
        EXPECT_EQ(e.module, "pairing.rpc");
        for (const auto& [k, v] : e.fields) {
            EXPECT_FALSE(v.contains("4711") || v.contains("tok-secret")) << "no PIN or token in the log";
        }
    }
}

TEST(PairingRpcClient, RevokeAnswers) {
    struct Case {
        const char* result;
        std::optional<bool> answer; // nullopt: unusable
    } cases[] = {
        {"true", true},
        {"false", false},
        {R"({"revoked":false})", false},
        {R"({"ok":true,"revoked":false})", true},
        {R"({"ok":false})", false},
        {"{}", std::nullopt},
        {R"({"revoked":true,"deviceId":"d1"})", std::nullopt},
        {"1", std::nullopt},
        {R"("yes")", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        ScriptedInvoke inv;
        inv.answerWith(c.result);
        auto sink = std::make_shared<InMemoryLogSink>();
        PairingRpcClient client(inv.fn(), sink);
        if (c.answer) {
            EXPECT_EQ(client.revokeDevice("d1"), *c.answer);
            ASSERT_EQ(sink->events().size(), 1u);
            EXPECT_EQ(sink->events()[0].level, "INFO");
            EXPECT_EQ(sink->events()[0].fields,
                      fields({{"deviceId", "d1"}, {"revoked", *c.answer ? "true" : "false"}}));
        } else {
            EXPECT_EQ(failureKind([&] { client.revokeDevice("d1"); }), "INVALID_PROTOCOL_FRAME");
            ASSERT_EQ(sink->events().size(), 1u);
            EXPECT_EQ(sink->events()[0].fields,
                      fields({{"method", "pairing/revoke"}, {"errorCode", "INVALID_PROTOCOL_FRAME"}}));
        }
        EXPECT_EQ(inv.calls.at(0).params, json::parse(R"({"deviceId":"d1"})"));
    }
}

TEST(PairingRpcClient, AFailedCallIsLoggedByCreateAndRedeemButNotByRevoke) {
    ScriptedInvoke inv;
    inv.failWith(MirelErrorCode::notSupported);
    auto sink = std::make_shared<InMemoryLogSink>();
    PairingRpcClient client(inv.fn(), sink);
    EXPECT_EQ(failureKind([&] { client.revokeDevice("d1"); }), "NOT_SUPPORTED");
    EXPECT_TRUE(sink->events().empty());
    EXPECT_EQ(failureKind([&] { client.createPairing(std::nullopt); }), "NOT_SUPPORTED");
    EXPECT_EQ(failureKind([&] { client.redeemPairing("p", "1", "n"); }), "NOT_SUPPORTED");
    ASSERT_EQ(sink->events().size(), 2u);
    EXPECT_EQ(sink->events()[0].fields,
              fields({{"method", "pairing/create"}, {"errorCode", "NOT_SUPPORTED"}}));
    EXPECT_EQ(sink->events()[1].fields,
              fields({{"method", "pairing/redeem"}, {"errorCode", "NOT_SUPPORTED"}}));

    inv.answerWith(R"({"pairingId":"p1","expiresAt":1})"); // no pin
    EXPECT_EQ(failureKind([&] { client.createPairing(std::nullopt); }), "JsonReadError");
    EXPECT_EQ(sink->events().back().fields.at("errorCode"), "INVALID_PROTOCOL_FRAME");
}

TEST(RosterSessionClient, KeepsRowsWithBothIdsTrimmed) {
    ScriptedInvoke inv;
    auto sink = std::make_shared<InMemoryLogSink>();
    RosterSessionClient client(inv.fn(), sink);
    inv.answerWith(R"({"bots":[
        {"id":"  b1 ","currentSessionId":"s1\n","name":"x","tags":["t"],"workspace_id":"w"},
        {"id":"","currentSessionId":"s2"},
        {"id":"   ","currentSessionId":"s3"},
        {"id":"b4"},
        {"id":"b5","currentSessionId":null},
        {"id":"b6","currentSessionId":"  "},
        {"currentSessionId":"s7"},
        {"id":"b1","currentSessionId":"s8"}
    ]})");
    const auto rows = client.listBotSessions();
    EXPECT_EQ(rows, (std::vector<RosterBotSessionRow>{{"b1", QString("s1")}, {"b1", QString("s8")}}));
    EXPECT_EQ(inv.calls.at(0).method, "roster/list");
    EXPECT_EQ(inv.calls.at(0).params, json::object());
    ASSERT_EQ(sink->events().size(), 1u);
    EXPECT_EQ(sink->events()[0].module, "roster.session");
    EXPECT_EQ(sink->events()[0].fields, fields({{"count", "2"}}));

    inv.answerWith(R"({"bots":[]})");
    EXPECT_TRUE(client.listBotSessions().empty());
    EXPECT_EQ(sink->events().back().fields, fields({{"count", "0"}}));
}

TEST(RosterSessionClient, UnreadableResultsFail) {
    for (const char* result : {"{}", R"({"bots":{}})", R"({"bots":[{"id":7}]})",
                               R"({"bots":[{"id":"b","currentSessionId":1}]})"}) {
        SCOPED_TRACE(result);
        ScriptedInvoke inv;
        inv.answerWith(result);
        auto sink = std::make_shared<InMemoryLogSink>();
        RosterSessionClient client(inv.fn(), sink);
        EXPECT_EQ(failureKind([&] { client.listBotSessions(); }), "JsonReadError");
        ASSERT_EQ(sink->events().size(), 1u);
        EXPECT_EQ(sink->events()[0].fields,
                  fields({{"method", "roster/list"}, {"errorCode", "INVALID_PROTOCOL_FRAME"}}));
    }
    ScriptedInvoke inv;
    inv.failWith(MirelErrorCode::runtimeCrashed);
    auto sink = std::make_shared<InMemoryLogSink>();
    EXPECT_EQ(failureKind([&] { RosterSessionClient(inv.fn(), sink).listBotSessions(); }), "RUNTIME_CRASHED");
    EXPECT_EQ(sink->events().at(0).fields.at("errorCode"), "RUNTIME_CRASHED");
}

TEST(UdsInvoke, CarriesRequestsOverAPersistentConnection) {
    mirel::testing::TempDir dir{"fi"};
    FakeEngine engine(dir / "e.sock",
                      FakeEngine::answerEach([](const std::string& line) -> std::optional<std::string> {
                          const auto req = json::parse(line);
                          const auto id = req.at("id").dump();
                          if (req.at("method") == "pairing/revoke") {
                              return R"({"jsonrpc":"2.0","id":)" + id +
                                     R"(,"error":{"code":"NOT_SUPPORTED","message":"no","retryable":false}})";
                          }
                          return R"({"jsonrpc":"2.0","id":)" + id +
                                 R"(,"result":{"bots":[{"id":"b1","currentSessionId":"s1"}]}})";
                      }));
    auto sink = std::make_shared<InMemoryLogSink>();
    auto uds = PersistentUDSClient::make(QString::fromStdString(engine.path().string()), sink);
    auto invoke = makeUdsInvoke(uds);
    EXPECT_EQ(RosterSessionClient(invoke, sink).listBotSessions(),
              (std::vector<RosterBotSessionRow>{{"b1", QString("s1")}}));
    EXPECT_EQ(failureKind([&] { PairingRpcClient(invoke, sink).revokeDevice("d1"); }), "NOT_SUPPORTED");
    EXPECT_EQ(failureKind([&] { invoke("x", "[1]"); }), "INVALID_PROTOCOL_FRAME");
    const auto received = engine.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(json::parse(received[0]),
              json::parse(R"({"jsonrpc":"2.0","id":"rpc_d1","method":"roster/list","params":{}})"));
    EXPECT_EQ(json::parse(received[1]),
              json::parse(
                  R"({"jsonrpc":"2.0","id":"rpc_d2","method":"pairing/revoke","params":{"deviceId":"d1"}})"));
    uds->disconnect();
}
