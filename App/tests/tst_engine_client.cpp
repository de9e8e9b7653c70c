// The app's one engine client against a real engine: every kind of call
// shares one connection (also from several threads at once, and through the
// whole session), and the client comes back when the engine restarts.
#include <atomic>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QtTest>

#include "AppHarness.h"
#include "Client/MemoryRpcClient.h"
#include "Client/RosterSessionClient.h"
#include "Engine/EngineClient.h"
#include "Engine/EngineLaunch.h"
#include "Engine/EngineMemoryMethods.h"
#include "EngineProcess.h"
#include "EnvVar.h"
#include "FakeEngine.h"
#include "Protocol/MirelErrorCode.h"
#include "TempDir.h"

#include <nlohmann/json.hpp>

using namespace mirel;
using mirel::app::EngineClient;
using mirel::testing::AppHarness;
using mirel::testing::EngineProcess;
using mirel::testing::ModelScript;
using mirel::testing::WindowDriver;

namespace {

// The Unix-domain sockets process `pid` holds open: its listener and one per
// connection it has accepted (a socket held under two descriptors counts once).
int unixSocketsOf(pid_t pid) {
    QSet<QString> unixInodes;
    QFile table(QStringLiteral("/proc/net/unix"));
    if (table.open(QIODevice::ReadOnly)) {
        table.readLine(); // the heading
        while (!table.atEnd()) {
            const QStringList fields =
                QString::fromUtf8(table.readLine()).simplified().split(QLatin1Char(' '));
            if (fields.size() > 6) {
                unixInodes.insert(fields.at(6));
            }
        }
    }
    QSet<QString> held;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        static const QString prefix = QStringLiteral("socket:[");
        const qsizetype at = target.indexOf(prefix);
        const QString inode = at >= 0 ? target.mid(at + prefix.size()).chopped(1) : QString();
        if (unixInodes.contains(inode)) {
            held.insert(inode);
        }
    }
    return int(held.size());
}

EngineProcess::Options qexBase(const std::map<std::string, std::optional<std::string>>& env = {}) {
    EngineProcess::Options options;
    options.arguments = {"--qex-base"};
    options.env = env;
    return options;
}

MirelErrorCode failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const MirelError& e) {
        return e.code();
    }
    return MirelErrorCode::invalidParams; // stands for "did not fail"
}

} // namespace

class EngineClientTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Roster reads and writes, settings, snapshots and a feature client's
    // calls, from several threads at once, go over one connection: the
    // client connected once and the engine holds its listener and that one
    // connection.
    void everyCallSharesOneConnection() {
        EngineProcess engine(qexBase());
        const QString socket = QString::fromStdString(engine.socketPath());
        EngineClient client(nullptr, [socket] { return std::optional<QString>(socket); });
        QCOMPARE(client.connectionSerial(), uint64_t(0));
        const pid_t pid = engine.process().pid();
        // Once the start-up check's connection is gone, the listener alone.
        QTRY_COMPARE(unixSocketsOf(pid), 1);
        const int idle = 1;

        std::atomic<int> failures{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t) {
            workers.emplace_back([&client, &failures, t] {
                try {
                    for (int i = 0; i < 10; ++i) {
                        const QString tag = QStringLiteral("tag-%1-%2").arg(t).arg(i);
                        client.createTag(tag);
                        client.upsertBot(QStringLiteral("b-%1%2").arg(t).arg(i), tag, false, std::nullopt,
                                         false, std::nullopt, std::nullopt, std::vector<QString>{tag},
                                         std::nullopt);
                        (void)client.rosterSnapshot();
                        (void)client.botSessionRows();
                        client.mutateSettings({{"autoSessionTitle", i % 2 == 0}});
                        (void)RosterSessionClient(client.invoke(), nullptr).listBotSessions();
                    }
                } catch (...) {
                    ++failures;
                }
            });
        }
        // While the calls run, the engine never holds more than one
        // connection from the client.
        std::atomic<bool> done{false};
        int most = 0;
        std::thread sampler([&] {
            while (!done) {
                most = std::max(most, unixSocketsOf(pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        for (std::thread& w : workers) {
            w.join();
        }
        done = true;
        sampler.join();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(most, idle + 1);
        QCOMPARE(failureOf([&] { (void)client.turnSnapshot(QStringLiteral("s-none")); }),
                 MirelErrorCode::sessionNotFound);
        QCOMPARE(client.rosterSnapshot().tags.size(), size_t(40));
        QCOMPARE(client.connectionSerial(), uint64_t(1));
        QCOMPARE(unixSocketsOf(pid), idle + 1);
    }

    // Each connection to an engine the app started begins with the handshake
    // that presents its launch token, before any other call goes out; an
    // engine that refuses the token fails the call with its own code, and
    // no token means no handshake.
    void eachConnectionFirstPresentsTheLaunchToken() {
        mirel::testing::TempDir dir;
        std::atomic<bool> refuse{false};
        mirel::testing::FakeEngine engine(
            dir.path() / "e.sock", mirel::testing::FakeEngine::answerEach([&](const std::string& line) {
                const auto request = nlohmann::json::parse(line);
                if (request.at("method") == "runtime/initialize" && refuse) {
                    return std::optional<std::string>(nlohmann::json{
                        {"jsonrpc", "2.0"},
                        {"id", request.at("id")},
                        {"error",
                         {{"code", "INVALID_PARAMS"}, {"message", "not this token"}, {"retryable", false}}}}
                                                          .dump());
                }
                return std::optional<std::string>(nlohmann::json{
                    {"jsonrpc", "2.0"}, {"id", request.at("id")}, {"result", nlohmann::json::object()}}
                                                      .dump());
            }));
        const QString socket = QString::fromStdString(engine.path().string());
        std::optional<std::string> token = "00ff";
        EngineClient client(
            nullptr, [socket] { return std::optional<QString>(socket); },
            [&](const QString& path) { return path == socket ? token : std::nullopt; });
        client.mutateSettings({{"autoSessionTitle", true}});
        client.mutateSettings({{"autoSessionTitle", false}});
        std::vector<std::string> lines = engine.received();
        QCOMPARE(lines.size(), size_t(3));
        const auto hello = nlohmann::json::parse(lines.at(0));
        QCOMPARE(hello.at("method").get<std::string>(), std::string("runtime/initialize"));
        QCOMPARE(hello.at("params").at("launchToken").get<std::string>(), std::string("00ff"));
        QCOMPARE(hello.at("params").at("clientVersion").get<std::string>(), std::string("0.1.0"));
        QCOMPARE(nlohmann::json::parse(lines.at(1)).at("method").get<std::string>(),
                 std::string("remote.settings.mutate"));

        // A new connection (the engine was replaced) greets again; a refusal
        // fails the call and sends nothing else.
        refuse = true;
        client.connectionTo(socket + QStringLiteral(".old"));
        QCOMPARE(failureOf([&] {
                     client.mutateSettings({{"autoSessionTitle", true}});
                 }),
                 MirelErrorCode::invalidParams);
        lines = engine.received();
        QCOMPARE(lines.size(), size_t(4));
        QCOMPARE(nlohmann::json::parse(lines.back()).at("method").get<std::string>(),
                 std::string("runtime/initialize"));

        token.reset();
        client.connectionTo(socket + QStringLiteral(".old"));
        client.mutateSettings({{"autoSessionTitle", true}});
        lines = engine.received();
        QCOMPARE(lines.size(), size_t(5));
        QCOMPARE(nlohmann::json::parse(lines.back()).at("method").get<std::string>(),
                 std::string("remote.settings.mutate"));
    }

    // A roster answer whose sidebar part cannot be read still binds the bots'
    // sessions: the whole read reports the failure and keeps the sessions;
    // an answer whose bots do not read even that way fails as before.
    void aRosterAnswerWithAnUnreadableMemberStillListsTheSessions() {
        mirel::testing::TempDir dir;
        std::string result;
        mirel::testing::FakeEngine engine(
            dir.path() / "e.sock", mirel::testing::FakeEngine::answerEach([&](const std::string& line) {
                const auto request = nlohmann::json::parse(line);
                return std::optional<std::string>(R"({"jsonrpc":"2.0","id":)" + request.at("id").dump() +
                                                  R"(,"result":)" + result + "}");
            }));
        const QString socket = QString::fromStdString(engine.path().string());
        EngineClient client(nullptr, [socket] { return std::optional<QString>(socket); });
        const std::string good = R"({"id":"b1","name":"B","currentSessionId":"s1"})";
        for (const std::string bad : {
                 R"({"id":"b2","lastActiveAt":1700000000000.5,"currentSessionId":"s2"})",
                 R"({"id":"b2","tags":"work","currentSessionId":"s2"})",
             }) {
            result = R"({"bots":[)" + good + "," + bad + "]}";
            const RosterBotProjector::ListRead read = client.rosterRead();
            QVERIFY2(read.snapshotFailure, result.c_str());
            QCOMPARE(client.botSessionRows(),
                     (std::vector<RosterBotSessionRow>{{QStringLiteral("b1"), QStringLiteral("s1")},
                                                       {QStringLiteral("b2"), QStringLiteral("s2")}}));
        }
        result = R"({"workspaces":[{"id":"w","name":"W"}],"bots":[)" + good + "]}";
        QVERIFY(client.rosterRead().snapshotFailure);
        QCOMPARE(client.botSessionRows().size(), size_t(1));
        result = R"({"bots":[)" + good + R"(,{"id":7}]})";
        QCOMPARE(failureOf([&] { (void)client.botSessionRows(); }), MirelErrorCode::invalidProtocolFrame);
        result = R"({"bots":[)" + good + "]}";
        QVERIFY(!client.rosterRead().snapshotFailure);
        QCOMPARE(client.rosterRead().snapshot.bots.size(), size_t(1));
    }

    // Without an engine every call fails at once as RUNTIME_CRASHED; when the
    // engine restarts on the same socket, the next call connects again; a
    // switch to another socket replaces the connection.
    void theClientComesBackAfterTheEngineRestarts() {
        std::optional<QString> socket;
        EngineClient client(nullptr, [&socket] { return socket; });
        QVERIFY(!client.hasEngine());
        QCOMPARE(failureOf([&] { (void)client.rosterSnapshot(); }), MirelErrorCode::runtimeCrashed);

        auto first = std::make_unique<EngineProcess>(qexBase());
        const std::string path = first->socketPath();
        socket = QString::fromStdString(path);
        client.createTag(QStringLiteral("kept"));
        QCOMPARE(client.connectionSerial(), uint64_t(1));

        QVERIFY(first->stop().has_value());
        // A call while the engine is gone fails and loses the client nothing.
        QCOMPARE(failureOf([&] { (void)client.rosterSnapshot(); }), MirelErrorCode::runtimeCrashed);

        // The same engine home, so the roster it kept is read back.
        EngineProcess second(qexBase({{"MIREL_SOCKET_PATH", path}, {"HOME", first->home().string()}}));
        QCOMPARE(client.rosterSnapshot().tags.size(), size_t(1));
        QVERIFY(client.connectionSerial() >= uint64_t(2));
        const int whileConnected = unixSocketsOf(second.process().pid());

        EngineProcess other(qexBase());
        socket = QString::fromStdString(other.socketPath());
        QVERIFY(client.rosterSnapshot().tags.empty());
        QCOMPARE(client.connectionSerial(), uint64_t(1));
        // The connection to the engine left behind is closed.
        QTRY_COMPARE(unixSocketsOf(second.process().pid()), whileConnected - 1);
    }

    // Through the whole session: a turn, roster reads and writes, the
    // bindings, the settings and a transcript pull all use the one
    // connection the chat transport listens on.
    void theSessionReachesTheEngineOverOneConnection() {
        AppHarness::Options options;
        options.engine = EngineKind::qexBase;
        AppHarness app(options);
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.model().enqueue(ModelScript::text({"over one line"}));
        app.send(QStringLiteral("hello"));
        QVERIFY(app.waitForReply(ChatMessageStatus::done));

        app::AppSession& session = app.session();
        session.sidebar()->createTag(QStringLiteral("Shared"));
        session.roster()->refreshRoster();
        session.roster()->waitForRosterWork();
        session.engine()->refreshBotSessionBindings();
        session.engine()->syncGeneralSettingsToRuntime(QStringLiteral("en"), QStringLiteral("high"),
                                                       QStringLiteral("ask"), true, 80, false, true);
        session.conversation()->pullTranscript(QStringLiteral("default"));
        app.settle();
        QVERIFY(session.sidebar()->customTags().contains(QStringLiteral("Shared")));

        const QString socket = *app::EngineLaunch::currentSocketPath();
        QCOMPARE(session.services().engineClient().connectionTo(socket),
                 session.conversation()->turns().udsTransport()->client());
        QCOMPARE(session.services().engineClient().connectionSerial(), uint64_t(1));
        QTRY_COMPARE(unixSocketsOf(*app::EngineLaunch::currentPid()), 2);
    }
    // An engine that never answers a request (silent, a line without its
    // end, answers under other ids) fails the call once its deadline has
    // passed, rather than holding the caller for ever; the connection then
    // serves an engine that answers again.
    void aRequestTheEngineNeverAnswersFailsAtItsDeadline_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("silent") << "silent";
        QTest::newRow("line without end") << "unended";
        QTest::newRow("wrong ids") << "wrongIds";
    }
    void aRequestTheEngineNeverAnswersFailsAtItsDeadline() {
        QFETCH(QString, mode);
        mirel::testing::EnvVar timeout("MIREL_ENGINE_REQUEST_TIMEOUT_MS", "300");
        mirel::testing::TempDir dir;
        std::atomic<bool> answering{false};
        mirel::testing::FakeEngine engine(
            dir.path() / "e.sock", [&](mirel::testing::FakeEngine::Connection& c) {
                while (const auto line = c.readLine(std::chrono::seconds(20))) {
                    nlohmann::json answer{{"jsonrpc", "2.0"},
                                          {"id", nlohmann::json::parse(*line).at("id")},
                                          {"result", nlohmann::json::object()}};
                    if (answering) {
                        c.writeLine(answer.dump());
                    } else if (mode == "unended") {
                        c.writeRaw("{\"jsonrpc\":\"2.0\",\"id\":\""); // never reaches its line feed
                    } else if (mode == "wrongIds") {
                        answer["id"] = "rpc_d999";
                        c.writeLine(answer.dump());
                    }
                }
            });
        const QString socket = QString::fromStdString(engine.path().string());
        EngineClient client(nullptr, [socket] { return std::optional<QString>(socket); });
        QCOMPARE(failureOf([&] {
                     client.mutateSettings({{"autoSessionTitle", true}});
                 }),
                 MirelErrorCode::runtimeCrashed);
        QCOMPARE(failureOf([&] {
                     client.mutateSettings({{"autoSessionTitle", false}});
                 }),
                 MirelErrorCode::runtimeCrashed);
        // An engine that answers again is heard again (a line left without
        // its end spoils the rest of its connection, so not there).
        if (mode != "unended") {
            answering = true;
            client.mutateSettings({{"autoSessionTitle", true}});
        }
    }

    // The memory client reaches mirel-server's memory methods through the
    // engine client: entries are written, read back with their titles,
    // edited, found, kept apart by scope and undone; what the engine
    // refuses arrives with the engine's own words.
    void theMemoryClientWorksAgainstTheEngine() {
        EngineProcess engine;
        const QString socket = QString::fromStdString(engine.socketPath());
        EngineClient client(nullptr, [socket] { return std::optional<QString>(socket); });
        MemoryRpcClient memory(client.memoryInvoke(), nullptr);
        const QString bot = app::botMemoryScope("bot-1");
        const QString group = app::groupMemoryScope("group-1");

        QCOMPARE(memory.list(bot).size(), size_t(0));
        const MemoryItemSummary added =
            memory.write({bot, "mem_1", "Tabs", "The user indents with tabs", {}});
        QVERIFY(added.id != "mem_1"); // the engine names new entries
        QCOMPARE(added.title, QString("Tabs"));
        memory.write({group, "mem_2", "", "The group ships on Fridays", {}});

        auto listed = memory.list(bot);
        QCOMPARE(listed.size(), size_t(1));
        QCOMPARE(listed[0].id, added.id);
        QCOMPARE(listed[0].title, QString("Tabs"));
        QCOMPARE(listed[0].body, QString("The user indents with tabs"));
        QCOMPARE(listed[0].scope, bot);
        auto groupListed = memory.list(group);
        QCOMPARE(groupListed.size(), size_t(1));
        QCOMPARE(groupListed[0].title, QString());
        QCOMPARE(groupListed[0].body, QString("The group ships on Fridays"));

        // An edit names the entry and the revision it was read at.
        memory.write({bot, added.id, "Tabs", "The user indents with four spaces", listed[0].rev});
        listed = memory.list(bot);
        QCOMPARE(listed.size(), size_t(1));
        QCOMPARE(listed[0].body, QString("The user indents with four spaces"));

        // A stale revision is a conflict, not a silent overwrite.
        try {
            memory.write({bot, added.id, "Tabs", "lost", listed[0].rev - 1});
            QFAIL("a stale revision was accepted");
        } catch (const MirelError& e) {
            QCOMPARE(e.code(), MirelErrorCode::conflictRev);
        }

        auto hits = memory.search("spaces", bot);
        QCOMPARE(hits.size(), size_t(1));
        QCOMPARE(hits[0].id, added.id);
        // A scoped search learns the scope's revision from the search alone,
        // without listing the scope.
        {
            std::vector<QString> asked;
            RpcInvoke engineCalls = client.invoke();
            MemoryRpcClient counted(
                app::makeEngineMemoryInvoke([&](const QString& method, const std::string& params) {
                    asked.push_back(method);
                    return engineCalls(method, params);
                }),
                nullptr);
            auto scoped = counted.search("spaces", bot);
            QCOMPARE(asked, std::vector<QString>{QStringLiteral("memory/search")});
            QCOMPARE(scoped.size(), size_t(1));
            QCOMPARE(scoped[0].rev, listed[0].rev);
        }
        QCOMPARE(memory.search("Fridays", bot).size(), size_t(0));
        QCOMPARE(memory.search("Fridays", group).size(), size_t(1));

        // Undo reverts the edit, then the add.
        QVERIFY(memory.undo(bot));
        QCOMPARE(memory.list(bot).at(0).body, QString("The user indents with tabs"));
        QVERIFY(memory.undo(bot));
        QCOMPARE(memory.list(bot).size(), size_t(0));
        QVERIFY(!memory.undo(app::botMemoryScope("nobody")));

        // A bare scope word names no document and is refused before the
        // engine is asked; the engine's own refusals keep their message.
        for (const QString& scope : {QString("global"), QString("bot"), QString("bot:")}) {
            try {
                memory.list(scope);
                QFAIL(qPrintable("scope accepted: " + scope));
            } catch (const MirelError& e) {
                QCOMPARE(e.code(), MirelErrorCode::invalidParams);
                QVERIFY2(QString(e.what()).contains("scope="), e.what());
            }
        }
        try {
            memory.write({bot, "mem_3", "", " ", {}});
            QFAIL("an empty entry was accepted");
        } catch (const MirelError& e) {
            QCOMPARE(e.code(), MirelErrorCode::invalidParams);
            QVERIFY2(!app::memoryFailureText(std::current_exception()).isEmpty(), e.what());
        }
    }

    // A title and a body come back exactly as written, whatever they hold
    // (the separator, line breaks, the escape characters themselves), and a
    // line stored before escapes existed reads as it always did.
    void memoryTitlesAndBodiesComeBackAsWritten_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("plain") << "Tabs"
                               << "The user indents with tabs";
        QTest::newRow("separator in the title") << "A — B"
                                                << "C";
        QTest::newRow("separator in the body") << "A"
                                               << "B — C — D";
        QTest::newRow("separator in a body alone") << ""
                                                   << "A — B";
        QTest::newRow("dashes at the edges") << "—"
                                             << "— x —";
        QTest::newRow("line breaks") << "Steps"
                                     << "one\ntwo\n\nthree";
        QTest::newRow("line break in the title") << "two\nlines"
                                                 << "body";
        QTest::newRow("carriage returns") << "CR"
                                          << "a\r\nb\rc";
        QTest::newRow("escape characters") << QString::fromUtf8("␛␤ —") << QString::fromUtf8("x␛\n␤y ␛— z␛");
        QTest::newRow("id brackets") << "[id:x]"
                                     << "see [id:y] here";
        QTest::newRow("wide") << QString::fromUtf8("标题 — 二")
                              << QString::fromUtf8("正文\n第二行 🙂");
    }
    void memoryTitlesAndBodiesComeBackAsWritten() {
        QFETCH(QString, title);
        QFETCH(QString, body);
        EngineProcess engine;
        const QString socket = QString::fromStdString(engine.socketPath());
        EngineClient client(nullptr, [socket] { return std::optional<QString>(socket); });
        MemoryRpcClient memory(client.memoryInvoke(), nullptr);
        const QString bot = app::botMemoryScope("bot-1");

        memory.write({bot, "mem_1", title, body, {}});
        auto listed = memory.list(bot);
        QCOMPARE(listed.size(), size_t(1));
        QCOMPARE(listed[0].title, title);
        QCOMPARE(listed[0].body, body);
        // An edit keeps it too.
        memory.write({bot, listed[0].id, title, body + "!", listed[0].rev});
        listed = memory.list(bot);
        QCOMPARE(listed.size(), size_t(1));
        QCOMPARE(listed[0].title, title);
        QCOMPARE(listed[0].body, body + "!");
    }
    void memoryLinesStoredBeforeEscapesReadAsBefore() {
        EngineProcess engine;
        const QString socket = QString::fromStdString(engine.socketPath());
        EngineClient client(nullptr, [socket] { return std::optional<QString>(socket); });
        const RpcInvoke raw = client.invoke();
        const struct {
            const char* line;
            const char* title;
            const char* body;
        } cases[] = {{"Tabs — The user indents with tabs", "Tabs", "The user indents with tabs"},
                     {"A — B — C", "A", "B — C"},
                     {"No title here", "", "No title here"},
                     {"C:\\path\\n stays", "", "C:\\path\\n stays"}};
        int64_t rev = 0;
        for (const auto& c : cases) {
            const nlohmann::json ask{{"scope", "bot"},    {"targetId", "old"}, {"entryOp", "add"},
                                     {"text", c.line},    {"source", "user"},  {"actor", "user"},
                                     {"expectedRev", rev}};
            raw(QStringLiteral("memory/write"), ask.dump());
            ++rev;
        }
        MemoryRpcClient memory(client.memoryInvoke(), nullptr);
        const auto listed = memory.list(app::botMemoryScope("old"));
        QCOMPARE(listed.size(), std::size(cases));
        for (size_t i = 0; i < listed.size(); ++i) {
            QCOMPARE(listed[i].title, QString::fromUtf8(cases[i].title));
            QCOMPARE(listed[i].body, QString::fromUtf8(cases[i].body));
        }
    }
};

QTEST_MAIN(EngineClientTest)
#include "tst_engine_client.moc"
