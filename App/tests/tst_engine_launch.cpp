// The engine launcher against the real engine and small stand-in engines
// run by the machine's node.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

#include "EngineLaunch.h"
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

    void missingScriptFailsBeforeAnyChild() {
        qputenv("MIREL_NODE_SERVER_PATH", (home->path() / "absent.mjs").c_str());
        switchEngine(EngineKind::mirelServer, nullptr); // an engine runs before
        try {
            switchEngine(EngineKind::qexBase, nullptr);
            QFAIL("expected a failure");
        } catch (const MirelError& e) {
            QCOMPARE(e.code(), MirelErrorCode::runtimeCrashed);
        }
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

    void childIgnoringSigtermIsKilled() {
        if (node.isEmpty()) {
            QSKIP("node is not installed");
        }
        // Shorter socket wait so that only the termination is timed here.
        mirel::app::EngineLaunch::Timings t;
        t.socketWait = std::chrono::milliseconds(300);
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
        QVERIFY2(ms >= 1200 && ms < 10000, qPrintable(QString::number(ms)));
        QFile pidFile(mirel::app::EngineLaunch::engineLogFolder() + QStringLiteral("/stubborn.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pidFile.readAll().toInt();
        QVERIFY(pid > 0);
        QVERIFY(waitUntil([&] { return processGone(pid); }));
    }
};

QTEST_GUILESS_MAIN(EngineLaunchTest)
#include "tst_engine_launch.moc"
