// The engine launcher against the real engine and small stand-in engines
// run by the machine's node.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <thread>

#include "Engine/EngineLaunch.h"
#include "Logging/InMemoryLogSink.h"
#include "Protocol/MirelErrorCode.h"
#include "TempDir.h"
#include "Transport/MirelRpcClient.h"

using namespace mirel;
using mirel::app::EngineLaunch::currentPid;
using mirel::app::EngineLaunch::currentSocketPath;
using mirel::app::EngineLaunch::switchEngine;

namespace {

bool processGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool waitUntil(const std::function<bool()>& cond, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

} // namespace

class EngineLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<mirel::testing::TempHome> home;
    QString node;

    QString writeScript(const char* name, const char* body) {
        const auto path = home->path() / name;
        mirel::testing::writeFile(path, body);
        return QString::fromStdString(path.string());
    }

    // Runs a qex-base launch of `script` and returns the error code it failed with.
    std::pair<std::optional<MirelErrorCode>, bool> launchFake(const QString& script, qint64* elapsedMs) {
        qputenv("MIREL_NODE_SERVER_PATH", script.toUtf8());
        qputenv("MIREL_NODE_PATH", node.toUtf8());
        QElapsedTimer t;
        t.start();
        std::optional<MirelErrorCode> code;
        bool timedOut = false;
        try {
            switchEngine(EngineKind::qexBase, nullptr);
        } catch (const MirelError& e) {
            code = e.code();
        } catch (const mirel::app::EngineLaunchError&) {
            timedOut = true;
        }
        *elapsedMs = t.elapsed();
        return {code, timedOut};
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<mirel::testing::TempHome>();
        qunsetenv("MIREL_SERVER_PATH");
        qunsetenv("MIREL_NODE_SERVER_PATH");
        qunsetenv("MIREL_NODE_PATH");
        node = QStandardPaths::findExecutable(QStringLiteral("node"));
    }
    void cleanup() {
        mirel::app::EngineLaunch::stopCurrent();
        home.reset();
    }

    void launchesAndReplacesTheRealEngine() {
        auto sink = std::make_shared<InMemoryLogSink>();
        const auto first = switchEngine(EngineKind::mirelServer, sink);
        QCOMPARE(first.engineKind, EngineKind::mirelServer);
        QVERIFY(first.rssBytes > 0);
        const QString socket = *currentSocketPath();
        const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/mirel");
        QVERIFY2(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(folder) +
                                    QStringLiteral("/mirel-engine-[0-9]{5}\\.sock$"))
                     .match(socket)
                     .hasMatch(),
                 qPrintable(socket));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        QVERIFY(MirelRpcClient(socket, nullptr).ping().ok);
        const auto events = sink->events();
        QVERIFY(!events.empty());
        QCOMPARE(events.back().event, QStringLiteral("engine.ready"));
        QCOMPARE(events.back().module, QStringLiteral("runtime.launch"));
        QVERIFY(events.back().ts.isEmpty());
        QCOMPARE(events.back().fields.at("engineKind"), QStringLiteral("mirel-server"));

        const pid_t oldPid = *currentPid();
        switchEngine(EngineKind::mirelServer, nullptr);
        QVERIFY(*currentPid() != oldPid);
        QVERIFY(waitUntil([&] { return processGone(oldPid); }));
        QVERIFY(!QFile::exists(socket) || *currentSocketPath() == socket);
        QVERIFY(MirelRpcClient(*currentSocketPath(), nullptr).ping().ok);
    }

    void noticesAnEngineThatLeavesOnItsOwn() {
        switchEngine(EngineKind::mirelServer, nullptr);
        const QString socket = *currentSocketPath();
        QVERIFY(MirelRpcClient(socket, nullptr).shutdown());
        QVERIFY(waitUntil([] { return !currentSocketPath().has_value(); }));
        QVERIFY(!currentPid());
    }

    void withoutAScriptTheEngineServesTheKindItself() {
        qputenv("MIREL_NODE_SERVER_PATH", (home->path() / "absent.mjs").c_str());
        auto sink = std::make_shared<InMemoryLogSink>();
        const auto bench = switchEngine(EngineKind::qexBase, sink);
        QCOMPARE(bench.engineKind, EngineKind::qexBase);
        const QString socket = *currentSocketPath();
        QCOMPARE(
            MirelRpcClient(socket, nullptr).initialize(QStringLiteral("0.1.0"), QDir::tempPath()).engineKind,
            EngineKind::qexBase);
        // The engine executable itself, started with the stand-in's argument.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(*currentPid()));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        QVERIFY2(args.size() >= 2 && args[0].endsWith("mirel-server") && args[1] == "--qex-base",
                 args.join(' ').constData());
        bool noted = false;
        for (const auto& e : sink->events()) {
            noted |= e.event == QStringLiteral("qex_base.stand_in");
        }
        QVERIFY(noted);
    }

    void anExecFailureFailsAtOnceWithTheSystemsReason() {
        // Executable by its mode, but its interpreter does not exist.
        const QString broken = writeScript("broken-engine", "#!/nonexistent/interpreter\n");
        QVERIFY(QFile::setPermissions(broken, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner));
        qputenv("MIREL_SERVER_PATH", broken.toUtf8());
        QElapsedTimer t;
        t.start();
        try {
            switchEngine(EngineKind::mirelServer, nullptr);
            QFAIL("expected a failure");
        } catch (const MirelError& e) {
            QFAIL(qPrintable(QStringLiteral("failed as %1, not as a start failure").arg(e.what())));
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("cannot start engine: ") + QString::fromLocal8Bit(std::strerror(ENOENT)));
        }
        // Well before the socket wait would have given up.
        QVERIFY(!currentSocketPath());
        QVERIFY(!currentPid());
    }

    void socketThatNeverAppears() {
        if (node.isEmpty()) {
            QSKIP("node is not installed");
        }
        qint64 ms = 0;
        auto [code, timedOut] = launchFake(writeScript("silent.mjs", "setInterval(() => {}, 1000);\n"), &ms);
        QCOMPARE(code, std::optional(MirelErrorCode::runtimeCrashed));
        QVERIFY(!timedOut);
        QVERIFY2(ms >= 4900 && ms < 7900, qPrintable(QString::number(ms)));
        QVERIFY(!currentSocketPath());
    }

    void socketThatNeverAnswersTimesOut() {
        if (node.isEmpty()) {
            QSKIP("node is not installed");
        }
        qint64 ms = 0;
        const QString script =
            writeScript("mute.mjs", "import net from 'node:net';\n"
                                    "net.createServer(() => {}).listen(process.env.MIREL_SOCKET_PATH);\n");
        auto [code, timedOut] = launchFake(script, &ms);
        QVERIFY(timedOut);
        QVERIFY2(ms >= 7900 && ms < 20000, qPrintable(QString::number(ms)));
        const QString socketDir = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/mirel");
        QVERIFY(waitUntil([&] {
            return QDir(socketDir).entryList({QStringLiteral("mirel-engine-*.sock")}, QDir::System).isEmpty();
        }));
        QCOMPARE(mirel::app::EngineLaunchError(mirel::app::EngineLaunchError::Kind::timedOut).description(),
                 QStringLiteral("引擎切换超时（8 秒），已强制结束卡死进程"));
    }

    // An engine that is not this project's own program (a qex-base script)
    // gets the handshake one request per connection, and none of the
    // launcher's own arguments: a stand-in that answers one line per
    // connection and closes it records what it saw.
    void anOutsideEngineGetsOneRequestPerConnectionAndNoneOfOurArguments() {
        if (node.isEmpty()) {
            QSKIP("node is not installed");
        }
        const QString seen = QString::fromStdString((home->path() / "seen").string());
        const std::string body =
            "import net from 'node:net';\n"
            "import fs from 'node:fs';\n"
            "fs.writeFileSync('" +
            seen.toStdString() +
            ".args', JSON.stringify(process.argv.slice(2)));\n"
            "let connections = 0;\n"
            "const server = net.createServer((c) => {\n"
            "  const n = ++connections;\n"
            "  let buf = '';\n"
            "  let answered = false;\n"
            "  c.on('data', (d) => {\n"
            "    buf += d;\n"
            "    let i;\n"
            "    while ((i = buf.indexOf('\\n')) >= 0) {\n"
            "      const m = JSON.parse(buf.slice(0, i));\n"
            "      buf = buf.slice(i + 1);\n"
            "      fs.appendFileSync('" +
            seen.toStdString() +
            "', n + ' ' + m.method + '\\n');\n"
            "      if (answered) continue;\n"
            "      answered = true;\n"
            "      const result = m.method === 'runtime/initialize'\n"
            "        ? {protocolVersion: '1.0', engineKind: 'qex-base', engineVersion: '0', capabilities: "
            "[]}\n"
            "        : {engineKind: 'qex-base', coldStartMs: 1, uptimeMs: 1, rssBytes: 4096, activeTurns: "
            "0};\n"
            "      c.end(JSON.stringify({jsonrpc: '2.0', id: m.id, result}) + '\\n');\n"
            "    }\n"
            "  });\n"
            "}).listen(process.env.MIREL_SOCKET_PATH);\n"
            "setInterval(() => {}, 1000);\n";
        qputenv("MIREL_NODE_SERVER_PATH", writeScript("single.mjs", body.c_str()).toUtf8());
        qputenv("MIREL_NODE_PATH", node.toUtf8());
        EngineBenchmark b;
        try {
            b = switchEngine(EngineKind::qexBase, nullptr);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QCOMPARE(b.rssBytes, 4096u);
        QFile log(seen);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(log.readAll()),
                 QStringLiteral("1 runtime/initialize\n2 runtime/metrics\n"));
        QFile args(seen + QStringLiteral(".args"));
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(args.readAll()), QStringLiteral("[]"));
        // No token to present: none was handed over.
        QVERIFY(!mirel::app::EngineLaunch::currentLaunchToken(*currentSocketPath()));
    }

    // A socket file that nobody ever listens on (here a plain file at the
    // path) fails the launch with RUNTIME_CRASHED soon after it appears,
    // well before the socket wait or the overall limit, and leaves nothing.
    void aSocketFileNobodyListensOnFailsSoon() {
        if (node.isEmpty()) {
            QSKIP("node is not installed");
        }
        const QString script =
            writeScript("squatter.mjs", "import fs from 'node:fs';\n"
                                        "fs.writeFileSync(process.env.MIREL_SOCKET_PATH, '');\n"
                                        "setInterval(() => {}, 1000);\n");
        qint64 ms = 0;
        auto [code, timedOut] = launchFake(script, &ms);
        QCOMPARE(code, std::optional(MirelErrorCode::runtimeCrashed));
        QVERIFY(!timedOut);
        QVERIFY2(ms < 4000, qPrintable(QString::number(ms)));
        QVERIFY(!currentSocketPath());
        const QString socketDir = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/mirel");
        QVERIFY(QDir(socketDir)
                    .entryList({QStringLiteral("mirel-engine-*.sock")}, QDir::System | QDir::Files)
                    .isEmpty());
    }

    // The engine learns who started it from its command line and its launch
    // token from descriptor 3 only: the token is on no command line and in
    // no environment, where a tool could read it.
    void theEngineGetsItsParentAndItsTokenThroughDescriptorThree() {
        const QString seen = QString::fromStdString((home->path() / "seen").string());
        const std::string body = "#!/bin/sh\n"
                                 "IFS= read -r token <&3\n"
                                 "printf '%s' \"$token\" > '" +
                                 seen.toStdString() +
                                 ".token'\n"
                                 "printf '%s\\n' \"$@\" > '" +
                                 seen.toStdString() +
                                 ".args'\n"
                                 "exec 3<&-\n"
                                 "exec '" MIREL_SERVER_BUILD_PATH "'\n";
        const QString script = writeScript("engine.sh", body.c_str());
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("MIREL_SERVER_PATH", script.toUtf8());
        try {
            switchEngine(EngineKind::mirelServer, nullptr);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        const QString socket = *currentSocketPath();
        const std::optional<std::string> token = mirel::app::EngineLaunch::currentLaunchToken(socket);
        QVERIFY(token);
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                     .match(QString::fromStdString(*token))
                     .hasMatch(),
                 token->c_str());
        QVERIFY(!mirel::app::EngineLaunch::currentLaunchToken(socket + QStringLiteral(".other")));

        QFile tokenFile(seen + QStringLiteral(".token"));
        QVERIFY(tokenFile.open(QIODevice::ReadOnly));
        QCOMPARE(tokenFile.readAll().toStdString(), *token);
        QFile argsFile(seen + QStringLiteral(".args"));
        QVERIFY(argsFile.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(argsFile.readAll()),
                 QStringLiteral("--parent-pid\n%1\n--launch-token-fd\n3\n").arg(::getpid()));

        const pid_t pid = *currentPid();
        for (const char* what : {"cmdline", "environ"}) {
            QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(what)));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains(QByteArray::fromStdString(*token)), what);
        }
        // Two launches, two tokens.
        switchEngine(EngineKind::mirelServer, nullptr);
        QVERIFY(mirel::app::EngineLaunch::currentLaunchToken(*currentSocketPath()) != token);
        // The qex-base kind is handed one as well.
        switchEngine(EngineKind::qexBase, nullptr);
        QVERIFY(mirel::app::EngineLaunch::currentLaunchToken(*currentSocketPath()));
    }

    // An engine that ends before it listens (another engine holds its home)
    // fails the launch at once with what it said, not after the socket wait.
    void anEngineEndingAtStartFailsAtOnceWithItsReason() {
        const QString script =
            writeScript("refuses.sh", "#!/bin/sh\n"
                                      "echo 'starting' >&2\n"
                                      "echo 'another engine is already running on this engine home' >&2\n"
                                      "exit 1\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("MIREL_SERVER_PATH", script.toUtf8());
        try {
            switchEngine(EngineKind::mirelServer, nullptr);
            QFAIL("the launch succeeded");
        } catch (const mirel::app::EngineLaunchError& e) {
            QCOMPARE(e.kind(), mirel::app::EngineLaunchError::Kind::exitedAtStart);
            QCOMPARE(e.description(),
                     QStringLiteral("another engine is already running on this engine home"));
        }
        QVERIFY(!currentSocketPath());
    }

    // At quit the engine is asked to shut down and is gone once the call
    // returns; nothing of it is left, socket included.
    void shutdownAtQuitEndsTheEngine() {
        switchEngine(EngineKind::mirelServer, nullptr);
        const pid_t pid = *currentPid();
        const QString socket = *currentSocketPath();
        mirel::app::EngineLaunch::shutdownCurrent(nullptr);
        QVERIFY(processGone(pid));
        QVERIFY(!QFile::exists(socket));
        QVERIFY(!currentSocketPath());
        mirel::app::EngineLaunch::shutdownCurrent(nullptr); // none left: nothing to do
    }

    // A quit while a launch waits on an engine that listens and never answers
    // ends that engine: the launch fails then, not at its 8 s limit, and the
    // quit does not wait for it.
    void aQuitEndsALaunchThatHangs() {
        if (node.isEmpty()) {
            QSKIP("node is not installed");
        }
        const QString script = writeScript(
            "mute-at-quit.mjs", "import net from 'node:net';\n"
                                "import fs from 'node:fs';\n"
                                "net.createServer(() => {}).listen(process.env.MIREL_SOCKET_PATH, () =>\n"
                                "  fs.writeFileSync(process.env.MIREL_LOG_DIR + '/mute.pid', "
                                "String(process.pid)));\n");
        qputenv("MIREL_NODE_SERVER_PATH", script.toUtf8());
        qputenv("MIREL_NODE_PATH", node.toUtf8());
        std::atomic<qint64> launchMs{-1};
        std::thread launch([&] {
            QElapsedTimer t;
            t.start();
            try {
                switchEngine(EngineKind::qexBase, nullptr);
            } catch (...) {
            }
            launchMs = t.elapsed();
        });
        const QString pidPath = mirel::app::EngineLaunch::engineLogFolder() + QStringLiteral("/mute.pid");
        const bool listening = waitUntil([&] { return QFileInfo(pidPath).size() > 0; });
        QElapsedTimer quit;
        quit.start();
        mirel::app::EngineLaunch::shutdownCurrent(nullptr);
        const qint64 quitMs = quit.elapsed();
        launch.join();
        QVERIFY(listening);
        QFile pidFile(pidPath);
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pidFile.readAll().toInt();
        QVERIFY(pid > 0);
        QVERIFY(processGone(pid));
        // The launch's own limit is 8 s from the spawn; the quit ends well
        // before it.
        QVERIFY2(quitMs < 6000 && launchMs < 7000,
                 qPrintable(QStringLiteral("quit %1 ms, launch %2 ms").arg(quitMs).arg(launchMs.load())));
        QVERIFY(!currentSocketPath());
    }

    void childIgnoringSigtermIsKilled() {
        if (node.isEmpty()) {
            QSKIP("node is not installed");
        }
        // A shorter socket wait, still long enough for node to have set its
        // SIGTERM handler on a busy machine; the termination follows it.
        mirel::app::EngineLaunch::Timings t;
        t.socketWait = std::chrono::milliseconds(2000);
        mirel::app::EngineLaunch::setTimingsForTesting(t);
        const QString script = writeScript(
            "stubborn.mjs",
            "import fs from 'node:fs';\n"
            "process.on('SIGTERM', () => {});\n"
            "fs.writeFileSync(process.env.MIREL_LOG_DIR + '/stubborn.pid', String(process.pid));\n"
            "setInterval(() => {}, 1000);\n");
        qint64 ms = 0;
        auto [code, timedOut] = launchFake(script, &ms);
        mirel::app::EngineLaunch::setTimingsForTesting({});
        QCOMPARE(code, std::optional(MirelErrorCode::runtimeCrashed));
        QVERIFY2(ms >= 2900 && ms < 12000, qPrintable(QString::number(ms)));
        QFile pidFile(mirel::app::EngineLaunch::engineLogFolder() + QStringLiteral("/stubborn.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pidFile.readAll().toInt();
        QVERIFY(pid > 0);
        QVERIFY(waitUntil([&] { return processGone(pid); }));
    }
};

QTEST_GUILESS_MAIN(EngineLaunchTest)
#include "tst_engine_launch.moc"
