// The terminal on screen in the real window: the drawer of the IDE layout
// (Ctrl+J, its tabs, its height), the inspector's terminal tab, one shell
// moving between them, what a user types and pastes, Ctrl+click on a printed
// path, closing and quitting without a shell left behind, and screenshots.
#include <sys/wait.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

#include "AppHarness.h"
#include "MirelTokens.h"
#include "Terminal/MirelTerminalView.h"
#include "Terminal/PtyProcess.h"
#include "TestImages.h"

using namespace mirel;
using namespace mirel::app;

namespace {

// The app offline (no engine: the terminal needs none), with a plain prompt
// for the login shell.
struct TerminalWindow {
    TerminalWindow() : app(testing::AppHarness::offline()) {
        testing::writeFile(app.home() / ".zshrc", "PROMPT='%~ mt> '\n");
    }
    ~TerminalWindow() { PtyProcess::waitForShutdowns(std::chrono::seconds(5)); }

    bool start() { return app.start(); }
    testing::WindowDriver& ui() { return app.ui(); }
    AppSession& session() { return app.session(); }
    QQuickWindow* window() { return app.window(); }
    QString homePath() const { return app.homePath(); }
    TerminalArea& terminal() { return *app.session().terminal(); }
    QQuickItem* one(const QString& name) { return ui().find(name); }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { ui().key(key, modifiers); }
    void click(QQuickItem* item) { ui().click(item); }

    MirelTerminalView* activeView() {
        return terminal().processHub().existingView(terminal().activeSessionID());
    }
    void toIde() {
        if (app.layout().modeText() != QStringLiteral("ide")) {
            app.layout().toggleMode();
        }
        ui().settle();
    }
    void toChat() {
        if (app.layout().modeText() != QStringLiteral("chat")) {
            app.layout().toggleMode();
        }
        ui().settle();
    }
    bool waitForText(MirelTerminalView* view, const QString& text) {
        if (testing::WindowDriver::waitUntil([&] { return view->screenText().contains(text); },
                                             std::chrono::seconds(15))) {
            return true;
        }
        qWarning().noquote() << "screen was:\n" << view->screenText();
        return false;
    }
    // Whether a visible row of the view reads exactly `text`.
    static bool hasRow(MirelTerminalView* view, const QString& text) {
        return view->screenText().split(QLatin1Char('\n')).contains(text);
    }
    bool waitForRow(MirelTerminalView* view, const QString& text) {
        if (testing::WindowDriver::waitUntil([&] { return hasRow(view, text); }, std::chrono::seconds(15))) {
            return true;
        }
        qWarning().noquote() << "no row" << text << "; screen was:\n" << view->screenText();
        return false;
    }
    // Two workspace roots on disk, the current bot in the second.
    QString botInSecondRoot() {
        const QString first = homePath() + QStringLiteral("/first");
        const QString proj = homePath() + QStringLiteral("/proj");
        QDir().mkpath(first);
        QDir().mkpath(proj);
        session().workspaces()->setWorkspaces(
            {FileNode{"ws-real:f", "first", true, true, false, "first", std::nullopt, {}},
             FileNode{"ws-real:p", "proj", true, true, false, "proj", std::nullopt, {}}});
        session().workspaces()->workspaceURLs()["ws-real:f"] = first;
        session().workspaces()->workspaceURLs()["ws-real:p"] = proj;
        session().roster()->setBots(
            {DemoBot(QStringLiteral("b1"), QStringLiteral("Ada"), false, MirelBotStatus::idle, QString(), {},
                     QStringLiteral("proj"), DemoBot::defaultColorHex)});
        session().roster()->setCurrentBotID(QStringLiteral("b1"));
        ui().settle();
        return proj;
    }
    // Drags the drawer's resize strip by `dy` (negative: up).
    void dragStrip(int dy) {
        QQuickItem* strip = one(QStringLiteral("panel.terminal.drawer.resize"));
        QVERIFY(strip);
        QVERIFY(ui().drag(strip, 0, dy));
    }

    testing::AppHarness app;
};

} // namespace

class TerminalPanelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ctrlJTogglesTheDrawerWithTheSameShell() {
        TerminalWindow h;
        QVERIFY(h.start());
        h.toIde();
        QVERIFY(!h.one("panel.terminal.drawer"));
        h.key(Qt::Key_J, Qt::ControlModifier);
        QVERIFY(h.one("panel.terminal.drawer"));
        MirelTerminalView* view = h.activeView();
        QVERIFY(view);
        QTRY_VERIFY(view->hasActiveFocus());
        QVERIFY(h.waitForText(view, QStringLiteral(" mt>")));
        // The shell runs in the workspace and what is typed reaches it.
        for (const QChar c : QStringLiteral("pwd; echo typed-$((2*21))")) {
            QTest::keyClick(h.window(), c.toLatin1());
        }
        QTest::keyClick(h.window(), Qt::Key_Return);
        QVERIFY(h.waitForText(view, h.terminal().activeTerminalWorkingDirectoryURL()));
        QVERIFY(h.waitForText(view, QStringLiteral("typed-42")));
        QCOMPARE(view->parentItem()->objectName(), QStringLiteral("terminal.host"));
        QVERIFY(view->width() > 300 && view->height() > 100);

        h.key(Qt::Key_J, Qt::ControlModifier);
        QVERIFY(!h.one("panel.terminal.drawer"));
        QVERIFY(view->isRunning());
        h.key(Qt::Key_J, Qt::ControlModifier);
        QVERIFY(h.one("panel.terminal.drawer"));
        QCOMPARE(h.activeView(), view);
        QVERIFY(view->screenText().contains(QStringLiteral("typed-42")));
        QCOMPARE(h.terminal().sessionList().size(), 1);
    }

    void drawerHeightFollowsTheStripAndStays() {
        TerminalWindow h;
        QVERIFY(h.start());
        h.toIde();
        h.key(Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(h.one("panel.terminal.drawer")->height(), 220.0);
        h.dragStrip(-100);
        QCOMPARE(h.terminal().terminalDrawerHeight(), 320.0);
        QCOMPARE(h.one("panel.terminal.drawer")->height(), 320.0);
        // Hidden and shown again, the drawer keeps its height.
        h.key(Qt::Key_J, Qt::ControlModifier);
        h.key(Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(h.one("panel.terminal.drawer")->height(), 320.0);
        h.dragStrip(-400);
        QCOMPARE(h.terminal().terminalDrawerHeight(), 480.0);
        h.dragStrip(380);
        QCOMPARE(h.terminal().terminalDrawerHeight(), 120.0);
        // The terminal's grid follows the drawer.
        QTRY_VERIFY(h.activeView()->rows() < 6);
    }

    void tabsOpenSelectAndClose() {
        TerminalWindow h;
        QVERIFY(h.start());
        h.toIde();
        h.key(Qt::Key_J, Qt::ControlModifier);
        MirelTerminalView* first = h.activeView();
        QVERIFY(h.waitForText(first, QStringLiteral(" mt>")));
        first->send(QStringLiteral("echo first-$((1+1))\r"));
        QVERIFY(h.waitForText(first, QStringLiteral("first-2")));
        QCOMPARE(h.one("terminal.new")->property("helpText").toString(), QStringLiteral("新建终端"));
        QCOMPARE(h.one("terminal.hide")->property("helpText").toString(), QStringLiteral("折叠终端"));
        h.click(h.one("terminal.new"));
        h.click(h.one("terminal.new"));
        const QVariantList sessions = h.terminal().sessionList();
        QCOMPARE(sessions.size(), 3);
        const QString firstID = sessions[0].toMap().value("id").toString();
        const QString thirdID = sessions[2].toMap().value("id").toString();
        QCOMPARE(sessions[2].toMap().value("title").toString(), QStringLiteral("zsh 3"));
        // Only the active chip shows its close button at rest.
        QVERIFY(h.one("terminal.tab." + thirdID + ".close"));
        QVERIFY(!h.one("terminal.tab." + firstID + ".close"));

        h.click(h.one("terminal.tab." + firstID));
        QCOMPARE(h.terminal().activeSessionID(), firstID);
        QCOMPARE(h.activeView(), first);
        QTRY_VERIFY(first->hasActiveFocus());
        QVERIFY(first->parentItem() && first->parentItem()->objectName() == QStringLiteral("terminal.host"));
        QVERIFY(first->screenText().contains(QStringLiteral("first-2")));

        h.click(h.one("terminal.tab." + firstID + ".close"));
        QCOMPARE(h.terminal().activeSessionID(), thirdID);
        QCOMPARE(h.terminal().sessionList().size(), 2);
        h.click(h.one("terminal.hide"));
        QVERIFY(!h.one("panel.terminal.drawer"));
        QCOMPARE(h.terminal().sessionList().size(), 2);
    }

    void theSameShellMovesBetweenDrawerAndInspector() {
        TerminalWindow h;
        QVERIFY(h.start());
        h.toIde();
        h.key(Qt::Key_J, Qt::ControlModifier);
        MirelTerminalView* view = h.activeView();
        QVERIFY(h.waitForText(view, QStringLiteral(" mt>")));
        view->send(QStringLiteral("echo moved-$((3*3))\r"));
        QVERIFY(h.waitForText(view, QStringLiteral("moved-9")));
        h.toChat();
        h.key(Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(h.session().inspector()->activeInspectorID(), QStringLiteral("insp.terminal"));
        QVERIFY(h.one("panel.terminal.stage"));
        QCOMPARE(h.activeView(), view);
        QTRY_VERIFY(view->isVisible() && view->window() == h.window());
        QVERIFY(view->screenText().contains(QStringLiteral("moved-9")));
        h.key(Qt::Key_J, Qt::ControlModifier);
        QVERIFY(!h.one("panel.terminal.stage"));
        QVERIFY(view->isRunning());
    }

    // A path inside a workspace root opens in the preview; an existing file
    // outside every root, printed by its absolute path, opens nothing.
    void ctrlClickOnAPrintedPathOpensItInThePreview() {
        TerminalWindow h;
        const QString root = h.homePath() + QStringLiteral("/proj");
        const QString outside = h.homePath() + QStringLiteral("/private/keys.txt");
        testing::writeFile(h.app.home() / "proj/notes/todo.md", "# Todo\n");
        testing::writeFile(h.app.home() / "private/keys.txt", "x\n");
        QVERIFY(h.start());
        h.session().workspaces()->setWorkspaces(
            {FileNode{"ws-real:p", "proj", true, true, false, "proj", std::nullopt, {}}});
        h.session().workspaces()->workspaceURLs()["ws-real:p"] = root;
        h.toIde();
        h.key(Qt::Key_J, Qt::ControlModifier);
        MirelTerminalView* view = h.activeView();
        QVERIFY(h.waitForText(view, QStringLiteral(" mt>")));
        view->send(QStringLiteral("clear; ls -1d notes/* ") + outside + QStringLiteral("\r"));
        QVERIFY(h.waitForRow(view, outside));
        QVERIFY(h.waitForRow(view, QStringLiteral("notes/todo.md")));
        const auto ctrlClick = [&](const QString& text) {
            const QStringList lines = view->screenText().split(QLatin1Char('\n'));
            const int row = static_cast<int>(lines.indexOf(text));
            QVERIFY2(row >= 0, qPrintable(text));
            const auto& m = view->cellMetrics();
            const QPoint at = view->mapToScene(QPointF(3.5 * m.width, (row + 0.5) * m.height)).toPoint();
            QTest::mouseClick(h.window(), Qt::LeftButton, Qt::ControlModifier, at);
            h.ui().settle();
        };
        ctrlClick(outside);
        QVERIFY(h.session().files()->openFileIDs().isEmpty());
        ctrlClick(QStringLiteral("notes/todo.md"));
        const QString id = "file:" + root + "/notes/todo.md";
        QCOMPARE(h.session().files()->selectedFileIDText(), id);
        QCOMPARE(h.session().files()->openFileIDs(), QStringList{id});
    }

    // What a user does with one shell in the window, through the window's
    // own keys: it starts in the current bot's workspace, typed commands run,
    // its size follows the drawer and the window, pastes arrive as pastes,
    // and an image on the clipboard becomes a file whose path is typed.
    void aShellInTheWindowTakesKeysPastesAndFollowsItsSize() {
        TerminalWindow h;
        QVERIFY(h.start());
        const QString proj = h.botInSecondRoot();
        h.toIde();
        h.key(Qt::Key_J, Qt::ControlModifier);
        MirelTerminalView* view = h.activeView();
        QVERIFY(view);
        QTRY_VERIFY(view->hasActiveFocus());
        QVERIFY(h.waitForText(view, QStringLiteral(" mt>")));

        h.ui().type(QStringLiteral("clear; pwd; echo typed-$((6*7))"));
        h.key(Qt::Key_Return);
        QVERIFY(h.waitForRow(view, QStringLiteral("typed-42")));
        QVERIFY(TerminalWindow::hasRow(view, proj));

        // The pty is told every new grid: a taller drawer, a narrower window.
        const int rowsBefore = view->rows();
        const int columnsBefore = view->columns();
        h.dragStrip(-120);
        h.window()->resize(1000, 820);
        QTRY_VERIFY(view->columns() < columnsBefore);
        h.ui().settle();
        const int rows = view->rows();
        const int columns = view->columns();
        QVERIFY2(rows > rowsBefore && columns > 40,
                 qPrintable(QStringLiteral("%1x%2").arg(columns).arg(rows)));
        h.ui().type(QStringLiteral("clear; stty size"));
        h.key(Qt::Key_Return);
        QVERIFY(h.waitForRow(view, QStringLiteral("%1 %2").arg(rows).arg(columns)));

        // zsh's line editor turns bracketed paste on before it reads a key,
        // so once a typed key is echoed, a paste is bracketed: the two
        // pasted lines stay in the editor as one paste instead of running
        // the first at its newline; Return then runs both.
        h.ui().type(QStringLiteral("clear; echo pasted"));
        QVERIFY(h.waitForText(view, QStringLiteral("mt> clear; echo pasted")));
        QGuiApplication::clipboard()->setText(QStringLiteral(" one-$((1+1))\necho two-$((2+2))"));
        h.key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(h.waitForText(view, QStringLiteral("echo two-$((2+2))")));
        QTest::qWait(200);
        QVERIFY2(!TerminalWindow::hasRow(view, QStringLiteral("pasted one-2")),
                 qPrintable(view->screenText()));
        h.key(Qt::Key_Return);
        QVERIFY(h.waitForRow(view, QStringLiteral("two-4")));
        QVERIFY(TerminalWindow::hasRow(view, QStringLiteral("pasted one-2")));

        // An image alone on the clipboard: stored as a file, its quoted path
        // typed after what is on the command line, with no newline.
        const QByteArray png = mirel::testing::putImageOnClipboard(Qt::blue);
        QVERIFY(!png.isEmpty());
        h.ui().type(QStringLiteral("clear; wc -c < "));
        h.key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        const QString folder = h.homePath() + QStringLiteral("/.cache/Mirel/terminal-paste");
        QStringList files;
        QTRY_VERIFY((files = QDir(folder).entryList({QStringLiteral("paste-*.png")}, QDir::Files)).size() ==
                    1);
        QCOMPARE(QFile(folder + QLatin1Char('/') + files.first()).size(), png.size());
        // The rows of a long path wrap; joined, they read the quoted path.
        const QString typed =
            QStringLiteral("wc -c < '") + folder + QLatin1Char('/') + files.first() + QLatin1Char('\'');
        QVERIFY(testing::WindowDriver::waitUntil(
            [&] { return view->screenText().remove(QLatin1Char('\n')).contains(typed); }));
        h.key(Qt::Key_Return);
        QVERIFY(h.waitForRow(view, QString::number(png.size())));
    }

    // Closing a tab with its close button ends its shell and whatever the
    // shell started; quitting ends every other shell the same way.
    void closingATabOrQuittingLeavesNoChild() {
        TerminalWindow h;
        QVERIFY(h.start());
        h.toIde();
        h.key(Qt::Key_J, Qt::ControlModifier);
        h.click(h.one("terminal.new"));
        h.click(h.one("terminal.new"));
        std::vector<pid_t> shells;
        for (const QVariant& s : h.terminal().sessionList()) {
            MirelTerminalView* view =
                h.terminal().processHub().existingView(s.toMap().value("id").toString());
            QVERIFY(h.waitForText(view, QStringLiteral(" mt>")));
            // A job in the background and one the shell waits for; a detached
            // one stays in the shell's session too.
            view->send(QStringLiteral("nohup sleep 1002 >/dev/null 2>&1 & sleep 1001 & sleep 1000\r"));
            shells.push_back(*view->processId());
        }
        for (const pid_t shell : shells) {
            QTRY_VERIFY_WITH_TIMEOUT(PtyProcess::sessionMembers(shell).size() >= 4, 10000);
        }
        const auto gone = [](pid_t shell) {
            errno = 0;
            return PtyProcess::sessionMembers(shell).empty() && ::waitpid(shell, nullptr, WNOHANG) < 0 &&
                   errno == ECHILD;
        };

        const QString first = h.terminal().sessionList().first().toMap().value("id").toString();
        h.click(h.one("terminal.tab." + first));
        h.click(h.one("terminal.tab." + first + ".close"));
        QCOMPARE(h.terminal().sessionList().size(), 2);
        QVERIFY(PtyProcess::waitForShutdowns(std::chrono::seconds(20)));
        QVERIFY(gone(shells[0]));
        QVERIFY(!gone(shells[1]) && !gone(shells[2]));

        // Quitting: the window and the session go, as at the end of a run.
        QVERIFY(h.app.restart());
        QVERIFY(PtyProcess::waitForShutdowns(std::chrono::seconds(20)));
        QVERIFY(gone(shells[1]));
        QVERIFY(gone(shells[2]));
        QVERIFY(h.terminal().sessionList().isEmpty());
    }

    void screenshotsOfDrawerAndInspector() {
        if (qEnvironmentVariableIsEmpty("MIREL_SCREENSHOT_DIR")) {
            QSKIP("MIREL_SCREENSHOT_DIR is not set");
        }
        for (const bool dark : {false, true}) {
            TerminalWindow h;
            testing::writeFile(h.app.home() / "proj/src/main.c", "int main(void) { return 0; }\n");
            testing::writeFile(h.app.home() / "proj/build.sh", "#!/bin/sh\n");
            QVERIFY(h.start());
            design::MirelTokensQml::shared()->setAppearanceOverride(
                dark ? design::MirelTokensQml::ForceDark : design::MirelTokensQml::ForceLight);
            const QString root = h.homePath() + QStringLiteral("/proj");
            h.session().workspaces()->setWorkspaces(
                {FileNode{"ws-real:p", "proj", true, true, false, "proj", std::nullopt, {}}});
            h.session().workspaces()->workspaceURLs()["ws-real:p"] = root;
            h.toIde();
            h.key(Qt::Key_J, Qt::ControlModifier);
            h.click(h.one("terminal.new"));
            MirelTerminalView* view = h.activeView();
            QVERIFY(h.waitForText(view, QStringLiteral(" mt>")));
            view->send(QStringLiteral("chmod +x build.sh; eval \"$(dircolors -b)\"; ls --color -l\r"));
            QVERIFY(h.waitForText(view, QStringLiteral("build.sh\n")));
            const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
            h.ui().screenshot(QStringLiteral("terminal-drawer-") + suffix);
            h.toChat();
            h.key(Qt::Key_J, Qt::ControlModifier);
            QVERIFY(h.one("panel.terminal.stage"));
            h.ui().screenshot(QStringLiteral("terminal-inspector-") + suffix);
        }
        design::MirelTokensQml::shared()->setAppearanceOverride(design::MirelTokensQml::FollowSystem);
    }
};

QTEST_MAIN(TerminalPanelTest)
#include "tst_terminal_panel.moc"
