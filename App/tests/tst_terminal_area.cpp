// The session's terminal operations with real shells: which folder a shell
// starts in, tab titles, selecting and closing, the drawer and the terminal
// command in both layouts, and the file opener behind Ctrl+click.
#include <sys/wait.h>

#include <QSignalSpy>

#include "AppSessionTestSupport.h"
#include "Session/TerminalFileOpener.h"
#include "Terminal/MirelTerminalView.h"
#include "Terminal/PtyProcess.h"

using namespace mirel;
using namespace mirel::app;
using namespace mirel::app::testsupport;

namespace {

QStringList titles(AppSession& session) {
    QStringList out;
    for (const TerminalSession& s : session.terminal()->terminals().sessions()) {
        out << s.title;
    }
    return out;
}

// The folder a session's shell runs in, as the system tells it.
QString shellDirectory(AppSession& session, const QString& id) {
    MirelTerminalView* view = session.terminal()->processHub().existingView(id);
    if (!view || !view->processId()) {
        return {};
    }
    // Once the shell shows its prompt it runs where it was started.
    QElapsedTimer timer;
    timer.start();
    while (!view->screenText().contains(QStringLiteral(" mt>")) && timer.elapsed() < 10000) {
        QTest::qWait(10);
    }
    return QFileInfo(QStringLiteral("/proc/%1/cwd").arg(*view->processId())).symLinkTarget();
}

DemoBot botIn(const QString& workspace) {
    return DemoBot(QStringLiteral("b1"), QStringLiteral("Ada"), false, MirelBotStatus::idle, QString(), {},
                   workspace, DemoBot::defaultColorHex);
}

} // namespace

class TerminalAreaTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionHome> home;

private Q_SLOTS:
    void init() {
        home = std::make_unique<SessionHome>();
        home->write(QStringLiteral(".zshrc"), "PROMPT='%~ mt> '\n");
    }
    void cleanup() {
        home.reset();
        PtyProcess::waitForShutdowns(std::chrono::seconds(5));
    }

    void shellsStartInTheCurrentBotsWorkspace() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        TerminalArea& terminal = *session.terminal();
        const QString fallback = home->path() + QStringLiteral("/.mirel/default-workspace");
        QCOMPARE(terminal.activeTerminalWorkingDirectoryURL(), fallback);
        QVERIFY(QFileInfo(fallback).isDir());

        const QString alpha = home->make("alpha/");
        const QString beta = home->make("beta/");
        session.workspaces()->setWorkspaces({rootNode("ws-real:a", "alpha", {}),
                                             rootNode("ws-real:b", "beta", {}),
                                             rootNode("ws-real:c", "gamma", {})});
        session.workspaces()->workspaceURLs()["ws-real:a"] = alpha;
        session.workspaces()->workspaceURLs()["ws-real:b"] = beta;
        session.roster()->appendBot(botIn(QString()));
        session.roster()->setCurrentBotID("b1");
        for (const auto& [workspace, expected] :
             {std::pair{QString(), alpha}, std::pair{QStringLiteral("beta"), beta},
              std::pair{QStringLiteral("ws-real:b"), beta}, std::pair{QStringLiteral("gamma"), alpha},
              std::pair{QStringLiteral("nowhere"), alpha}}) {
            session.roster()->setBots({botIn(workspace)});
            QCOMPARE(terminal.activeTerminalWorkingDirectoryURL(), expected);
        }
        session.roster()->setBots({botIn(QStringLiteral("beta"))});
        terminal.openNewTerminalTab();
        const QString id = *terminal.terminals().activeID();
        QCOMPARE(terminal.terminals().sessions().front().workingDirectoryName, QStringLiteral("beta"));
        QCOMPARE(shellDirectory(session, id), beta);
        // Asking again with another folder gives the same view and shell.
        MirelTerminalView* view = terminal.processHub().existingView(id);
        QCOMPARE(terminal.processHub().view(id, alpha), view);
        QCOMPARE(shellDirectory(session, id), beta);
    }

    void tabsAreTitledSelectedAndClosed() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        TerminalArea& terminal = *session.terminal();
        QSignalSpy epoch(&terminal, &TerminalArea::terminalEpochChanged);
        for (int i = 0; i < 3; ++i) {
            terminal.openNewTerminalTab();
        }
        QCOMPARE(titles(session), (QStringList{"zsh", "zsh 2", "zsh 3"}));
        QCOMPARE(epoch.count(), 3);
        QVERIFY(terminal.isTerminalDrawerVisible());
        QVERIFY(!terminal.terminals().drawerCollapsed());
        const auto sessions = terminal.terminals().sessions();

        terminal.closeTerminalTab(sessions[1].id);
        QVERIFY(!terminal.processHub().existingView(sessions[1].id));
        terminal.openNewTerminalTab();
        QCOMPARE(titles(session), (QStringList{"zsh", "zsh 3", "zsh 2"}));

        terminal.selectTerminalTab(sessions[0].id);
        QCOMPARE(terminal.activeSessionID(), sessions[0].id);
        terminal.selectTerminalTab(QStringLiteral("unknown"));
        QCOMPARE(terminal.activeSessionID(), sessions[0].id);
        // Closing the active one makes the last one active.
        const QString last = terminal.terminals().sessions().back().id;
        terminal.closeTerminalTab(sessions[0].id);
        QCOMPARE(terminal.activeSessionID(), last);
        QCOMPARE(terminal.sessionList().size(), 2);
        terminal.closeTerminalTab(QStringLiteral("unknown"));
        QCOMPARE(terminal.sessionList().size(), 2);
        for (const TerminalSession& left : terminal.terminals().sessions()) {
            terminal.closeTerminalTab(left.id);
        }
        QVERIFY(!terminal.isTerminalDrawerVisible());
        QVERIFY(terminal.terminals().drawerCollapsed());
        QCOMPARE(terminal.activeSessionID(), QString());
    }

    void closingATabEndsItsShell() {
        SessionUnderTest s;
        TerminalArea& terminal = *s->terminal();
        terminal.openNewTerminalTab();
        const QString id = terminal.activeSessionID();
        MirelTerminalView* view = terminal.processHub().existingView(id);
        QTRY_VERIFY_WITH_TIMEOUT(view->screenText().contains(QStringLiteral(" mt>")), 10000);
        view->send(QStringLiteral("sleep 1000 & sleep 1001\r"));
        const pid_t shell = *view->processId();
        QTRY_VERIFY_WITH_TIMEOUT(PtyProcess::sessionMembers(shell).size() >= 3, 10000);
        terminal.closeTerminalTab(id);
        QVERIFY(PtyProcess::waitForShutdowns(std::chrono::seconds(5)));
        QVERIFY(PtyProcess::sessionMembers(shell).empty());
        errno = 0;
        QVERIFY(::waitpid(shell, nullptr, WNOHANG) < 0 && errno == ECHILD);
    }

    void terminalCommandInTheIdeLayoutTogglesTheDrawer() {
        SessionUnderTest s;
        TerminalArea& terminal = *s->terminal();
        terminal.toggleTerminal(false, false, std::function<void()>());
        QCOMPARE(titles(*s.session), QStringList{"zsh"});
        const QString id = terminal.activeSessionID();
        QVERIFY(terminal.isTerminalDrawerVisible());
        terminal.toggleTerminal(false, false, std::function<void()>());
        QVERIFY(!terminal.isTerminalDrawerVisible());
        QVERIFY(terminal.terminals().drawerCollapsed());
        QVERIFY(terminal.processHub().existingView(id)->isRunning());
        terminal.toggleTerminal(false, false, std::function<void()>());
        QVERIFY(terminal.isTerminalDrawerVisible());
        QCOMPARE(terminal.activeSessionID(), id);
        QCOMPARE(titles(*s.session), QStringList{"zsh"});
        terminal.hideTerminalDrawer();
        QVERIFY(!terminal.isTerminalDrawerVisible());
        QCOMPARE(terminal.sessionList().size(), 1);
    }

    void terminalCommandInTheChatLayoutTogglesTheInspectorTab() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        TerminalArea& terminal = *session.terminal();
        int expanded = 0;
        terminal.toggleTerminal(true, true, [&] { ++expanded; });
        QCOMPARE(expanded, 1);
        QCOMPARE(tabIDs(session), (QStringList{"insp.files", "insp.terminal"}));
        QCOMPARE(session.inspector()->inspectorTabs().back().title, QStringLiteral("zsh"));
        QCOMPARE(session.inspector()->activeInspectorID(), QStringLiteral("insp.terminal"));
        QVERIFY(!terminal.isTerminalDrawerVisible());
        const QString id = terminal.activeSessionID();

        terminal.toggleTerminal(true, false, [&] { ++expanded; });
        QCOMPARE(tabIDs(session), QStringList{"insp.files"});
        QCOMPARE(session.inspector()->activeInspectorID(), QStringLiteral("insp.files"));
        QVERIFY(terminal.processHub().existingView(id)->isRunning());

        terminal.toggleTerminal(true, false, std::function<void()>());
        QCOMPARE(tabIDs(session), (QStringList{"insp.files", "insp.terminal"}));
        QCOMPARE(terminal.activeSessionID(), id);
        QCOMPARE(expanded, 1);
        // Another tab active: the terminal tab comes forward, none is added.
        session.inspector()->setActiveInspectorID("insp.files");
        terminal.toggleTerminal(true, false, std::function<void()>());
        QCOMPARE(session.inspector()->activeInspectorID(), QStringLiteral("insp.terminal"));
        QCOMPARE(session.inspector()->inspectorTabs().size(), size_t(2));
        // The launcher's terminal entry reveals it the same way.
        session.tabs()->closeInspector("insp.terminal");
        session.tabs()->openInspector(InspectorKind::terminal);
        QCOMPARE(session.inspector()->activeInspectorID(), QStringLiteral("insp.terminal"));
        QCOMPARE(titles(session), QStringList{"zsh"});
    }

    void fileOpenerGraftsAFileOutsideTheTrees() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        const QString root = home->make("proj/");
        const QString inside = home->make("proj/README.md");
        const QString deep = home->make("proj/src/deep/main.c");
        session.workspaces()->setWorkspaces({rootNode("ws-real:1", "proj", {fileNode(inside, "proj")})});
        session.workspaces()->workspaceURLs()["ws-real:1"] = root;

        TerminalFileOpener::open(QUrl::fromLocalFile(inside), session);
        QCOMPARE(session.workspaces()->workspaces().front().children.size(), size_t(1));
        QCOMPARE(session.files()->selectedFileIDText(), "file:" + inside);

        for (int again = 0; again < 2; ++again) {
            TerminalFileOpener::open(QUrl::fromLocalFile(deep), session);
            const auto& children = session.workspaces()->workspaces().front().children;
            QCOMPARE(children.size(), size_t(2));
            QCOMPARE(children.back().id, "file:" + deep);
            QCOMPARE(children.back().pathLabel, QStringLiteral("deep"));
        }
        QCOMPARE(session.files()->selectedFileIDText(), "file:" + deep);
        QCOMPARE(session.files()->openFileIDs(), (QStringList{"file:" + inside, "file:" + deep}));
        QCOMPARE(session.inspector()->inspectorTabs().size(), size_t(1)); // not in the inspector

        SessionUnderTest bare;
        TerminalFileOpener::open(QUrl::fromLocalFile(deep), *bare.session);
        const auto& roots = bare->workspaces()->workspaces();
        QCOMPARE(roots.size(), size_t(1));
        QCOMPARE(roots.front().id, "dir:" + QFileInfo(deep).absolutePath());
        QCOMPARE(roots.front().name, QStringLiteral("deep"));
        QVERIFY(roots.front().isWorkspace);
        QCOMPARE(roots.front().children.front().id, "file:" + deep);
        QVERIFY(bare->workspaces()->workspaceURLs().empty());
        QCOMPARE(bare->files()->selectedFileIDText(), "file:" + deep);
    }
};

QTEST_MAIN(TerminalAreaTest)
#include "tst_terminal_area.moc"
