#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "EngineProcess.h"
#include "FakeEngine.h"
#include "Logging/InMemoryLogSink.h"
#include "Protocol/RpcEnvelope.h"
#include "Protocol/RuntimeResults.h"
#include "TempDir.h"
#include "Transport/PersistentUDSClient.h"
#include "Wait.h"

using namespace mirel;
using mirel::testing::FakeEngine;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

QString q(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

template <typename F> std::optional<MirelErrorCode> codeOf(F&& f) {
    try {
        f();
    } catch (const MirelError& e) {
        return e.code();
    }
    return std::nullopt;
}

std::vector<LogEvent> named(const InMemoryLogSink& sink, const char* event) {
    std::vector<LogEvent> out;
    for (const auto& e : sink.events()) {
        if (e.event == QLatin1String(event)) {
            out.push_back(e);
        }
    }
    return out;
}

std::string resultFor(const std::string& requestLine, const std::string& result) {
    const auto id = json::parse(requestLine).at("id").get<std::string>();
    return R"({"jsonrpc":"2.0","id":")" + id + R"(","result":)" + result + "}";
}

// An engine whose connections the test drives line by line. Every connection
// is handed to the test and kept open until the fixture goes away.
struct Scripted {
    mirel::testing::TempDir dir{"pu"};
    std::shared_ptr<InMemoryLogSink> sink = std::make_shared<InMemoryLogSink>();
    Channel<FakeEngine::Connection*> accepted;
    std::promise<void> stop;
    std::shared_future<void> stopped = stop.get_future().share();
    std::unique_ptr<FakeEngine> engine;
    std::shared_ptr<PersistentUDSClient> client;

    Scripted() {
        engine = std::make_unique<FakeEngine>(dir / "e.sock", [this](FakeEngine::Connection& c) {
            accepted.send(&c);
            stopped.wait();
        });
        client = PersistentUDSClient::make(q(engine->path()), sink);
    }
    ~Scripted() {
        client->disconnect();
        stop.set_value();
        engine.reset();
    }
    FakeEngine::Connection& next() {
        auto c = accepted.nextFor(20s);
        if (!c) {
            throw std::runtime_error("no connection");
        }
        return **c;
    }
};

PingResult ping(PersistentUDSClient& c) {
    return c.request<EmptyParams, PingResult>(QStringLiteral("runtime/ping"), EmptyParams{});
}

const char* kPong = R"({"ok":true,"uptimeMs":5,"rssBytes":7})";

} // namespace

TEST(PersistentUDSClient, RequestIdsCountFromOneAndANotConnectedRequestUsesNone) {
    Scripted s;
    EXPECT_EQ(codeOf([&] { ping(*s.client); }), MirelErrorCode::runtimeCrashed);
    s.client->connect();
    auto& conn = s.next();
    auto first = std::async(std::launch::async, [&] { return ping(*s.client); });
    auto line1 = conn.readLine();
    ASSERT_TRUE(line1);
    EXPECT_EQ(json::parse(*line1),
              json::parse(R"({"jsonrpc":"2.0","id":"rpc_d1","method":"runtime/ping","params":{}})"));
    conn.writeLine(resultFor(*line1, kPong));
    EXPECT_EQ(first.get().uptimeMs, 5u);

    auto second = std::async(std::launch::async, [&] { return ping(*s.client); });
    auto line2 = conn.readLine();
    ASSERT_TRUE(line2);
    EXPECT_EQ(json::parse(*line2).at("id"), "rpc_d2");
    conn.writeLine(resultFor(*line2, kPong));
    EXPECT_TRUE(second.get().ok);
}

TEST(PersistentUDSClient, ConnectWhileConnectedIsANoOp) {
    Scripted s;
    s.client->connect();
    s.client->connect();
    s.next();
    EXPECT_TRUE(s.client->isConnected());
    EXPECT_EQ(s.engine->connectionCount(), 1);
    const auto connected = named(*s.sink, "connected");
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0].module, "uds.duplex");
    EXPECT_EQ(connected[0].level, "INFO");
    EXPECT_EQ(connected[0].fields.at("socket"), "e.sock");
}

TEST(PersistentUDSClient, ConnectFailuresLeaveTheClientNotConnected) {
    mirel::testing::TempDir dir{"pu"};
    auto sink = std::make_shared<InMemoryLogSink>();
    const std::string base = dir.path().string() + "/";
    struct Case {
        size_t length;
        MirelErrorCode code;
    } cases[] = {{103, MirelErrorCode::runtimeCrashed}, // attempted: nothing listens there
                 {104, MirelErrorCode::invalidParams}};
    for (const auto& c : cases) {
        ASSERT_LT(base.size(), c.length);
        auto client = PersistentUDSClient::make(
            QString::fromStdString(base + std::string(c.length - base.size(), 'x')), sink);
        EXPECT_EQ(codeOf([&] { client->connect(); }), c.code) << c.length;
        EXPECT_FALSE(client->isConnected());
    }
    auto missing = PersistentUDSClient::make(q(dir / "none.sock"), sink);
    EXPECT_EQ(codeOf([&] { missing->connect(); }), MirelErrorCode::runtimeCrashed);
    EXPECT_TRUE(sink->events().empty()) << "failed connects are not logged";
}

TEST(PersistentUDSClient, ResponsesInTheOppositeOrderReachTheirOwnRequests) {
    Scripted s;
    s.client->connect();
    auto& conn = s.next();
    auto a = std::async(std::launch::async, [&] { return ping(*s.client); });
    auto la = conn.readLine();
    auto b = std::async(std::launch::async, [&] { return ping(*s.client); });
    auto lb = conn.readLine();
    ASSERT_TRUE(la && lb);
    conn.writeLine(resultFor(*lb, R"({"ok":true,"uptimeMs":2,"rssBytes":0})"));
    conn.writeLine(resultFor(*la, R"({"ok":true,"uptimeMs":1,"rssBytes":0})"));
    EXPECT_EQ(a.get().uptimeMs, 1u);
    EXPECT_EQ(b.get().uptimeMs, 2u);
}

TEST(PersistentUDSClient, UnreadableAndIgnoredLinesAreDroppedWhileTheRequestWaits) {
    Scripted s;
    s.client->connect();
    auto& conn = s.next();
    auto pending = std::async(std::launch::async, [&] { return ping(*s.client); });
    auto line = conn.readLine();
    ASSERT_TRUE(line);
    struct Case {
        std::string line;
        bool logged;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"result":{}})", true},                  // numeric id
        {R"({"jsonrpc":"2.0","method":"turn.done","seq":-1})", true},       // negative seq
        {R"({"jsonrpc":"2.0","id":"rpc_d1","seq":1.5,"result":{}})", true}, // fractional seq
        {R"({"jsonrpc":"2.0","id":"rpc_d1","method":7})", true},            // method not text
        {"not json", true},
        {"\r", true},
        {R"({"jsonrpc":"2.0","result":{}})", false},                // neither id nor method
        {"", false},                                                // empty line
        {R"({"jsonrpc":"2.0","id":"rpc_d99","result":{}})", false}, // nobody waits for it
    };
    std::vector<std::string> loggedSizes;
    for (const auto& c : cases) {
        conn.writeLine(c.line);
        if (c.logged) {
            loggedSizes.push_back(std::to_string(c.line.size()));
        }
    }
    conn.writeLine(resultFor(*line, kPong) + "\r"); // CR LF ends a line like LF
    EXPECT_EQ(pending.get().uptimeMs, 5u);
    const auto invalid = named(*s.sink, "frame.invalid");
    ASSERT_EQ(invalid.size(), loggedSizes.size());
    for (size_t i = 0; i < invalid.size(); ++i) {
        EXPECT_EQ(invalid[i].level, "ERROR");
        EXPECT_EQ(invalid[i].module, "uds.duplex");
        EXPECT_EQ(invalid[i].fields.at("frameBytes").toStdString(), loggedSizes[i]);
    }
    EXPECT_TRUE(s.client->notifications()->tryNext() == std::nullopt);
}

TEST(PersistentUDSClient, NotificationsArriveWholeAndInOrder) {
    Scripted s;
    s.client->connect();
    auto& conn = s.next();
    const std::string a = R"({"jsonrpc":"2.0","method":"turn.stream.delta","params":{"delta":"x"}})";
    const std::string b = R"({"jsonrpc":"2.0","method":"turn.done","seq":9,"params":{}})";
    const std::string c = R"({"jsonrpc":"2.0","method":"memory.updated","seq":null})";
    conn.writeRaw(a + "\n" + b + "\r\n" + c + "\n" + R"({"method":"late")");
    conn.close();
    auto stream = s.client->notifications();
    const std::vector<RawRpcNotification> expected = {
        {QStringLiteral("turn.stream.delta"), 0, a, json::parse(a)},
        {QStringLiteral("turn.done"), 9, b + "\r", json::parse(b)},
        {QStringLiteral("memory.updated"), 0, c, json::parse(c)},
    };
    for (const auto& e : expected) {
        auto n = stream->nextFor(20s);
        ASSERT_TRUE(n);
        EXPECT_EQ(*n, e);
    }
    EXPECT_EQ(stream->nextFor(20s), std::nullopt) << "bytes without a line feed are dropped at the end";
    EXPECT_TRUE(stream->isClosed());
}

TEST(PersistentUDSClient, ANotificationHandlerTakesEachConnectionsNotificationsInOrder) {
    Scripted s;
    struct Seen {
        uint64_t connection;
        std::string method;
        json message;
        std::thread::id thread;
    };
    Channel<Seen> seen;
    Channel<uint64_t> ended;
    Channel<uint64_t> lost; // ended without a disconnect() of this side
    s.client->setNotificationHandler({[&](uint64_t connection, RawRpcNotification&& note) {
                                          seen.send({connection, note.method.toStdString(),
                                                     std::move(note.message), std::this_thread::get_id()});
                                      },
                                      [&](uint64_t connection) { ended.send(connection); },
                                      [&](uint64_t connection) { lost.send(connection); }});
    EXPECT_EQ(s.client->connectionSerial(), 0u);
    s.client->connect();
    EXPECT_EQ(s.client->connectionSerial(), 1u);
    auto& first = s.next();
    first.writeLine(R"({"jsonrpc":"2.0","method":"turn.stream.delta","params":{"delta":"x"}})");
    first.writeLine(R"({"jsonrpc":"2.0","method":"turn.done","seq":4})");
    auto a = seen.nextFor(20s);
    auto b = seen.nextFor(20s);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->connection, 1u);
    EXPECT_EQ(a->message.at("params").at("delta"), "x") << "the line is handed on parsed";
    EXPECT_EQ(b->method, "turn.done");
    EXPECT_EQ(a->thread, b->thread) << "one reader";
    EXPECT_NE(a->thread, std::this_thread::get_id());
    EXPECT_EQ(s.client->notifications()->tryNext(), std::nullopt) << "nothing goes to the stream";
    first.close();
    EXPECT_EQ(ended.nextFor(20s), 1u);
    EXPECT_EQ(lost.nextFor(20s), 1u) << "the other side closed it";

    s.client->connect();
    auto& second = s.next();
    second.writeLine(R"({"jsonrpc":"2.0","method":"memory.updated"})");
    auto c = seen.nextFor(20s);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->connection, 2u);
    s.client->disconnect();
    EXPECT_EQ(ended.nextFor(20s), 2u);
    EXPECT_EQ(ended.nextFor(50ms), std::nullopt) << "each connection ends once";
    EXPECT_EQ(lost.nextFor(50ms), std::nullopt) << "closed by this side: not lost";
}

// A handler that takes notifications together gets those of one read in one
// hand-over, and every other line of the read (an answer, a request of the
// engine) is handled only after the notifications before it were handed
// over and before those after it.
TEST(PersistentUDSClient, NotificationsOfOneReadAreHandedOverTogetherInTheirPlaceAmongTheOtherLines) {
    Scripted s;
    std::mutex mu;
    std::vector<std::string> log; // what the reader thread did, in order
    std::vector<std::vector<std::string>> batches;
    Channel<bool> done;
    PersistentUDSClient::NotificationHandler handler;
    handler.streamDeltas = true;
    handler.notifications = [&](uint64_t, std::vector<RawRpcNotification>& notes) {
        std::vector<std::string> batch;
        for (const auto& n : notes) {
            // Deltas come read; other notifications parsed.
            batch.push_back(n.streamDelta ? n.streamDelta->delta.toStdString() : n.method.toStdString());
        }
        std::lock_guard lock(mu);
        log.insert(log.end(), batch.begin(), batch.end());
        batches.push_back(batch);
        if (batch.back() == "end") {
            done.send(true);
        }
    };
    s.client->setNotificationHandler(std::move(handler));
    s.client->setReverseRequestHandler([&](const QString&, const std::string&) {
        std::lock_guard lock(mu);
        log.push_back("request");
        return std::string(R"({"decision":"once"})");
    });
    s.client->connect();
    auto& conn = s.next();
    std::vector<std::string> atAnswer;
    auto pending = std::async(std::launch::async, [&] {
        auto pong = ping(*s.client);
        std::lock_guard lock(mu);
        atAnswer = log;
        return pong;
    });
    const auto request = conn.readLine();
    ASSERT_TRUE(request);
    auto delta = [](const std::string& text) {
        return R"({"jsonrpc":"2.0","method":"turn.stream.delta","params":{"delta":")" + text +
               R"(","turnId":"t"},"seq":1})"
               "\n";
    };
    conn.writeRaw(delta("a") + delta("b") + R"({"jsonrpc":"2.0","method":"turn.tool.update","seq":2})" +
                  "\n" + resultFor(*request, kPong) + "\n" + delta("c") +
                  R"({"jsonrpc":"2.0","id":"srv_1","method":"approval/request"})" + "\n" + delta("d") +
                  delta("end"));
    ASSERT_EQ(done.nextFor(20s), true);
    EXPECT_TRUE(pending.get().ok);
    const auto answer = conn.readLine();
    ASSERT_TRUE(answer);
    EXPECT_EQ(json::parse(*answer).at("result").at("decision"), "once");
    std::lock_guard lock(mu);
    // The engine's request is taken up after the notifications before it
    // were handed over; its handler then runs beside the lines after it.
    const auto asked = std::find(log.begin(), log.end(), "request");
    ASSERT_GE(asked - log.begin(), 4);
    log.erase(asked);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "turn.tool.update", "c", "d", "end"}));
    ASSERT_GE(atAnswer.size(), 3u) << "the answer waited for the notifications before it";
    EXPECT_EQ(std::vector<std::string>(atAnswer.begin(), atAnswer.begin() + 3),
              (std::vector<std::string>{"a", "b", "turn.tool.update"}));
    // One small write arrives in one read: the hand-overs are cut only at
    // the other lines.
    EXPECT_EQ(batches,
              (std::vector<std::vector<std::string>>{{"a", "b", "turn.tool.update"}, {"c"}, {"d", "end"}}));
}

TEST(PersistentUDSClient, ReverseRequestsAreAnsweredWithExactLines) {
    struct Case {
        const char* name;
        std::string id;
        std::optional<std::function<std::string(const QString&, const std::string&)>> handler;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no handler", "srv_1", std::nullopt,
         R"({"jsonrpc":"2.0","id":"srv_1","result":{"decision":"deny"}})"},
        {"handler result", "srv_2",
         [](const QString& m, const std::string& line) {
             EXPECT_EQ(m, "approval/request");
             EXPECT_NE(line.find("\"params\""), std::string::npos) << "the whole line is handed over";
             return std::string(R"({"decision":"once"})");
         },
         R"({"jsonrpc":"2.0","id":"srv_2","result":{"decision":"once"}})"},
        {"handler throws", "srv_3",
         [](const QString&, const std::string&) -> std::string { throw std::runtime_error("no"); },
         R"({"jsonrpc":"2.0","id":"srv_3","result":{"decision":"deny"}})"},
        {"not UTF-8", "srv_4", [](const QString&, const std::string&) { return std::string("\xff\xfe"); },
         R"({"jsonrpc":"2.0","id":"srv_4","result":{}})"},
        {"quote in id", "a\"b\\c", std::nullopt,
         R"({"jsonrpc":"2.0","id":"a\"b\\c","result":{"decision":"deny"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s;
        if (c.handler) {
            s.client->setReverseRequestHandler(*c.handler);
        }
        s.client->connect();
        auto& conn = s.next();
        conn.writeLine(R"({"jsonrpc":"2.0","id":)" + json(c.id).dump() +
                       R"(,"method":"approval/request","params":{"toolName":"bash"}})");
        auto answer = conn.readLine();
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer + "\n", c.expected + "\n");
        EXPECT_TRUE(json::accept(*answer));
        ASSERT_TRUE(
            mirel::testing::waitUntil([&] { return !named(*s.sink, "reverse_request.handled").empty(); }));
        const auto handled = named(*s.sink, "reverse_request.handled");
        EXPECT_EQ(handled[0].fields.at("method"), "approval/request");
    }
}

// A handler that waits (for the user's decision) holds up nothing else of
// the connection: the lines after the request are handled meanwhile, a
// later request of the engine included, and each answer goes out when its
// handler returns.
TEST(PersistentUDSClient, LinesBehindAWaitingHandlerAreHandledBeforeItsAnswer) {
    Scripted s;
    std::promise<void> release;
    auto released = release.get_future().share();
    s.client->setReverseRequestHandler([&](const QString&, const std::string& line) {
        const std::string id = json::parse(line).at("id");
        if (id == "srv_1") {
            released.wait();
        }
        return std::string(R"({"decision":")") + (id == "srv_1" ? "always" : "once") + "\"}";
    });
    s.client->connect();
    auto& conn = s.next();
    auto pending = std::async(std::launch::async, [&] { return ping(*s.client); });
    auto line = conn.readLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(json::parse(*line).at("method"), "runtime/ping");
    conn.writeRaw(R"({"jsonrpc":"2.0","id":"srv_1","method":"approval/request"})"
                  "\n"
                  R"({"jsonrpc":"2.0","id":"srv_2","method":"approval/request"})"
                  "\n"
                  R"({"jsonrpc":"2.0","method":"turn.done"})"
                  "\n" +
                  resultFor(*line, kPong) + "\n");
    auto note = s.client->notifications()->nextFor(20s);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->method, "turn.done");
    EXPECT_TRUE(pending.get().ok);
    auto second = conn.readLine();
    ASSERT_TRUE(second);
    EXPECT_EQ(json::parse(*second).at("id"), "srv_2");
    EXPECT_EQ(json::parse(*second).at("result").at("decision"), "once");
    release.set_value();
    auto first = conn.readLine();
    ASSERT_TRUE(first);
    EXPECT_EQ(json::parse(*first).at("id"), "srv_1");
    EXPECT_EQ(json::parse(*first).at("result").at("decision"), "always");
}

TEST(PersistentUDSClient, EndOfFileFailsWaitingRequestsAndAReconnectStartsAfresh) {
    Scripted s;
    s.client->connect();
    auto& conn = s.next();
    auto stream = s.client->notifications();
    auto a = std::async(std::launch::async, [&] { return codeOf([&] { ping(*s.client); }); });
    auto b = std::async(std::launch::async, [&] { return codeOf([&] { ping(*s.client); }); });
    ASSERT_TRUE(conn.readLine());
    ASSERT_TRUE(conn.readLine());
    conn.writeLine(R"({"jsonrpc":"2.0","method":"turn.stream.delta"})");
    conn.close();
    EXPECT_EQ(a.get(), MirelErrorCode::runtimeCrashed);
    EXPECT_EQ(b.get(), MirelErrorCode::runtimeCrashed);
    EXPECT_TRUE(stream->nextFor(20s)) << "buffered notifications are still read";
    EXPECT_EQ(stream->nextFor(20s), std::nullopt);
    EXPECT_FALSE(s.client->isConnected());
    EXPECT_EQ(codeOf([&] { ping(*s.client); }), MirelErrorCode::runtimeCrashed);
    const auto gone = named(*s.sink, "disconnected");
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].level, "WARN");

    s.client->connect();
    auto& again = s.next();
    auto fresh = s.client->notifications();
    EXPECT_NE(fresh, stream);
    EXPECT_FALSE(fresh->isClosed());
    auto c = std::async(std::launch::async, [&] { return ping(*s.client); });
    auto line = again.readLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(json::parse(*line).at("id"), "rpc_d3");
    again.writeLine(resultFor(*line, kPong));
    EXPECT_TRUE(c.get().ok);
}

TEST(PersistentUDSClient, DisconnectFailsWaitersEndsTheStreamAndLogsOnce) {
    Scripted s;
    s.client->disconnect();
    EXPECT_TRUE(s.sink->events().empty());

    s.client->connect();
    auto& conn = s.next();
    auto stream = s.client->notifications();
    auto waiting = std::async(std::launch::async, [&] { return codeOf([&] { ping(*s.client); }); });
    ASSERT_TRUE(conn.readLine());
    s.client->disconnect();
    EXPECT_EQ(waiting.get(), MirelErrorCode::runtimeCrashed);
    EXPECT_EQ(stream->nextFor(20s), std::nullopt);
    EXPECT_EQ(conn.readLine(), std::nullopt) << "the engine sees the end";
    // The reader lets go of the client once its connection is done.
    ASSERT_TRUE(mirel::testing::waitUntil([&] { return s.client.use_count() == 1; }));
    EXPECT_EQ(named(*s.sink, "disconnected").size(), 1u);
}

TEST(PersistentUDSClient, ALateEndOfAnOldConnectionLeavesTheNewOneAlone) {
    Scripted s;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> entered;
    s.client->setReverseRequestHandler([&](const QString&, const std::string&) {
        entered.set_value();
        released.wait();
        return std::string(R"({"decision":"once"})");
    });
    s.client->connect();
    auto& old = s.next();
    // The notification sits in the old reader's buffer behind the request.
    old.writeRaw(R"({"jsonrpc":"2.0","id":"srv_1","method":"approval/request"})"
                 "\n"
                 R"({"jsonrpc":"2.0","method":"turn.done","params":{"turnId":"old"}})"
                 "\n");
    entered.get_future().wait();
    s.client->disconnect();
    s.client->connect();
    auto& fresh = s.next();
    auto stream = s.client->notifications();
    auto waiting = std::async(std::launch::async, [&] { return ping(*s.client); });
    auto line = fresh.readLine();
    ASSERT_TRUE(line);

    release.set_value();
    // Only the test and the new connection's reader still hold the client.
    ASSERT_TRUE(mirel::testing::waitUntil([&] { return s.client.use_count() == 2; }));
    EXPECT_TRUE(s.client->isConnected());
    EXPECT_EQ(stream->tryNext(), std::nullopt) << "the old connection's lines never reach the new stream";
    EXPECT_FALSE(stream->isClosed());
    fresh.writeLine(resultFor(*line, kPong));
    EXPECT_TRUE(waiting.get().ok);
    EXPECT_EQ(named(*s.sink, "disconnected").size(), 1u);
}

TEST(PersistentUDSClient, ErrorAndMalformedResponses) {
    struct Case {
        const char* name;
        std::string answer; // with ID standing for the request id
        MirelErrorCode code;
    } cases[] = {
        {"error",
         R"({"jsonrpc":"2.0","id":"ID","error":{"code":"SESSION_NOT_FOUND","message":"m","retryable":false}})",
         MirelErrorCode::sessionNotFound},
        {"error wins",
         R"({"jsonrpc":"2.0","id":"ID","result":{"ok":true,"uptimeMs":1,"rssBytes":1},"error":{"code":"NOT_SUPPORTED","message":"m","retryable":false}})",
         MirelErrorCode::notSupported},
        {"neither", R"({"jsonrpc":"2.0","id":"ID"})", MirelErrorCode::invalidProtocolFrame},
        {"wrong version", R"({"jsonrpc":"1.0","id":"ID","result":{"ok":true,"uptimeMs":1,"rssBytes":1}})",
         MirelErrorCode::invalidProtocolFrame},
        {"unknown code",
         R"({"jsonrpc":"2.0","id":"ID","error":{"code":"NOPE","message":"m","retryable":false}})",
         MirelErrorCode::invalidProtocolFrame},
        {"result unreadable", R"({"jsonrpc":"2.0","id":"ID","result":{"ok":true}})",
         MirelErrorCode::invalidProtocolFrame},
    };
    Scripted s;
    s.client->connect();
    auto& conn = s.next();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::async(std::launch::async, [&] { return codeOf([&] { ping(*s.client); }); });
        auto line = conn.readLine();
        ASSERT_TRUE(line);
        std::string answer = c.answer;
        answer.replace(answer.find("ID"), 2, json::parse(*line).at("id").get<std::string>());
        conn.writeLine(answer);
        EXPECT_EQ(r.get(), c.code);
    }
    EXPECT_TRUE(s.client->isConnected()) << "bad answers leave the connection open";
}

TEST(PersistentUDSClient, WritingToAVanishedPeerFailsWithoutASignal) {
    mirel::testing::TempDir dir{"pu"};
    auto sink = std::make_shared<InMemoryLogSink>();
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> entered;
    auto client = PersistentUDSClient::make(q(dir / "e.sock"), sink);
    // The handler answers after the engine is gone: its answer goes to a
    // peer that has vanished.
    client->setReverseRequestHandler([&](const QString&, const std::string&) {
        entered.set_value();
        released.wait();
        return std::string("{}");
    });
    {
        FakeEngine engine(dir / "e.sock", [](FakeEngine::Connection& c) {
            c.writeLine(R"({"jsonrpc":"2.0","id":"srv_1","method":"approval/request"})");
        });
        client->connect();
        entered.get_future().wait();
    }
    ASSERT_TRUE(mirel::testing::waitUntil([&] { return !client->isConnected(); }));
    EXPECT_EQ(codeOf([&] { ping(*client); }), MirelErrorCode::runtimeCrashed);
    release.set_value();
    EXPECT_TRUE(mirel::testing::waitUntil([&] { return !named(*sink, "reverse_request.handled").empty(); }));
}

TEST(PersistentUDSClient, ALineOverTheReadersLimitIsSkipped) {
    mirel::testing::TempDir dir{"pu"};
    auto sink = std::make_shared<InMemoryLogSink>();
    const std::string longLine = R"({"method":"a","pad":")" + std::string(5000, 'y') + "\"}";
    FakeEngine engine(dir / "e.sock", [&](FakeEngine::Connection& c) {
        c.writeLine(longLine);
        c.writeLine(R"({"method":"b"})");
        c.readLine(20s);
    });
    auto client = PersistentUDSClient::make(q(engine.path()), sink, PersistentUDSClient::Options{100});
    client->connect();
    auto note = client->notifications()->nextFor(20s);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->method, "b");
    const auto invalid = named(*sink, "frame.invalid");
    ASSERT_EQ(invalid.size(), 1u);
    EXPECT_EQ(invalid[0].fields.at("frameBytes"), QString::number(longLine.size()));
    client->disconnect();
}

TEST(PersistentUDSClient, PingsTheRealEngineOverOneConnection) {
    mirel::testing::EngineProcess engine;
    auto sink = std::make_shared<InMemoryLogSink>();
    auto client = PersistentUDSClient::make(QString::fromStdString(engine.socketPath()), sink);
    client->connect();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(ping(*client).ok);
    }
    EXPECT_EQ(codeOf([&] { client->requestLine(QStringLiteral("pairing/create"), json::object()); }),
              std::nullopt)
        << "the raw line of an error response is returned, not thrown";
    EXPECT_EQ(
        codeOf([&] { client->request<EmptyParams, json>(QStringLiteral("pairing/create"), EmptyParams{}); }),
        MirelErrorCode::notSupported);
    client->disconnect();
}
