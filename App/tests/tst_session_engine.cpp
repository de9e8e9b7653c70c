// The session's engine side through the whole application: the real session
// and main window offscreen, a real engine started by the session's own
// launcher, and the scripted model server as the engine's model.
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "AppHarness.h"
#include "Chat/ApprovalPolicyStore.h"
#include "Engine/EngineLaunch.h"
#include "EngineProcess.h"
#include "Persistence/UserStatePersistenceStore.h"
#include "Session/WorkspaceArea.h"

using namespace mirel;
using mirel::app::ApprovalChoices::ApprovalChoice;
using mirel::testing::AppHarness;
using mirel::testing::ModelScript;
using mirel::testing::StreamGate;
using mirel::testing::WindowDriver;

namespace {

std::string args(const nlohmann::json& j) {
    return j.dump();
}

QStringList ids(const std::vector<ChatMessage>& messages) {
    QStringList out;
    for (const ChatMessage& m : messages) {
        out.append(m.id);
    }
    return out;
}

// The transcript file of the placeholder bot (unbound: stored under its id).
QString transcriptFile(const AppHarness& app) {
    return app.homePath() + QStringLiteral("/.mirel/transcripts/b-default.jsonl");
}

QByteArray fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Adds a bot of the given workspace (empty: the default one).
void addBot(AppHarness& app, const QString& id, const QString& name, const QString& workspace = QString()) {
    app.session().roster()->appendBot(app::DemoBot(id, name, false, app::MirelBotStatus::idle, QString(), {},
                                                   workspace, app::DemoBot::defaultColorHex));
}

app::MirelBotStatus statusOf(AppHarness& app, const char* botID) {
    return app.session().roster()->botsModel()->find(QString::fromLatin1(botID))->status;
}

// The line of that id in the bot's cached transcript, shown or not.
std::optional<ChatMessage> keptLine(AppHarness& app, const char* botID, const QString& id) {
    app::ConversationArea& conversation = *app.session().conversation();
    const auto kept = conversation.transcripts().find(conversation.transcriptKey(QString::fromLatin1(botID)));
    if (kept == conversation.transcripts().end()) {
        return std::nullopt;
    }
    for (const ChatMessage& m : kept->second) {
        if (m.id == id) {
            return m;
        }
    }
    return std::nullopt;
}

// Waits until the last reply carries an approval card.
bool waitForCard(AppHarness& app) {
    return WindowDriver::waitUntil([&] {
        const ChatMessage* reply = app.lastReply();
        return reply && reply->approval.has_value();
    });
}

// The composer's model label reads as the engine being unavailable and
// the session holds the same error, with no engine up.
bool waitUntilUnavailable(AppHarness& app) {
    const QString unavailable = QString::fromUtf8("未能启动该引擎");
    auto* engine = app.session().engine();
    return WindowDriver::waitUntil(
        [&] {
            QQuickItem* label = app.ui().find(QStringLiteral("chat.composer.model.label"));
            return !engine->activeEngine() && !engine->engineBusy() &&
                   engine->engineError() == std::optional<QString>(unavailable) && label &&
                   label->property("text").toString() == unavailable;
        },
        std::chrono::seconds(10));
}

// The composer's model menu, opened: whether it offers to start the engine
// again. The menu is closed again afterwards.
bool menuOffersRetry(AppHarness& app) {
    if (!app.ui().click(QStringLiteral("chat.composer.model"))) {
        return false;
    }
    QQuickItem* model =
        app.ui().waitForItem(QStringLiteral("chat.composer.model.") + AppHarness::scriptedModelName);
    const bool shown = model && WindowDriver::waitUntil([&] { return model->isVisible(); });
    QQuickItem* retry = app.ui().find(QStringLiteral("chat.composer.model.retryEngine"));
    const bool offered = shown && retry && retry->isVisible() && retry->height() > 0;
    app.ui().key(Qt::Key_Escape);
    WindowDriver::waitUntil([&] { return !model || !model->isVisible(); });
    return offered;
}

// Opens the composer's model menu and presses its retry.
bool retryFromTheComposer(AppHarness& app) {
    if (!app.ui().click(QStringLiteral("chat.composer.model"))) {
        return false;
    }
    QQuickItem* retry = app.ui().waitForItem(QStringLiteral("chat.composer.model.retryEngine"));
    if (!retry || !WindowDriver::waitUntil([&] { return retry->isVisible() && retry->height() > 0; })) {
        return false;
    }
    app.ui().screenshot(QStringLiteral("composer-engine-unavailable-retry"));
    return app.ui().click(retry);
}

// This process's sockets connected to the engine listening on `socketPath`.
std::vector<int> connectionsTo(const QString& socketPath) {
    std::vector<int> out;
    const QByteArray wanted = QFile::encodeName(socketPath);
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        struct stat st {};
        if (!ok || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
            continue;
        }
        sockaddr_un peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sun_family == AF_UNIX && QByteArray(peer.sun_path) == wanted) {
            out.push_back(fd);
        }
    }
    return out;
}

} // namespace

class SessionEngineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The main window's bootstrap starts the default kind: with no qex-base
    // script installed, the launcher runs the engine as its qex-base stand-in.
    void bootstrapReachesTheQexBaseKind() {
        AppHarness::Options options;
        options.autoconnect = true;
        AppHarness app(options);
        const bool up = app.start();
        QVERIFY2(up, qPrintable(app.failure()));
        QCOMPARE(app.session().engine()->activeEngine(), EngineKind::qexBase);
        QCOMPARE(app.session().engine()->engineBenchmark()->engineKind, EngineKind::qexBase);
        QVERIFY(app::EngineLaunch::currentSocketPath());
        // Only the first ask starts anything.
        app.session().bootstrapDefaultEngineIfNeeded();
        QVERIFY(!app.session().engine()->engineBusy());
        app.model().enqueue(ModelScript::text({"Hi from the default engine"}));
        app.send(QStringLiteral("hello"));
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        QCOMPARE(app.lastReply()->text, QStringLiteral("Hi from the default engine"));
    }

    // An engine that dies after its handshake leaves the session without an
    // engine and says so, in the composer too; the composer's retry brings
    // one up again, and a reply goes through it.
    void anEngineThatDiesShowsUnavailableUntilTheRetry() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        QCOMPARE(app.session().engine()->activeEngine(), EngineKind::mirelServer);
        QVERIFY(app.session().engine()->engineError().value_or(QString()).isEmpty());
        QVERIFY(!menuOffersRetry(app));
        const pid_t pid = *app::EngineLaunch::currentPid();
        ::kill(pid, SIGKILL);
        QVERIFY(waitUntilUnavailable(app));
        // The lost connection can tell the session before the launcher has
        // reaped the engine and let go of its socket.
        QVERIFY(WindowDriver::waitUntil([] { return !app::EngineLaunch::currentSocketPath(); }));
        QVERIFY(menuOffersRetry(app));

        QVERIFY(retryFromTheComposer(app));
        QVERIFY(app.waitForEngine());
        QCOMPARE(app.session().engine()->activeEngine(), EngineKind::mirelServer);
        QVERIFY(!app.session().engine()->engineError());
        app.model().enqueue(ModelScript::text({"Back again"}));
        app.send(QStringLiteral("hello"));
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        QCOMPARE(app.lastReply()->text, QStringLiteral("Back again"));
    }

    // The engine dies the moment its handshake is done, while the switch
    // that started it is still ending: the news of its exit reaches the main
    // thread before the switch's end does. The session must not show it up.
    void anEngineThatDiesRightAfterItsHandshakeIsShownUnavailable() {
        AppHarness app(AppHarness::offline());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        for (const EngineKind kind : {EngineKind::mirelServer, EngineKind::qexBase}) {
            // The launcher logs the engine ready on the switch's worker,
            // once the engine is registered and before the switch returns:
            // there it is killed and reaped.
            std::atomic<bool> killed{false};
            app.log().setObserver([&](const LogEvent& e) {
                if (e.event != QLatin1String("engine.ready") || killed.exchange(true)) {
                    return;
                }
                if (const std::optional<pid_t> pid = app::EngineLaunch::currentPid()) {
                    ::kill(*pid, SIGKILL);
                }
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (app::EngineLaunch::currentPid() && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            app.session().engine()->switchEngine(kind);
            QVERIFY(WindowDriver::waitUntil([&] { return !app.session().engine()->engineBusy(); }));
            app.log().setObserver({});
            QVERIFY(killed);
            QVERIFY2(waitUntilUnavailable(app), rawValue(kind).toUtf8().constData());
            QVERIFY(!app::EngineLaunch::currentSocketPath());
        }
        QVERIFY(retryFromTheComposer(app));
        QVERIFY(app.waitForEngine());
        QCOMPARE(app.session().engine()->activeEngine(), EngineKind::qexBase);
    }

    // The engine's connection closes while its process lives on (here the
    // app's end of it is shut, which its reader sees as the engine closing
    // it): the session shows the engine unavailable and stops the process;
    // the retry starts a fresh engine that answers.
    void aClosedConnectionShowsTheEngineUnavailable() {
        for (const EngineKind kind : {EngineKind::qexBase, EngineKind::mirelServer}) {
            AppHarness::Options options;
            options.engine = kind;
            AppHarness app(options);
            QVERIFY2(app.start(), qPrintable(app.failure()));
            const QString socket = *app::EngineLaunch::currentSocketPath();
            const pid_t pid = *app::EngineLaunch::currentPid();
            // The app's persistent connection is open once the transport
            // listens.
            QVERIFY(WindowDriver::waitUntil([&] { return !connectionsTo(socket).empty(); }));
            for (int fd : connectionsTo(socket)) {
                ::shutdown(fd, SHUT_RDWR);
            }
            QVERIFY2(waitUntilUnavailable(app), rawValue(kind).toUtf8().constData());
            // The process that lost its connection is stopped, not left over.
            QVERIFY(WindowDriver::waitUntil([&] { return !app::EngineLaunch::currentSocketPath(); }));
            QVERIFY(WindowDriver::waitUntil([&] { return ::kill(pid, 0) != 0; }));

            QVERIFY(retryFromTheComposer(app));
            QVERIFY(app.waitForEngine());
            QCOMPARE(app.session().engine()->activeEngine(), kind);
            QVERIFY(!app.session().engine()->engineError());
            QVERIFY(*app::EngineLaunch::currentSocketPath() != socket);
            app.model().enqueue(ModelScript::text({"Reconnected"}));
            app.send(QStringLiteral("still there?"));
            QVERIFY(app.waitForReply(ChatMessageStatus::done));
            QCOMPARE(app.lastReply()->text, QStringLiteral("Reconnected"));
        }
    }

    void withAutoconnectOffNoEngineStarts() {
        AppHarness app(AppHarness::offline());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.session().bootstrapDefaultEngineIfNeeded();
        app.settle();
        QVERIFY(!app.session().engine()->engineBusy());
        QVERIFY(!app.session().engine()->activeEngine());
        QVERIFY(!app::EngineLaunch::currentSocketPath());
        QVERIFY(
            app.events(QStringLiteral("runtime.switch"), QStringLiteral("engine.switch_requested")).empty());
    }

    void aDraftSentStreamsIntoTheMessagesAndEndsDone() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        QCOMPARE(app.session().engine()->activeEngine(), EngineKind::mirelServer);
        QCOMPARE(app.session().engine()->engineError(), std::nullopt);
        app.model().enqueue(ModelScript::text({"Hel", "lo", " there"}, std::chrono::milliseconds(30)));
        QSignalSpy streaming(app.session().conversation(), &app::ConversationArea::isStreamingChanged);
        app.send(QStringLiteral("  hi  "));
        QCOMPARE(app.session().composer()->draft(), QString());
        QVERIFY(WindowDriver::waitUntil([&] { return app.session().conversation()->isStreaming(); }));
        QCOMPARE(app.session().roster()->currentBot()->status, app::MirelBotStatus::running);
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        const auto& rows = app.session().conversation()->messages();
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0].role, ChatRole::user);
        QCOMPARE(rows[0].text, QStringLiteral("hi"));
        QCOMPARE(rows[0].status, ChatMessageStatus::sent);
        QCOMPARE(rows[1].text, QStringLiteral("Hello there"));
        QVERIFY(!app.session().conversation()->isStreaming());
        QCOMPARE(streaming.count(), 2); // on, then off: change-only notices
        // The turn went to the engine with the scripted model's name.
        const std::string body = app.model().requests().back().body;
        QVERIFY(body.find("hi") != std::string::npos);
        // Seen while shown, so the bot is idle again once the engine tells
        // the turn's end (a notice of its own, after the reply's last part).
        QVERIFY(WindowDriver::waitUntil(
            [&] { return app.session().roster()->currentBot()->status == app::MirelBotStatus::idle; }));
        QCOMPARE(app.session().roster()->acknowledgedMessageIDs().at(QStringLiteral("b-default")),
                 rows[1].id);
        app.ui().screenshot(QStringLiteral("session-reply-done"));
    }

    void aReplyQuoteGoesInFrontOfTheText() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.model().enqueue(ModelScript::text({"ok"}));
        app.session().composer()->setReplyQuote(
            app::ReplyQuote{QStringLiteral("Ada"), QStringLiteral("an earlier line")});
        app.send(QStringLiteral("why?"));
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        QCOMPARE(app.session().conversation()->messages().front().text,
                 QStringLiteral("> Ada: an earlier line\n\nwhy?"));
        QCOMPARE(app.session().composer()->replyQuote(), std::nullopt);
        // A blank draft sends nothing.
        app.send(QStringLiteral("  \n "));
        app.settle();
        QCOMPARE(app.session().conversation()->messages().size(), size_t(2));
    }

    void stopEndsTheReplyStopped() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.model().enqueue(ModelScript().delta("partial").stall());
        app.send(QStringLiteral("go on"));
        QVERIFY(WindowDriver::waitUntil([&] {
            const ChatMessage* reply = app.lastReply();
            return reply && reply->text == QStringLiteral("partial");
        }));
        QVERIFY(app.session().conversation()->isStreaming());
        // A draft sent while a reply streams waits where it is.
        app.session().composer()->setDraft(QStringLiteral("not now"));
        app.session().composer()->sendDraft();
        QCOMPARE(app.session().composer()->draft(), QStringLiteral("not now"));
        app.session().conversation()->stopStreaming();
        QVERIFY(app.waitForReply(ChatMessageStatus::stopped));
        QVERIFY(WindowDriver::waitUntil([&] { return !app.session().conversation()->isStreaming(); }));
        app.session().conversation()->turns().waitForTurns();
        QCOMPARE(app.lastReply()->text, QStringLiteral("partial"));
        QCOMPARE(app.session().conversation()->messages().size(), size_t(2));
    }

    // A bash call is asked about on a card; the answer reaches the engine
    // (the command runs, in the bot's own folder), and "always" is
    // remembered for that folder.
    void aBashCallRaisesACardWhoseAnswerReachesTheEngine() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        const QString folder = app::WorkspaceArea::defaultWorkspaceURL();
        QCOMPARE(app.session().conversation()->turns().workspaceRoot(), folder);
        app.model().enqueue(ModelScript()
                                .delta("running it")
                                .toolCall("c1", "bash", args({{"command", "echo hi > out.txt"}}))
                                .delta(", done")
                                .done());
        app.send(QStringLiteral("make the file"));
        QVERIFY(waitForCard(app));
        const ChatMessage card = *app.lastReply();
        QCOMPARE(card.approval->tool, QStringLiteral("bash"));
        QVERIFY(card.approval->command.contains(QStringLiteral("echo hi > out.txt")));
        QCOMPARE(card.approval->state, ApprovalState::pending);
        app.ui().screenshot(QStringLiteral("session-approval-pending"));

        app.session().conversation()->approvals()->setApproval(card.id, ApprovalChoice::alwaysAllowed);
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        QCOMPARE(app.lastReply()->approval->state, ApprovalState::alwaysAllowed);
        QCOMPARE(app.lastReply()->text, QStringLiteral("running it, done"));
        QVERIFY(QFile::exists(folder + QStringLiteral("/out.txt")));
        QVERIFY(!QFile::exists(QDir::currentPath() + QStringLiteral("/out.txt")));
        ApprovalPolicyStore grants(ApprovalPolicyStore::defaultFileURL(), nullptr);
        QVERIFY(grants.isAlwaysAllowed(folder, QStringLiteral("bash")));
        QVERIFY(!grants.isAlwaysAllowed(QDir::currentPath(), QStringLiteral("bash")));

        // The grant answers the next request without a card.
        app.model().enqueue(ModelScript()
                                .toolCall("c2", "bash", args({{"command", "echo again > again.txt"}}))
                                .delta("again")
                                .done());
        app.send(QStringLiteral("once more"));
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        QCOMPARE(app.lastReply()->approval, std::nullopt);
        QVERIFY(QFile::exists(folder + QStringLiteral("/again.txt")));
    }

    // A bot of a named workspace runs its tools in that workspace's folder.
    void aTurnRunsInTheCurrentBotsWorkspaceFolder() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        const QString project = app.homePath() + QStringLiteral("/proj");
        QDir().mkpath(project);
        FileNode root;
        root.id = QStringLiteral("ws-real:1");
        root.name = QStringLiteral("proj");
        root.isFolder = true;
        root.isWorkspace = true;
        app.session().workspaces()->workspaceURLs()[root.id] = project;
        app.session().workspaces()->setWorkspaces({root});
        addBot(app, QStringLiteral("b2"), QStringLiteral("Builder"), QStringLiteral("proj"));
        app.session().selectBot(QStringLiteral("b2"));
        QCOMPARE(app.session().conversation()->turns().workspaceRoot(), project);
        app.model().enqueue(
            ModelScript().toolCall("c1", "bash", args({{"command", "pwd > where.txt"}})).done());
        app.send(QStringLiteral("where are you"));
        QVERIFY(waitForCard(app));
        app.session().conversation()->approvals()->setApproval(app.lastReply()->id, ApprovalChoice::approved);
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        QVERIFY(fileText(project + QStringLiteral("/where.txt")).trimmed().endsWith("proj"));
        // Back on the placeholder bot, turns run in the default folder again.
        app.session().selectBot(QStringLiteral("b-default"));
        QCOMPARE(app.session().conversation()->turns().workspaceRoot(),
                 app::WorkspaceArea::defaultWorkspaceURL());
    }

    // The engine gave up waiting before the user answered: the card must not
    // show the late "approve" as if it had counted.
    void aLateApprovalAnswerDoesNotShowAsApproved() {
        AppHarness::Options options;
        options.env["MIREL_APPROVAL_TIMEOUT_MS"] = "200";
        AppHarness app(options);
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.model().enqueue(ModelScript()
                                .toolCall("c1", "bash", args({{"command", "echo late > late.txt"}}))
                                .delta("x")
                                .done());
        app.send(QStringLiteral("run"));
        QVERIFY(waitForCard(app));
        QTest::qWait(600); // past the engine's wait
        app.session().conversation()->approvals()->setApproval(app.lastReply()->id, ApprovalChoice::approved);
        QVERIFY(app.waitForReply(ChatMessageStatus::failed));
        QVERIFY(WindowDriver::waitUntil(
            [&] { return app.lastReply()->approval->state == ApprovalState::denied; }));
        QVERIFY(!QFile::exists(app::WorkspaceArea::defaultWorkspaceURL() + QStringLiteral("/late.txt")));
    }

    // The transcript is written when the reply ends and a new session on the
    // same HOME shows it again.
    void theTranscriptIsOnDiskAndRestoredByTheNextSession() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.model().enqueue(ModelScript::text({"remembered"}));
        app.send(QStringLiteral("keep this"));
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        app.settle();
        const QByteArray file = fileText(transcriptFile(app));
        QCOMPARE(file.count('\n'), 2);
        QVERIFY(file.contains("\"keep this\""));
        QVERIFY(file.contains("\"remembered\""));
        const QStringList before = ids(app.session().conversation()->messages());

        QVERIFY2(app.restart(), qPrintable(app.failure()));
        QVERIFY(
            WindowDriver::waitUntil([&] { return app.session().conversation()->messages().size() == 2; }));
        QCOMPARE(ids(app.session().conversation()->messages()), before);
        QCOMPARE(app.lastReply()->text, QStringLiteral("remembered"));
        QCOMPARE(app.lastReply()->status, ChatMessageStatus::done);
    }

    // "/clear" empties the conversation, on disk too; a retried first line
    // leaves the file as well (a save writes exactly the list).
    void clearAndRetryRemoveLinesFromTheFile() {
        AppHarness app(AppHarness::offline());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        // Offline: the line fails with the offline code and stays, text and all.
        app.send(QStringLiteral("first"));
        QVERIFY(WindowDriver::waitUntil([&] { return !app.session().conversation()->messages().empty(); }));
        app.settle();
        const ChatMessage failed = app.session().conversation()->messages().front();
        QCOMPARE(failed.status, ChatMessageStatus::failed);
        QCOMPARE(failed.errorText, QStringLiteral("NETWORK_OFFLINE"));
        QCOMPARE(failed.text, QStringLiteral("first"));
        QVERIFY(fileText(transcriptFile(app)).contains("\"first\""));

        // Retried, the old line goes and the text is sent again.
        app.session().conversation()->retry(failed.id);
        QVERIFY(WindowDriver::waitUntil([&] {
            const auto& rows = app.session().conversation()->messages();
            return rows.size() == 1 && rows.front().id != failed.id;
        }));
        app.settle();
        QCOMPARE(app.session().conversation()->messages().front().text, QStringLiteral("first"));
        const QByteArray file = fileText(transcriptFile(app));
        QCOMPARE(file.count('\n'), 1);
        QVERIFY(!file.contains(failed.id.toUtf8()));

        app.send(QStringLiteral("/clear"));
        app.settle();
        QVERIFY(app.session().conversation()->messages().empty());
        QCOMPARE(app.session().composer()->draft(), QString());
        QCOMPARE(fileText(transcriptFile(app)), QByteArray());
        const auto cleared = app.events(QStringLiteral("ui.chat"), QStringLiteral("slash_clear"));
        QCOMPARE(cleared.size(), size_t(1));
        QVERIFY(cleared[0].fields.contains(QStringLiteral("botId")));
        // Other slash commands go out as text.
        app.send(QStringLiteral("/compact now"));
        QVERIFY(WindowDriver::waitUntil([&] { return !app.session().conversation()->messages().empty(); }));
        QCOMPARE(app.session().conversation()->messages().front().text, QStringLiteral("/compact now"));
    }

    // Switching engines keeps the transcript; the engine's copy is pulled
    // for the current bot afterwards (a fresh engine has none).
    void switchingEnginesKeepsTheTranscriptAndPullsTheEnginesCopy() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.model().enqueue(ModelScript::text({"before the switch"}));
        app.send(QStringLiteral("hello"));
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        const std::vector<ChatMessage> before = app.session().conversation()->messages();
        const QString firstSocket = *app::EngineLaunch::currentSocketPath();
        const size_t pullsBefore =
            app.events(QStringLiteral("ui.session"), QStringLiteral("snapshot_pull_failed")).size();

        QVERIFY(app.switchEngine(EngineKind::mirelServer));
        QVERIFY(*app::EngineLaunch::currentSocketPath() != firstSocket);
        QCOMPARE(app.session().conversation()->messages(), before);
        const auto pulls = app.events(QStringLiteral("ui.session"), QStringLiteral("snapshot_pull_failed"));
        QCOMPARE(pulls.size(), pullsBefore + 1);
        QCOMPARE(pulls.back().fields.at(QStringLiteral("code")), QStringLiteral("SESSION_NOT_FOUND"));

        // The new engine serves turns, into the same transcript.
        app.model().enqueue(ModelScript::text({"after the switch"}));
        app.send(QStringLiteral("still there?"));
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        QCOMPARE(app.session().conversation()->messages().size(), size_t(4));
    }

    // The plain engine binds no session, so the conversation is kept under
    // the bot's id; the other kind binds the bot to a session of its own,
    // and the conversation goes along to that key, whether the switch
    // comes while the reply streams or after it. Its file under the bot's
    // id stays; switching back keeps the session's key and the
    // conversation; a bot later bound to a new session starts that one
    // empty.
    void switchingToAnEngineThatBindsSessionsKeepsTheConversation() {
        for (const bool midReply : {false, true}) {
            AppHarness app;
            QVERIFY2(app.start(), qPrintable(app.failure()));
            app::ConversationArea& chat = *app.session().conversation();
            const QString bot = app.session().roster()->currentBotID();
            QCOMPARE(chat.transcriptKey(bot), bot);
            StreamGate gate;
            if (midReply) {
                app.model().enqueue(
                    ModelScript().delta("before the ").holdUntil(gate).delta("switch").done());
            } else {
                app.model().enqueue(ModelScript::text({"before the switch"}));
            }
            app.send(QStringLiteral("hello"));
            if (midReply) {
                QVERIFY(WindowDriver::waitUntil([&] {
                    return app.lastReply() && app.lastReply()->text == QStringLiteral("before the ");
                }));
            } else {
                QVERIFY(app.waitForReply(ChatMessageStatus::done));
            }

            QVERIFY2(app.switchEngine(EngineKind::qexBase), midReply ? "mid-reply" : "after the reply");
            gate.open();
            chat.turns().waitForTurns();
            app.settle();
            const QString key = chat.transcriptKey(bot);
            QVERIFY(key != bot);
            QVERIFY(WindowDriver::waitUntil([&] { return chat.messages().size() == 2; }));
            app.settle();
            const std::vector<ChatMessage> carried = chat.messages();
            QCOMPARE(carried.size(), size_t(2));
            QCOMPARE(carried[0].text, QStringLiteral("hello"));
            QVERIFY(carried[1].text.startsWith(QStringLiteral("before the ")));
            QVERIFY(carried[1].status != ChatMessageStatus::streaming);
            app.session().services().flushPendingWrites();
            const QString dir = app.homePath() + QStringLiteral("/.mirel/transcripts/");
            const QByteArray own = fileText(dir + bot + QStringLiteral(".jsonl"));
            QCOMPARE(own.count('\n'), 2);
            QVERIFY(own.contains("\"hello\""));
            const QByteArray theirs = fileText(chat.transcriptFilePath(bot));
            QCOMPARE(theirs.count('\n'), 2);
            QVERIFY(theirs.contains("\"hello\"") && theirs.contains("before the "));

            // The new engine's turns go into the carried conversation.
            app.model().enqueue(ModelScript::text({"after the switch"}));
            app.send(QStringLiteral("still there?"));
            QVERIFY(app.waitForReply(ChatMessageStatus::done));
            QCOMPARE(chat.messages().size(), size_t(4));

            // Back to the plain engine: the bot keeps its session and its
            // conversation.
            QVERIFY(app.switchEngine(EngineKind::mirelServer));
            QCOMPARE(chat.transcriptKey(bot), key);
            QCOMPARE(chat.messages().size(), size_t(4));
            app.session().services().flushPendingWrites();
            QCOMPARE(fileText(dir + bot + QStringLiteral(".jsonl")), own);

            // A new session of a bot bound before is a new conversation.
            app.session().engine()->applyBotSessionRows({RosterBotSessionRow(bot, QStringLiteral("s-next"))});
            app.settle();
            QCOMPARE(chat.transcriptKey(bot), QStringLiteral("s-next"));
            QVERIFY(chat.messages().empty());
            QVERIFY(!QFile::exists(dir + QStringLiteral("s-next.jsonl")));
        }
    }

    // Bound while its reply streams: the conversation goes along once the
    // turn has ended, with the whole reply, once.
    void aBotBoundWhileItsReplyStreamsTakesTheWholeReplyAlong() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app::ConversationArea& chat = *app.session().conversation();
        const QString bot = app.session().roster()->currentBotID();
        StreamGate gate;
        app.model().enqueue(ModelScript().delta("first half, ").holdUntil(gate).delta("second half").done());
        app.send(QStringLiteral("take your time"));
        QVERIFY(WindowDriver::waitUntil(
            [&] { return app.lastReply() && app.lastReply()->text == QStringLiteral("first half, "); }));
        app.session().engine()->applyBotSessionRows({RosterBotSessionRow(bot, QStringLiteral("s-live"))});
        QCOMPARE(chat.transcriptKey(bot), QStringLiteral("s-live"));
        gate.open();
        chat.turns().waitForTurns();
        QVERIFY(WindowDriver::waitUntil([&] { return chat.messages().size() == 2; }));
        app.settle();
        const std::vector<ChatMessage> shown = chat.messages();
        QCOMPARE(shown.size(), size_t(2));
        QCOMPARE(shown[1].text, QStringLiteral("first half, second half"));
        QCOMPARE(shown[1].status, ChatMessageStatus::done);
        app.session().services().flushPendingWrites();
        const QByteArray carried = fileText(chat.transcriptFilePath(bot));
        QCOMPARE(carried.count('\n'), 2);
        QCOMPARE(carried.count("first half, second half"), 1);
        QVERIFY(carried.contains("\"status\":\"done\""));
        QVERIFY(fileText(transcriptFile(app)).contains("first half, second half"));
    }

    // A session that already has lines keeps them: the conversation under
    // the bot's id is not put over them.
    void aBoundSessionWithLinesOfItsOwnKeepsThem() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app::ConversationArea& chat = *app.session().conversation();
        const QString bot = app.session().roster()->currentBotID();
        app.model().enqueue(ModelScript::text({"under the bot"}));
        app.send(QStringLiteral("hello"));
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        app.session().services().flushPendingWrites();
        const QString dir = app.homePath() + QStringLiteral("/.mirel/transcripts/");
        const QByteArray theirs = R"({"id":"x1","role":"user","status":"sent","text":"from the session"})"
                                  "\n";
        QFile file(dir + QStringLiteral("s-had.jsonl"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(theirs);
        file.close();
        app.session().engine()->applyBotSessionRows({RosterBotSessionRow(bot, QStringLiteral("s-had"))});
        QVERIFY(WindowDriver::waitUntil([&] { return chat.messages().size() == 1; }));
        app.settle();
        QCOMPARE(chat.messages().front().text, QStringLiteral("from the session"));
        app.session().services().flushPendingWrites();
        QCOMPARE(fileText(dir + QStringLiteral("s-had.jsonl")), theirs);
        QVERIFY(fileText(dir + bot + QStringLiteral(".jsonl")).contains("under the bot"));
    }

    // The engine's copy of the bot's session lands in the shown transcript:
    // a turn the app did not see (sent by another client), and one that
    // failed, whose snapshot status "failed" is read as a failed turn.
    void aPullBringsTheEnginesTurnsIntoTheShownTranscript() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.session().services().bindings().bind(QStringLiteral("b-default"), QStringLiteral("s-1"));
        app.session().conversation()->followTranscriptKey(
            app.session().conversation()->transcriptKey(QStringLiteral("b-default")));
        const QString socket = *app::EngineLaunch::currentSocketPath();
        auto other = mirel::testing::LineClient::connect(socket.toStdString());
        QVERIFY(other);
        auto runElsewhere = [&](ModelScript script, const std::string& doneMethod,
                                const std::string& session = "s-1") {
            app.model().enqueue(std::move(script));
            QVERIFY(other->request(
                "turn/send", {{"sessionId", session},
                              {"text", "from elsewhere"},
                              {"workspaceRoot", app::WorkspaceArea::defaultWorkspaceURL().toStdString()}}));
            QVERIFY(
                other->waitFor([&](const nlohmann::json& j) { return j.value("method", "") == doneMethod; }));
        };
        const size_t pullsFailed =
            app.events(QStringLiteral("ui.session"), QStringLiteral("snapshot_pull_failed")).size();
        runElsewhere(ModelScript::text({"the engine's ", "copy"}), "turn.done");
        app.session().conversation()->pullTranscript(QStringLiteral("s-1"));
        app.settle();
        QVERIFY(app.lastReply());
        QCOMPARE(app.lastReply()->text, QStringLiteral("the engine's copy"));
        QCOMPARE(app.lastReply()->status, ChatMessageStatus::done);
        QVERIFY(fileText(app.homePath() + QStringLiteral("/.mirel/transcripts/s-1.jsonl"))
                    .contains("the engine's copy"));

        // A turn that broke off, in the bot's next session: mirel-server
        // reports it "failed", and it is read as a failed reply.
        app.session().services().bindings().bind(QStringLiteral("b-default"), QStringLiteral("s-2"));
        app.session().conversation()->followTranscriptKey(
            app.session().conversation()->transcriptKey(QStringLiteral("b-default")));
        app.settle();
        QVERIFY(app.session().conversation()->messages().empty());
        runElsewhere(ModelScript().delta("half an answer").close(), "turn.failed", "s-2");
        app.session().conversation()->pullTranscript(QStringLiteral("s-2"));
        app.settle();
        QVERIFY(app.lastReply());
        QCOMPARE(app.lastReply()->text, QStringLiteral("half an answer"));
        QCOMPARE(app.lastReply()->status, ChatMessageStatus::failed);
        QCOMPARE(app.events(QStringLiteral("ui.session"), QStringLiteral("snapshot_pull_failed")).size(),
                 pullsFailed);
    }

    // A new bot is greeted: the onboarding instruction goes to the engine as
    // its first turn, and only the reply shows.
    void aNewBotGreetsTheUser() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        addBot(app, QStringLiteral("b3"), QStringLiteral("Nova"));
        app.session().selectBot(QStringLiteral("b3"));
        QVERIFY(WindowDriver::waitUntil(
            [&] { return app.session().conversation()->transcriptKeys().contains("b3"); }));
        app.model().enqueue(ModelScript::text({"Hi, I am Nova."}));
        app.session().engineLink().greetNewBot(QStringLiteral("b3"));
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        QCOMPARE(app.session().conversation()->messages().size(), size_t(1));
        QCOMPARE(app.lastReply()->text, QStringLiteral("Hi, I am Nova."));
        const std::string body = app.model().requests().back().body;
        QVERIFY(body.find("Nova") != std::string::npos);
        // Not a second time: the transcript is no longer empty.
        const size_t asked = app.model().requests().size();
        app.session().engineLink().greetNewBot(QStringLiteral("b3"));
        app.settle();
        QCOMPARE(app.model().requests().size(), asked);
    }

    // Statuses follow the transcripts: the current bot runs while its reply
    // streams and is idle once the reply is seen; another bot whose loaded
    // transcript ends in a reply not yet seen is waiting.
    void botStatusesFollowTheTranscripts() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        UserStatePersistenceStore(app.homePath() + QStringLiteral("/.mirel"), 500)
            .saveTranscript({ChatMessage(QStringLiteral("q1"), ChatRole::user, ChatMessageStatus::sent,
                                         QStringLiteral("q")),
                             ChatMessage(QStringLiteral("r1"), ChatRole::assistant, ChatMessageStatus::done,
                                         QStringLiteral("an answer"))},
                            QStringLiteral("b2"));
        addBot(app, QStringLiteral("b2"), QStringLiteral("Other"));
        app.session().selectBot(QStringLiteral("b2"));
        QVERIFY(
            WindowDriver::waitUntil([&] { return app.session().conversation()->messages().size() == 2; }));
        QCOMPARE(statusOf(app, "b2"), app::MirelBotStatus::idle); // shown, so seen
        QCOMPARE(app.session().roster()->acknowledgedMessageIDs().at(QStringLiteral("b2")),
                 QStringLiteral("r1"));
        app.session().selectBot(QStringLiteral("b-default"));
        app.session().roster()->setAcknowledgedMessageIDs({{QStringLiteral("b2"), QStringLiteral("r0")}});
        app.session().engineLink().syncBotStatuses();
        QCOMPARE(statusOf(app, "b2"), app::MirelBotStatus::waiting);
        QCOMPARE(statusOf(app, "b-default"), app::MirelBotStatus::idle);
    }

    // A bot left while its reply streams: the rest of the reply goes into
    // that bot's transcript, in memory and on disk, while the bot shown
    // takes a turn of its own; the finished reply waits to be seen, is seen
    // when its bot is shown again, and is whole after a restart.
    void aReplyGoesOnIntoTheTranscriptOfABotLeftWhileItStreams() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        addBot(app, QStringLiteral("b2"), QStringLiteral("Other"));
        StreamGate gate;
        app.model().enqueue(ModelScript().delta("first half, ").holdUntil(gate).delta("second half").done());
        app.send(QStringLiteral("take your time"));
        QVERIFY(WindowDriver::waitUntil(
            [&] { return app.lastReply() && app.lastReply()->text == QStringLiteral("first half, "); }));
        const QString replyID = app.lastReply()->id;
        app.session().selectBot(QStringLiteral("b2"));
        QVERIFY(!app.session().conversation()->isStreaming());
        QCOMPARE(statusOf(app, "b-default"), app::MirelBotStatus::running);

        app.model().enqueue(ModelScript::text({"meanwhile"}));
        app.send(QStringLiteral("and you?"));
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        QCOMPARE(app.lastReply()->text, QStringLiteral("meanwhile"));
        gate.open();
        QVERIFY(WindowDriver::waitUntil([&] {
            const std::optional<ChatMessage> kept = keptLine(app, "b-default", replyID);
            return kept && kept->status == ChatMessageStatus::done;
        }));
        QCOMPARE(keptLine(app, "b-default", replyID)->text, QStringLiteral("first half, second half"));
        QCOMPARE(statusOf(app, "b-default"), app::MirelBotStatus::waiting);
        QCOMPARE(statusOf(app, "b2"), app::MirelBotStatus::idle);
        QCOMPARE(app.session().conversation()->messages().size(), size_t(2));
        QCOMPARE(app.lastReply()->text, QStringLiteral("meanwhile"));
        app.settle();
        QVERIFY(fileText(transcriptFile(app)).contains("first half, second half"));

        app.session().selectBot(QStringLiteral("b-default"));
        QCOMPARE(statusOf(app, "b-default"), app::MirelBotStatus::idle);
        QCOMPARE(app.lastReply()->id, replyID);
        QCOMPARE(app.lastReply()->text, QStringLiteral("first half, second half"));
        QCOMPARE(app.lastReply()->status, ChatMessageStatus::done);
        app.settle();

        QVERIFY2(app.restart(), qPrintable(app.failure()));
        QVERIFY(
            WindowDriver::waitUntil([&] { return app.session().conversation()->messages().size() == 2; }));
        QCOMPARE(app.lastReply()->id, replyID);
        QCOMPARE(app.lastReply()->text, QStringLiteral("first half, second half"));
        QCOMPARE(app.lastReply()->status, ChatMessageStatus::done);
        QCOMPARE(statusOf(app, "b-default"), app::MirelBotStatus::idle);
    }

    // Back on a bot whose reply still streams while another bot's turn runs
    // too: the stop ends the shown reply's turn, and the other bot's reply
    // goes on to its end.
    void theStopEndsTheShownRepliesTurnNotALeftBots() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        addBot(app, QStringLiteral("b2"), QStringLiteral("Other"));
        StreamGate mineGate;
        StreamGate theirsGate;
        auto replyReads = [&](const char* text) {
            return WindowDriver::waitUntil(
                [&] { return app.lastReply() && app.lastReply()->text == QString::fromUtf8(text); });
        };
        app.model().enqueue(ModelScript().delta("mine ").holdUntil(mineGate).delta("never").done());
        app.send(QStringLiteral("first"));
        QVERIFY(replyReads("mine "));
        const QString mine = app.lastReply()->id;
        app.session().selectBot(QStringLiteral("b2"));
        app.model().enqueue(ModelScript().delta("theirs ").holdUntil(theirsGate).delta("too").done());
        app.send(QStringLiteral("second"));
        QVERIFY(replyReads("theirs "));
        const QString theirs = app.lastReply()->id;

        app.session().selectBot(QStringLiteral("b-default"));
        QCOMPARE(app.lastReply()->id, mine);
        QVERIFY(app.session().conversation()->isStreaming());
        app.session().conversation()->stopStreaming();
        QVERIFY(
            WindowDriver::waitUntil([&] { return app.lastReply()->status == ChatMessageStatus::stopped; }));
        mineGate.open();
        theirsGate.open();
        QVERIFY(WindowDriver::waitUntil([&] {
            const std::optional<ChatMessage> kept = keptLine(app, "b2", theirs);
            return kept && kept->status == ChatMessageStatus::done;
        }));
        QCOMPARE(keptLine(app, "b2", theirs)->text, QStringLiteral("theirs too"));
        QCOMPARE(statusOf(app, "b2"), app::MirelBotStatus::waiting);
        app.session().conversation()->turns().waitForTurns();
        app.settle();
        QCOMPARE(app.lastReply()->id, mine);
        QCOMPARE(app.lastReply()->text, QStringLiteral("mine "));
        QCOMPARE(app.lastReply()->status, ChatMessageStatus::stopped);
    }

    // A left bot's reply that fails, or whose engine dies under it, ends so
    // in that bot's transcript (never streaming for ever), with nothing
    // waiting to be seen; the bot shown is left alone.
    void aReplyOfALeftBotThatFailsOrLosesItsEngineEndsSo() {
        struct Case {
            const char* name;
            bool killEngine;
            ChatMessageStatus status;
        };
        for (const Case& c : {Case{"the model drops the stream", false, ChatMessageStatus::failed},
                              Case{"the engine dies", true, ChatMessageStatus::stopped}}) {
            AppHarness app;
            QVERIFY2(app.start(), qPrintable(app.failure()));
            addBot(app, QStringLiteral("b2"), QStringLiteral("Other"));
            StreamGate gate;
            app.model().enqueue(ModelScript().delta("first half").holdUntil(gate).close());
            app.send(QStringLiteral("take your time"));
            QVERIFY(WindowDriver::waitUntil(
                [&] { return app.lastReply() && app.lastReply()->text == QStringLiteral("first half"); }));
            const QString replyID = app.lastReply()->id;
            app.session().selectBot(QStringLiteral("b2"));
            if (c.killEngine) {
                ::kill(*app::EngineLaunch::currentPid(), SIGKILL);
            }
            gate.open();
            QVERIFY2(WindowDriver::waitUntil([&] {
                         const std::optional<ChatMessage> kept = keptLine(app, "b-default", replyID);
                         return kept && kept->status != ChatMessageStatus::streaming;
                     }),
                     c.name);
            app.session().conversation()->turns().waitForTurns();
            app.settle();
            const std::optional<ChatMessage> kept = keptLine(app, "b-default", replyID);
            QVERIFY2(kept->status == c.status, c.name);
            QCOMPARE(kept->text, QStringLiteral("first half"));
            QCOMPARE(statusOf(app, "b-default"), app::MirelBotStatus::idle);
            QVERIFY(app.session().conversation()->messages().empty());
            QVERIFY(!app.session().conversation()->isStreaming());
            QVERIFY(
                fileText(transcriptFile(app)).contains("\"status\":\"" + rawValue(c.status).toUtf8() + "\""));
        }
    }

    // An engine that stops answering after its handshake: the message shows
    // at once, fails when the request's deadline passes, and is kept; the
    // quit still ends the engine.
    void aMessageToAHungEngineIsShownAndKeptAsFailed() {
        AppHarness app(AppHarness::Options{.env = {{"MIREL_ENGINE_REQUEST_TIMEOUT_MS", "1500"}}});
        QVERIFY2(app.start(), qPrintable(app.failure()));
        const pid_t engine = *app::EngineLaunch::currentPid();
        QCOMPARE(::kill(engine, SIGSTOP), 0);
        app.send(QStringLiteral("are you there?"));
        // Shown while the engine has not answered yet.
        QVERIFY(WindowDriver::waitUntil([&] {
            const auto& rows = app.session().conversation()->messages();
            return !rows.empty() && rows.back().text == QStringLiteral("are you there?") &&
                   rows.back().status == ChatMessageStatus::sent;
        }));
        QVERIFY(WindowDriver::waitUntil([&] {
            const auto& rows = app.session().conversation()->messages();
            return !rows.empty() && rows.back().status == ChatMessageStatus::failed;
        }));
        app.session().conversation()->turns().waitForTurns();
        app.settle();
        const auto& rows = app.session().conversation()->messages();
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].errorText, QStringLiteral("RUNTIME_CRASHED"));
        const QByteArray kept = fileText(transcriptFile(app));
        QVERIFY2(kept.contains("are you there?") && kept.contains("\"status\":\"failed\""), kept.constData());

        // The quit's shutdown request has a deadline too; the forced
        // termination ends the stopped engine.
        QFuture<void> quit = QtConcurrent::run([] { app::EngineLaunch::shutdownCurrent(nullptr); });
        QVERIFY(WindowDriver::waitUntil([&] { return quit.isFinished(); }, std::chrono::seconds(60)));
        QVERIFY(::kill(engine, 0) != 0);
    }

    // Offline, a send fails with the offline code and the line stays.
    void withNoEngineASendShowsNetworkOffline() {
        AppHarness app(AppHarness::offline());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.send(QStringLiteral("anyone?"));
        QVERIFY(WindowDriver::waitUntil([&] { return !app.session().conversation()->messages().empty(); }));
        app.settle();
        const auto& rows = app.session().conversation()->messages();
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].status, ChatMessageStatus::failed);
        QCOMPARE(rows[0].errorText, QStringLiteral("NETWORK_OFFLINE"));
        QCOMPARE(rows[0].text, QStringLiteral("anyone?"));
        QVERIFY(fileText(transcriptFile(app)).contains("NETWORK_OFFLINE"));
        app.ui().screenshot(QStringLiteral("session-offline"));
    }
};

QTEST_MAIN(SessionEngineTest)
#include "tst_session_engine.moc"
