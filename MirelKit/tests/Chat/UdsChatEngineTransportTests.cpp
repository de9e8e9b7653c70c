// The socket chat transport against a scripted engine on a real socket.
#include <gtest/gtest.h>

#include <condition_variable>

#include <future>
#include <thread>

#include "Chat/UdsChatEngineTransport.h"
#include "FakeEngine.h"
#include "Logging/InMemoryLogSink.h"
#include "TempDir.h"
#include "Wait.h"

using namespace mirel;
using mirel::testing::FakeEngine;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

template <typename F> std::optional<MirelErrorCode> codeOf(F&& f) {
    try {
        f();
    } catch (const MirelError& e) {
        return e.code();
    }
    return std::nullopt;
}

std::string note(const std::string& method, const json& params) {
    return json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump();
}

// Events as short texts ("delta a1", "done"), for readable comparisons.
std::vector<std::string> described(const std::vector<ChatTurnEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        switch (e.kind) {
        case ChatTurnEvent::Kind::delta:
            out.push_back("delta " + e.text.toStdString());
            break;
        case ChatTurnEvent::Kind::done:
            out.push_back("done");
            break;
        case ChatTurnEvent::Kind::stopped:
            out.push_back("stopped");
            break;
        default:
            out.push_back("other");
        }
    }
    return out;
}

std::vector<ChatTurnEvent> drain(const ChatTurnHandle& h) {
    std::vector<ChatTurnEvent> out;
    while (auto e = h.events->nextFor(20s)) {
        out.push_back(*e);
    }
    return out;
}

// An engine the test drives: each connection is handed over and stays open
// until the fixture ends (or the test closes it).
struct Engine {
    mirel::testing::TempDir dir{"ut"};
    std::shared_ptr<InMemoryLogSink> sink = std::make_shared<InMemoryLogSink>();
    Channel<FakeEngine::Connection*> accepted;
    std::promise<void> stop;
    std::shared_future<void> stopped = stop.get_future().share();
    std::unique_ptr<FakeEngine> engine;
    std::shared_ptr<UdsChatEngineTransport> transport;
    FakeEngine::Connection* current = nullptr;

    Engine() {
        engine = std::make_unique<FakeEngine>(dir / "e.sock", [this](FakeEngine::Connection& c) {
            accepted.send(&c);
            stopped.wait();
        });
        transport = UdsChatEngineTransport::make(QString::fromStdString(engine->path().string()), sink,
                                                 nullptr, QStringLiteral("/work/space"));
    }
    ~Engine() {
        transport.reset();
        stop.set_value();
        engine.reset();
    }
    // The connection now open (waiting for it when the client has just
    // opened it).
    FakeEngine::Connection& conn() {
        if (!current) {
            auto c = accepted.nextFor(20s);
            if (!c) {
                throw std::runtime_error("no connection");
            }
            current = *c;
        }
        return *current;
    }
    void dropConnection() {
        conn().close();
        current = nullptr;
    }
    std::vector<LogEvent> events(const char* name) const {
        std::vector<LogEvent> out;
        for (const auto& e : sink->events()) {
            if (e.event == QLatin1String(name)) {
                out.push_back(e);
            }
        }
        return out;
    }
};

// Starts a turn on another thread and answers its turn/send with `turnId`,
// first writing `before` (lines the engine sends ahead of its response).
struct StartedTurn {
    json request;
    ChatTurnHandle handle;
};
StartedTurn startTurn(Engine& e, const std::string& turnId, const std::vector<std::string>& before = {}) {
    auto pending =
        std::async(std::launch::async, [&] { return e.transport->sendTurn(QStringLiteral("hi")); });
    auto line = e.conn().readLine();
    if (!line) {
        throw std::runtime_error("no turn/send");
    }
    const auto req = json::parse(*line);
    for (const auto& b : before) {
        e.conn().writeLine(b);
    }
    e.conn().writeLine(
        json{{"jsonrpc", "2.0"}, {"id", req.at("id")}, {"result", {{"turnId", turnId}}}}.dump());
    return {req, pending.get()};
}

std::string approvalLine(const std::string& id, const json& params) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "approval/request"}, {"params", params}}.dump();
}

} // namespace

TEST(UdsChatEngineTransport, TurnSendParamsFollowTheHooks) {
    struct Case {
        const char* name;
        std::function<void(UdsChatEngineTransport&)> wire;
        json params;   // expected params
        bool fallback; // one WARN session_id_default_fallback
    };
    const std::vector<Case> cases = {
        {"no hooks", [](auto&) {},
         json{{"sessionId", "default"}, {"text", "hi"}, {"workspaceRoot", "/work/space"}}, true},
        {"trimmed ids and model",
         [](auto& t) {
             t.sessionIdProvider = [] { return QStringLiteral("  s 1 \n"); };
             t.modelProvider = [] { return std::optional<QString>(QStringLiteral("  gpt x\t")); };
             t.reasoningEffortProvider = [] { return std::optional<QString>(QString()); };
             t.modelConfigProvider = [] {
                 return std::optional<TurnModelConfigPayload>(
                     TurnModelConfigPayload("p", "m", "openai-completions", "http://x", std::nullopt));
             };
         },
         json{{"sessionId", "s 1"},
              {"text", "hi"},
              {"workspaceRoot", "/work/space"},
              {"model", "gpt x"},
              {"reasoningEffort", ""},
              {"modelConfig",
               {{"provider", "p"},
                {"modelId", "m"},
                {"apiProtocol", "openai-completions"},
                {"baseURL", "http://x"}}}},
         false},
        {"blank session and model, absent values",
         [](auto& t) {
             t.sessionIdProvider = [] { return QStringLiteral("   "); };
             t.modelProvider = [] { return std::optional<QString>(QStringLiteral("  ")); };
             t.reasoningEffortProvider = [] { return std::optional<QString>(); };
             t.modelConfigProvider = [] {
                 return std::optional<TurnModelConfigPayload>(
                     TurnModelConfigPayload("p", "m", "anthropic-messages", "u", QStringLiteral("KEY_VAR")));
             };
         },
         json{{"sessionId", "default"},
              {"text", "hi"},
              {"workspaceRoot", "/work/space"},
              {"modelConfig",
               {{"provider", "p"},
                {"modelId", "m"},
                {"apiProtocol", "anthropic-messages"},
                {"baseURL", "u"},
                {"apiKeyEnvName", "KEY_VAR"}}}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        c.wire(*e.transport);
        auto t = startTurn(e, "turn_1");
        EXPECT_EQ(t.request.at("method"), "turn/send");
        EXPECT_EQ(t.request.at("id"), "rpc_d1");
        EXPECT_EQ(t.request.at("params"), c.params);
        EXPECT_EQ(t.handle.turnId, "turn_1");
        const auto fallback = e.events("session_id_default_fallback");
        ASSERT_EQ(fallback.size(), c.fallback ? 1u : 0u);
        if (c.fallback) {
            EXPECT_EQ(fallback[0].level, "WARN");
            EXPECT_EQ(fallback[0].module, "uds.turn");
            EXPECT_EQ(fallback[0].fields, (LogFields{{"sessionId", "default"}}));
        }
    }
}

TEST(UdsChatEngineTransport, NotificationsBecomeTheTurnsEvents) {
    Engine e;
    auto t = startTurn(e, "t1", {note("turn.stream.delta", {{"turnId", "t1"}, {"delta", "early"}})});
    for (const auto& line : {
             note("turn.stream.delta", {{"turnId", "other"}, {"delta", "not mine"}}),
             note("turn.stream.delta", {{"delta", "whose?"}}), // no turn id: dropped
             std::string(
                 R"({"jsonrpc":"2.0","method":"turn.done","params":{"turnId":7}})"), // unreadable: dropped
             note("Turn.Done", {{"turnId", "t1"}}),
             note("session.updated", {{"sessionId", "s"}}),
             note("memory.updated", {{"scope", "bot"}}),
             note("turn.tool.update", {{"turnId", "t1"}, {"name", "bash"}, {"callId", "c1"}}),
             note("turn.tool.update", {{"turnId", "t1"}}),
             note("turn.stream.delta", {{"turnId", "t1"}}),
             note("turn.failed", {{"turnId", "t1"}}),
             note("turn.stream.delta", {{"turnId", "t1"}, {"delta", "after the end"}}),
         }) {
        e.conn().writeLine(line);
    }
    EXPECT_EQ(drain(t.handle), (std::vector<ChatTurnEvent>{
                                   ChatTurnEvent::delta("early"),
                                   ChatTurnEvent::toolUpdate("bash", ""),
                                   ChatTurnEvent::toolUpdate("", ""),
                                   ChatTurnEvent::delta(""),
                                   ChatTurnEvent::failed("RUNTIME_CRASHED"),
                               }));
    const auto dropped = e.events("notification.unattributed_dropped");
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0].level, "WARN");
    EXPECT_EQ(dropped[0].fields.at("method"), "turn.stream.delta");
    EXPECT_EQ(dropped[1].fields.at("method"), "turn.done");
}

TEST(UdsChatEngineTransport, EachTurnGetsOnlyTheNotificationsThatNameIt) {
    Engine e;
    auto a = startTurn(e, "a");
    // Turn b's own notifications come before its turn/send answer, mixed
    // with a's; each turn sees exactly its own, in the order written.
    auto b = startTurn(e, "b",
                       {note("turn.stream.delta", {{"turnId", "b"}, {"delta", "b1"}}),
                        note("turn.stream.delta", {{"turnId", "a"}, {"delta", "a1"}}),
                        note("turn.stream.delta", {{"turnId", "b"}, {"delta", "b2"}}),
                        note("turn.stream.delta", {{"turnId", "a"}, {"delta", "a2"}}),
                        note("turn.stream.delta", {{"turnId", "gone"}, {"delta", "nobody's"}})});
    for (int i = 3; i <= 200; ++i) {
        for (const char* t : {"a", "b"}) {
            e.conn().writeLine(note("turn.stream.delta", {{"turnId", t}, {"delta", t + std::to_string(i)}}));
        }
    }
    e.conn().writeLine(note("turn.done", {{"turnId", "b"}}));
    e.conn().writeLine(note("memory.updated", {{"scope", "bot"}}));
    e.conn().writeLine(note("turn.stream.delta", {{"turnId", "a"}, {"delta", "a201"}}));
    e.conn().writeLine(note("turn.stopped", {{"turnId", "a"}}));
    auto expected = [](const char* t, int last, ChatTurnEvent end) {
        std::vector<ChatTurnEvent> out;
        for (int i = 1; i <= last; ++i) {
            out.push_back(ChatTurnEvent::delta(QString::fromStdString(t + std::to_string(i))));
        }
        out.push_back(end);
        return out;
    };
    EXPECT_EQ(described(drain(b.handle)), described(expected("b", 200, ChatTurnEvent::done())));
    EXPECT_EQ(described(drain(a.handle)), described(expected("a", 201, ChatTurnEvent::stopped())));
    EXPECT_TRUE(mirel::testing::waitUntil([&] { return e.transport->subscriptionCount() == 0; }));
    EXPECT_TRUE(e.events("notification.unattributed_dropped").empty());
}

// Lines that arrive together, two turns interleaved with a notice for the
// owner and one turn's end among them: each turn gets exactly its own events
// in order, nothing after its end, and the owner's hook runs once the
// events before its notice are on the turns' streams.
TEST(UdsChatEngineTransport, NotificationsThatArriveTogetherKeepTheirOrderAndPlace) {
    Engine e;
    std::vector<ChatTurnEvent> aAtNotice;
    std::shared_ptr<ChatTurnEventStream> aEvents;
    e.transport->onSessionUpdated = [&](const QString&) {
        while (auto ev = aEvents->tryNext()) {
            aAtNotice.push_back(*ev);
        }
    };
    auto a = startTurn(e, "a");
    aEvents = a.handle.events;
    auto b = startTurn(e, "b");
    auto delta = [](const char* turn, const std::string& text) {
        return R"({"jsonrpc":"2.0","method":"turn.stream.delta","params":{"delta":")" + text +
               R"(","turnId":")" + turn +
               R"("},"seq":1})"
               "\n";
    };
    std::string lines;
    for (int i = 1; i <= 300; ++i) {
        lines += delta("a", "a" + std::to_string(i));
        lines += delta("b", "b" + std::to_string(i));
        if (i == 100) {
            lines += note("session.updated", {{"sessionId", "s"}}) + "\n";
        }
        if (i == 200) {
            lines += note("turn.done", {{"turnId", "b"}}) + "\n";
        }
    }
    lines += note("turn.stopped", {{"turnId", "a"}}) + "\n";
    e.conn().writeRaw(lines);
    auto expected = [](const char* t, int from, int last, std::optional<ChatTurnEvent> end) {
        std::vector<ChatTurnEvent> out;
        for (int i = from; i <= last; ++i) {
            out.push_back(ChatTurnEvent::delta(QString::fromStdString(t + std::to_string(i))));
        }
        if (end) {
            out.push_back(*end);
        }
        return out;
    };
    EXPECT_EQ(drain(b.handle), expected("b", 1, 200, ChatTurnEvent::done()));
    const auto rest = drain(a.handle);
    EXPECT_EQ(aAtNotice, expected("a", 1, 100, std::nullopt));
    EXPECT_EQ(rest, expected("a", 101, 300, ChatTurnEvent::stopped()));
    EXPECT_TRUE(mirel::testing::waitUntil([&] { return e.transport->subscriptionCount() == 0; }));
    EXPECT_TRUE(e.events("notification.unattributed_dropped").empty());
}

TEST(UdsChatEngineTransport, EveryTerminalNotificationEndsTheStream) {
    struct Case {
        json note;
        ChatTurnEvent last;
    };
    const std::vector<Case> cases = {
        {json{{"method", "turn.done"}, {"params", {{"turnId", "t"}}}}, ChatTurnEvent::done()},
        {json{{"method", "turn.stopped"}, {"params", {{"turnId", "t"}}}}, ChatTurnEvent::stopped()},
        {json{{"method", "turn.failed"}, {"params", {{"turnId", "t"}, {"code", "AUTH_INVALID_KEY"}}}},
         ChatTurnEvent::failed("AUTH_INVALID_KEY")},
    };
    Engine e;
    int n = 0;
    for (const auto& c : cases) {
        // Each turn its own id, so that a late line of one is no other's.
        const std::string id = "t" + std::to_string(++n);
        auto t = startTurn(e, id);
        json line = c.note;
        line["jsonrpc"] = "2.0";
        line["params"]["turnId"] = id;
        e.conn().writeLine(line.dump());
        e.conn().writeLine(note("turn.stream.delta", {{"turnId", id}, {"delta", "x"}}));
        EXPECT_EQ(drain(t.handle), std::vector<ChatTurnEvent>{c.last});
    }
}

TEST(UdsChatEngineTransport, ApprovalRequestsAreAnsweredThroughTheHandler) {
    struct Case {
        const char* name;
        std::optional<std::function<QString(const QString&, const QString&, const QString&)>> handler;
        std::string request;
        std::string answer;
        std::vector<std::string> asked;
    };
    const std::vector<Case> cases = {
        {"always",
         [](const QString&, const QString&, const QString&) { return QStringLiteral("always"); },
         approvalLine("srv_3", {{"toolName", "bash"}, {"commandPreview", "ls -la"}, {"scope", "x"}}),
         R"({"jsonrpc":"2.0","id":"srv_3","result":{"decision":"always"}})",
         {"srv_3|bash|ls -la"}},
        {"names its turn",
         [](const QString&, const QString&, const QString&) { return QStringLiteral("once"); },
         approvalLine("srv_8", {{"toolName", "bash"}, {"commandPreview", "ls"}, {"turnId", "turn_9"}}),
         R"({"jsonrpc":"2.0","id":"srv_8","result":{"decision":"once"}})",
         {"srv_8|bash|ls|turn_9"}},
        {"wrong case",
         [](const QString&, const QString&, const QString&) { return QStringLiteral("Always"); },
         approvalLine("srv_4", {{"toolName", "bash"}}),
         R"({"jsonrpc":"2.0","id":"srv_4","result":{"decision":"deny"}})",
         {"srv_4|bash|"}},
        {"unreadable params",
         [](const QString&, const QString&, const QString&) { return QStringLiteral("once"); },
         R"({"jsonrpc":"2.0","id":"srv_5","method":"approval/request","params":{"toolName":3}})",
         R"({"jsonrpc":"2.0","id":"srv_5","result":{"decision":"once"}})",
         {"unknown||"}},
        {"no handler",
         std::nullopt,
         approvalLine("srv_6", {{"toolName", "bash"}}),
         R"({"jsonrpc":"2.0","id":"srv_6","result":{"decision":"deny"}})",
         {}},
        {"other method",
         [](const QString&, const QString&, const QString&) { return QStringLiteral("once"); },
         R"({"jsonrpc":"2.0","id":"srv_7","method":"tool/ask","params":{}})",
         R"({"jsonrpc":"2.0","id":"srv_7","result":{"decision":"deny"}})",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        std::mutex m;
        std::vector<std::string> asked;
        if (c.handler) {
            e.transport->approvalHandler = [&, h = *c.handler](const QString& id, const QString& tool,
                                                               const QString& preview,
                                                               const std::optional<QString>& turnId) {
                std::lock_guard g(m);
                asked.push_back(
                    (id + "|" + tool + "|" + preview + (turnId ? "|" + *turnId : QString())).toStdString());
                return h(id, tool, preview);
            };
        }
        auto t = startTurn(e, "t");
        e.conn().writeLine(c.request);
        auto answer = e.conn().readLine();
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, c.answer) << "exact bytes";
        std::lock_guard g(m);
        EXPECT_EQ(asked, c.asked);
    }
}

// Questions that name their turn are put at once, each beside its own reply;
// questions that name none all go beside the active reply, one at a time.
TEST(UdsChatEngineTransport, QuestionsNamingNoTurnArePutOneAtATime) {
    for (bool named : {true, false}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        Engine e;
        std::mutex m;
        std::condition_variable cv;
        int deciding = 0;
        bool release = false;
        e.transport->approvalHandler = [&](const QString&, const QString&, const QString&,
                                           const std::optional<QString>&) {
            std::unique_lock g(m);
            ++deciding;
            cv.notify_all();
            cv.wait_for(g, 20s, [&] { return release; });
            return QStringLiteral("once");
        };
        auto t = startTurn(e, "t");
        for (const char* id : {"srv_1", "srv_2"}) {
            json params = {{"toolName", "bash"}};
            if (named) {
                params["turnId"] = std::string("turn_") + id;
            }
            e.conn().writeLine(approvalLine(id, params));
        }
        {
            std::unique_lock g(m);
            EXPECT_TRUE(cv.wait_for(g, 20s, [&] { return deciding >= 1; }));
            cv.wait_for(g, 300ms, [&] { return deciding >= 2; });
            EXPECT_EQ(deciding, named ? 2 : 1);
            release = true;
        }
        cv.notify_all();
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(e.conn().readLine());
        }
    }
}

TEST(UdsChatEngineTransport, TheApprovalHandlerIsTakenWhenTheFirstTurnConnects) {
    Engine e;
    auto t = startTurn(e, "t");
    e.transport->approvalHandler = [](const QString&, const QString&, const QString&,
                                      const std::optional<QString>&) { return QStringLiteral("once"); };
    startTurn(e, "t2");
    e.conn().writeLine(approvalLine("srv_1", {{"toolName", "bash"}}));
    auto answer = e.conn().readLine();
    ASSERT_TRUE(answer);
    EXPECT_EQ(json::parse(*answer).at("result").at("decision"), "deny");
}

TEST(UdsChatEngineTransport, AFailedTurnSendLeavesNoSubscription) {
    Engine e;
    auto pending = std::async(std::launch::async,
                              [&] { return codeOf([&] { e.transport->sendTurn(QStringLiteral("hi")); }); });
    auto line = e.conn().readLine();
    ASSERT_TRUE(line);
    e.conn().writeLine(json{{"jsonrpc", "2.0"},
                            {"id", json::parse(*line).at("id")},
                            {"error", {{"code", "INVALID_PARAMS"}, {"message", "m"}, {"retryable", false}}}}
                           .dump());
    EXPECT_EQ(pending.get(), MirelErrorCode::invalidParams);
    EXPECT_EQ(e.transport->subscriptionCount(), 0u);

    auto noTurnId = std::async(std::launch::async,
                               [&] { return codeOf([&] { e.transport->sendTurn(QStringLiteral("hi")); }); });
    line = e.conn().readLine();
    ASSERT_TRUE(line);
    e.conn().writeLine(
        json{{"jsonrpc", "2.0"}, {"id", json::parse(*line).at("id")}, {"result", json::object()}}.dump());
    EXPECT_EQ(noTurnId.get(), MirelErrorCode::invalidProtocolFrame);
    EXPECT_EQ(e.transport->subscriptionCount(), 0u);
}

TEST(UdsChatEngineTransport, ALostConnectionEndsRunningTurnsAndTheNextTurnReconnects) {
    Engine e;
    auto a = startTurn(e, "a");
    auto b = startTurn(e, "b");
    e.conn().writeLine(note("turn.stream.delta", {{"turnId", "a"}, {"delta", "x"}}));
    e.dropConnection();
    EXPECT_EQ(drain(a.handle), std::vector<ChatTurnEvent>{ChatTurnEvent::delta("x")}) << "no terminal event";
    EXPECT_TRUE(drain(b.handle).empty());
    EXPECT_EQ(codeOf([&] { e.transport->abort("a"); }), MirelErrorCode::runtimeCrashed);

    auto c = startTurn(e, "c");
    EXPECT_EQ(e.engine->connectionCount(), 2);
    e.conn().writeLine(note("turn.stream.delta", {{"turnId", "c"}, {"delta", "again"}}));
    e.conn().writeLine(note("turn.done", {{"turnId", "c"}}));
    EXPECT_EQ(drain(c.handle),
              (std::vector<ChatTurnEvent>{ChatTurnEvent::delta("again"), ChatTurnEvent::done()}));
}

TEST(UdsChatEngineTransport, AbortSendsTurnAbort) {
    Engine e;
    EXPECT_EQ(codeOf([&] { e.transport->abort("t"); }), MirelErrorCode::runtimeCrashed)
        << "not connected yet";
    startTurn(e, "t");
    auto pending = std::async(std::launch::async, [&] { return codeOf([&] { e.transport->abort("t"); }); });
    auto line = e.conn().readLine();
    ASSERT_TRUE(line);
    const auto req = json::parse(*line);
    EXPECT_EQ(req.at("method"), "turn/abort");
    EXPECT_EQ(req.at("params"), json::parse(R"({"turnId":"t"})"));
    e.conn().writeLine(json{{"jsonrpc", "2.0"}, {"id", req.at("id")}, {"result", {{"ok", true}}}}.dump());
    EXPECT_EQ(pending.get(), std::nullopt);
}

TEST(UdsChatEngineTransport, SessionUpdatesReachTheOwnerBeforeAnyTurn) {
    Engine e;
    Channel<QString> seen;
    e.transport->onSessionUpdated = [&](const QString& id) { seen.send(id); };
    e.transport->startListeningForNotifications();
    e.transport->startListeningForNotifications();
    e.conn().writeLine(note("session.updated", {{"sessionId", "s9"}}));
    e.conn().writeLine(R"({"jsonrpc":"2.0","method":"session.updated"})");
    e.conn().writeLine(R"({"jsonrpc":"2.0","method":"session.updated","params":{"sessionId":5}})");
    EXPECT_EQ(seen.nextFor(20s), QString("s9"));
    EXPECT_EQ(seen.nextFor(20s), QString(""));
    EXPECT_EQ(seen.nextFor(20s), QString(""));
    EXPECT_EQ(e.engine->connectionCount(), 1);
}

TEST(UdsChatEngineTransport, ReleasingTheTransportEndsItsTurns) {
    Engine e;
    auto t = startTurn(e, "t");
    e.transport.reset();
    EXPECT_TRUE(drain(t.handle).empty());
    EXPECT_TRUE(t.handle.events->isClosed());
}

TEST(UdsChatEngineTransport, AConnectionOpenedForAReleasedTransportIsClosed) {
    Engine e;
    std::weak_ptr<PersistentUDSClient> client = e.transport->client();
    e.transport->startListeningForNotifications();
    e.transport.reset();
    // The background connect may finish after the release; the connection it
    // opened is closed again, and with it the client's reader lets go.
    EXPECT_TRUE(mirel::testing::waitUntil([&] { return client.expired(); }));
}
