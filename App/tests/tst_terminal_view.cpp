// The terminal view with a real login shell on a real pseudo-terminal,
// offscreen: what the shell prints reaches the screen buffer, keys and
// pastes reach the shell, the grid follows the item, clicks on paths and
// links go where they should, and every shell is ended and reaped.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include "TestImages.h"
#include "EnvVar.h"
#include "TerminalViewHarness.h"

using mirel::app::MirelTerminalView;
using mirel::app::PtyProcess;
using mirel::app::TerminalShell::loginShell;
using mirel::apptest::TerminalViewHarness;

namespace {

bool reaped(pid_t pid) {
    errno = 0;
    return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// Types ASCII text key by key, as the keyboard would.
void typeKeys(QWindow* window, const QString& text) {
    for (const QChar c : text) {
        QTest::keyClick(window, c.toLatin1());
    }
}

} // namespace

class TerminalViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shellStartsInWorkingDirectoryAsLoginZsh() {
        mirel::testing::EnvVar term("TERM", "dumb");
        mirel::testing::EnvVar probe("MIREL_TERMINAL_PROBE", "kept as is");
        TerminalViewHarness t;
        QVERIFY(t.run(QStringLiteral("pwd; echo \"$TERM|$MIREL_TERMINAL_PROBE|$0|${options[login]}\"")));
        QTRY_VERIFY_WITH_TIMEOUT(t.rowOf(t.workDir) >= 0, 10000);
        QVERIFY(t.waitFor(QStringLiteral("xterm-256color|kept as is|zsh|on")));
    }

    void typedEchoOutputAppears() {
        TerminalViewHarness t;
        QVERIFY(t.run(QStringLiteral("echo hello-$((6*7))")));
        QTRY_VERIFY_WITH_TIMEOUT(t.rowOf(QStringLiteral("hello-42")) >= 0, 10000);
        // Keys typed through the item arrive as the shell expects them.
        typeKeys(t.window.get(), QStringLiteral("echo typed"));
        QTest::keyClick(t.window.get(), Qt::Key_Space);
        typeKeys(t.window.get(), QStringLiteral("$((1+1))"));
        QTest::keyClick(t.window.get(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(t.rowOf(QStringLiteral("typed 2")) >= 0, 10000);
        // Ctrl+U clears the line typed so far (a control byte, not text).
        typeKeys(t.window.get(), QStringLiteral("echo gone"));
        QTest::keyClick(t.window.get(), Qt::Key_U, Qt::ControlModifier);
        typeKeys(t.window.get(), QStringLiteral("echo kept"));
        QTest::keyClick(t.window.get(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(t.rowOf(QStringLiteral("kept")) >= 0, 10000);
        QVERIFY(t.rowOf(QStringLiteral("gone")) < 0);
    }

    void resizingTheItemResizesThePty() {
        TerminalViewHarness t;
        const auto& m = t.view->cellMetrics();
        for (const auto& [cols, rows] : {std::pair{50, 12}, std::pair{93, 17}}) {
            t.view->setSize(QSizeF(cols * m.width + m.width / 2, rows * m.height + 1));
            QCOMPARE(t.view->columns(), cols);
            QCOMPARE(t.view->rows(), rows);
            QCOMPARE(t.view->gridFrameSize(), QSizeF(cols * m.width, rows * m.height));
            QVERIFY(t.run(QStringLiteral("stty size")));
            QVERIFY(t.waitFor(QStringLiteral("%1 %2").arg(rows).arg(cols)));
        }
    }

    void bracketedPasteArrivesAsOnePaste() {
        TerminalViewHarness t;
        // cat -v shows the markers; echo is off so each byte shows once.
        QVERIFY(t.run(QStringLiteral("stty -echo; printf '\\033[?2004h'; echo READY-$((1+1)); cat -v")));
        QVERIFY(t.waitFor(QStringLiteral("READY-2")));
        // A paste holding the end marker cannot end the paste early.
        QGuiApplication::clipboard()->setText(QStringLiteral("alpha\nbeta \x1b[201~gamma"));
        t.view->paste();
        t.view->send(QStringLiteral("\r"));
        QVERIFY(t.waitFor(QStringLiteral("beta [201~gamma^[[201~")));
        const QString screen = t.view->screenText();
        QCOMPARE(screen.count(QStringLiteral("^[[200~")), 1);
        QCOMPARE(screen.count(QStringLiteral("^[[201~")), 1);
        QVERIFY(t.rowOf(QStringLiteral("^[[200~alpha")) >= 0);
    }

    void pasteWithoutBracketsTypesTheText() {
        TerminalViewHarness t;
        QVERIFY(t.waitFor(t.prompt));
        QGuiApplication::clipboard()->setText(QStringLiteral("echo pasted-$((2+3))"));
        t.view->paste();
        t.view->send(QStringLiteral("\r"));
        QTRY_VERIFY_WITH_TIMEOUT(t.rowOf(QStringLiteral("pasted-5")) >= 0, 10000);
    }

    void pastedImageIsStoredAndItsPathTyped() {
        TerminalViewHarness t;
        QVERIFY(t.waitFor(t.prompt));
        t.view->send(QStringLiteral("wc -c < "));
        const QByteArray png = mirel::testing::putImageOnClipboard(Qt::red);
        QVERIFY(!png.isEmpty());
        t.view->paste();
        const QString folder =
            QString::fromStdString((t.home.path() / ".cache/Mirel/terminal-paste").string());
        QVERIFY(t.waitFor(QStringLiteral("'") + folder + QStringLiteral("/paste-")));
        const QStringList files = QDir(folder).entryList({QStringLiteral("paste-*.png")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder + QLatin1Char('/') + files.first()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        // The path lands on the command line with one space and no newline.
        t.view->send(QStringLiteral("\r"));
        QTRY_VERIFY_WITH_TIMEOUT(t.rowOf(QString::number(png.size())) >= 0, 10000);
    }

    void ctrlClickOpensPathsInsideTheWorkspaceAndWebLinks() {
        TerminalViewHarness t;
        mirel::testing::TempDir elsewhere("mto");
        mirel::testing::writeFile(t.work.path() / "notes/todo.txt", "x\n");
        mirel::testing::writeFile(elsewhere.path() / "secret.txt", "x\n");
        QVERIFY(QDir().mkpath(t.workDir + QStringLiteral("/docs")));
        const QString outside = QString::fromStdString((elsewhere.path() / "secret.txt").string());
        ::symlink(outside.toLocal8Bit().constData(), (t.work.path() / "escape.txt").c_str());

        QList<std::tuple<QUrl, std::optional<int>, std::optional<int>>> opened;
        QList<QUrl> revealed;
        QList<QUrl> browsed;
        t.view->setOnOpenFile([&](const QUrl& u, std::optional<int> l, std::optional<int> c) {
            opened.append({u, l, c});
        });
        t.view->setOnRevealDirectory([&](const QUrl& u) { revealed.append(u); });
        t.view->setExternalUrlOpener([&](const QUrl& u) { browsed.append(u); });

        const QStringList words = {QStringLiteral("notes/todo.txt:12:5"),
                                   QStringLiteral("docs"),
                                   outside,
                                   QStringLiteral("escape.txt"),
                                   QStringLiteral("https://example.org/a?b=1."),
                                   QStringLiteral("file:///etc/passwd"),
                                   QStringLiteral("missing.txt")};
        QVERIFY(t.run(QStringLiteral("clear; printf '%s\\n' '") + words.join(QStringLiteral("' '")) +
                      QLatin1Char('\'')));
        QVERIFY(t.waitFor(QStringLiteral("missing.txt\n")));
        auto ctrlClick = [&](const QString& word) {
            const int row = t.rowOf(word);
            QVERIFY2(row >= 0, qPrintable(word));
            QTest::mouseClick(t.window.get(), Qt::LeftButton, Qt::ControlModifier, t.cellPoint(row, 2));
        };
        for (const QString& w : words) {
            ctrlClick(w);
        }
        QCOMPARE(opened.size(), 1);
        QCOMPARE(std::get<0>(opened[0]), QUrl::fromLocalFile(t.workDir + QStringLiteral("/notes/todo.txt")));
        QCOMPARE(std::get<1>(opened[0]), std::optional<int>(12));
        QCOMPARE(std::get<2>(opened[0]), std::optional<int>(5));
        QCOMPARE(revealed.size(), 1);
        QCOMPARE(revealed[0].toLocalFile().chopped(revealed[0].toLocalFile().endsWith('/') ? 1 : 0),
                 t.workDir + QStringLiteral("/docs"));
        QCOMPARE(browsed, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a?b=1"))});
        // Paths outside the workspace open once the folder is one of the roots.
        t.view->setLinkRoots({t.workDir, QString::fromStdString(elsewhere.path().string())});
        ctrlClick(outside);
        QCOMPARE(opened.size(), 2);
        // A click without Ctrl selects instead of opening.
        QTest::mouseClick(t.window.get(), Qt::LeftButton, Qt::NoModifier, t.cellPoint(t.rowOf(words[0]), 2));
        QCOMPARE(opened.size(), 2);
    }

    void lineUnderAPointIsReadFromTheNearestLine() {
        TerminalViewHarness t;
        QVERIFY(t.run(QStringLiteral("clear; echo 'under the pointer'")));
        QVERIFY(t.waitFor(QStringLiteral("under the pointer\n")));
        const int row = t.rowOf(QStringLiteral("under the pointer"));
        const auto& m = t.view->cellMetrics();
        const auto hit = t.view->lineContext(QPointF(6.5 * m.width, (row + 0.5) * m.height));
        QVERIFY(hit.has_value());
        QCOMPARE(hit->line, QStringLiteral("under the pointer"));
        QCOMPARE(hit->column, 6);
        // Below the grid: the last line there is; a point that is no number: none.
        const int last = t.view->displayOffset() + t.view->rows() - 1;
        const auto below = t.view->lineContext(QPointF(3, 1e7));
        QVERIFY(below.has_value());
        QCOMPARE(below->line, *t.view->bufferLine(last));
        QVERIFY(!t.view->lineContext(QPointF(qQNaN(), 3)).has_value());
        QVERIFY(!t.view->lineContext(QPointF(1e300, 3)).has_value());
    }

    void selectionIsCopied() {
        TerminalViewHarness t;
        QVERIFY(t.run(QStringLiteral("clear; echo 'first line'; echo 'second line'")));
        QVERIFY(t.waitFor(QStringLiteral("second line\n")));
        const int row = t.rowOf(QStringLiteral("first line"));
        QVERIFY(row >= 0);
        QTest::mousePress(t.window.get(), Qt::LeftButton, Qt::NoModifier, t.cellPoint(row, 6));
        QTest::mouseMove(t.window.get(), t.cellPoint(row + 1, 3));
        QTest::mouseRelease(t.window.get(), Qt::LeftButton, Qt::NoModifier, t.cellPoint(row + 1, 3));
        QCOMPARE(t.view->selectedText(), QStringLiteral("line\nseco"));
        QTest::keyClick(t.window.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("line\nseco"));
        QTest::mouseDClick(t.window.get(), Qt::LeftButton, Qt::NoModifier, t.cellPoint(row + 1, 2));
        QCOMPARE(t.view->selectedText(), QStringLiteral("second"));
    }

    void wheelScrollsTheScrollback() {
        TerminalViewHarness t;
        QVERIFY(t.run(QStringLiteral("seq 1 300; sleep 1; seq 1 3")));
        QVERIFY(t.waitFor(QStringLiteral("\n300\n")));
        const int liveTop = t.view->displayOffset();
        QVERIFY(liveTop > 250);
        QWheelEvent wheel(t.view->mapToScene(QPointF(20, 20)), t.view->mapToGlobal(QPointF(20, 20)), QPoint(),
                          QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(t.window.get(), &wheel);
        QCOMPARE(t.view->scrollOffset(), 6);
        QCOMPARE(t.view->displayOffset(), liveTop - 6);
        // Output that arrives meanwhile keeps the scrolled-back view in place.
        const QString top = t.view->screenText().section(QLatin1Char('\n'), 0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(t.view->scrollOffset() > 6, 10000);
        QCOMPARE(t.view->screenText().section(QLatin1Char('\n'), 0, 0), top);
        // Typing returns to the live screen.
        QTest::keyClick(t.window.get(), Qt::Key_Space);
        QCOMPARE(t.view->scrollOffset(), 0);
        QVERIFY(t.view->bufferLine(0).has_value());
        QVERIFY(!t.view->bufferLine(100000).has_value());
    }

    void closingEndsTheShellsSessionAndReapsIt() {
        TerminalViewHarness t;
        QVERIFY(t.run(QStringLiteral("nohup sleep 1002 >/dev/null 2>&1 & sleep 1001 & sleep 1000")));
        const pid_t shell = *t.view->processId();
        QTRY_VERIFY_WITH_TIMEOUT(PtyProcess::sessionMembers(shell).size() >= 4, 10000);
        t.view->terminate();
        QVERIFY(!t.view->isRunning());
        // Generous: each look at the session scans /proc, which a loaded
        // machine (a sanitizer build running the whole suite) makes slow.
        QVERIFY(PtyProcess::waitForShutdowns(std::chrono::seconds(20)));
        QVERIFY(PtyProcess::sessionMembers(shell).empty());
        QVERIFY(reaped(shell));
    }

    void shellThatExitsIsReapedAndNotRestarted() {
        TerminalViewHarness t;
        QSignalSpy exited(t.view, &MirelTerminalView::processExited);
        QVERIFY(t.run(QStringLiteral("exit 3")));
        QTRY_COMPARE_WITH_TIMEOUT(exited.size(), 1, 10000);
        QCOMPARE(exited.first().first().toInt(), 3);
        QVERIFY(!t.view->isRunning());
        QVERIFY(reaped(*t.view->processId()));
        QTest::qWait(200);
        QCOMPARE(exited.size(), 1);
    }

    void failedStartIsShownOnceAndNotRetried() {
        TerminalViewHarness t(false);
        for (const auto& [executable, directory, reason] :
             {std::tuple{QStringLiteral("/nonexistent/zsh"), t.workDir, QStringLiteral("/nonexistent/zsh: ")},
              std::tuple{QStringLiteral("/bin/sh"), t.workDir + QStringLiteral("/gone"),
                         t.workDir + QStringLiteral("/gone: ")}}) {
            auto* view = new MirelTerminalView(t.window->contentItem());
            view->setSize(QSizeF(600, 200));
            QSignalSpy failed(view, &MirelTerminalView::processStartFailed);
            auto spec = loginShell(directory);
            spec.executable = executable;
            view->startProcess(spec);
            QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
            QVERIFY(failed.first().first().toString().startsWith(reason));
            QVERIFY(view->screenText().contains(QStringLiteral("无法启动终端：") + reason));
            QVERIFY(!view->isRunning());
            if (view->processId()) {
                QVERIFY(reaped(*view->processId()));
            }
            view->startProcess(loginShell(t.workDir)); // a view starts one process only
            QTest::qWait(200);
            QCOMPARE(failed.size(), 1);
            QVERIFY(!view->isRunning());
            delete view;
        }
    }

    void drawsTheScreenInTheAppearanceColours() {
        TerminalViewHarness t;
        QVERIFY(t.run(QStringLiteral("clear; echo HEL''LO")));
        QVERIFY(t.waitFor(QStringLiteral("HELLO\n")));
        for (const bool dark : {false, true}) {
            t.view->applyTheme(dark);
            QCOMPARE(t.view->lastAppliedDark(), std::optional<bool>(dark));
            t.view->applyTheme(dark); // the same appearance again changes nothing
            QCOMPARE(t.view->lastAppliedDark(), std::optional<bool>(dark));
            const QImage shot = t.window->grabWindow();
            const auto& palette = mirel::app::TerminalPalette::forAppearance(dark);
            QCOMPARE(shot.pixelColor(shot.width() - 3, shot.height() - 3).rgb(), palette.background.rgb());
            // Some pixels of the text row carry the text colour's darkness.
            const int row = t.rowOf(QStringLiteral("HELLO"));
            const int y0 = static_cast<int>(row * t.view->cellMetrics().height * shot.devicePixelRatio());
            int ink = 0;
            for (int y = y0; y < y0 + 12; ++y) {
                for (int x = 0; x < 60; ++x) {
                    ink += shot.pixelColor(x, y).rgb() != palette.background.rgb() ? 1 : 0;
                }
            }
            QVERIFY(ink > 40);
        }
    }

    // Screenshots of a coloured listing and of full-screen programs in both
    // appearances, into $MIREL_SCREENSHOT_DIR (else screenshots/ beside the
    // test binary, inside the build tree).
    void screenshotsOfListingAndFullScreenPrograms() {
        QString dir = qEnvironmentVariable("MIREL_SCREENSHOT_DIR");
        if (dir.isEmpty()) {
            dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        }
        QVERIFY(QDir().mkpath(dir));
        struct Scene {
            QString name;
            QString command;
            QString ready;
            QString quit;
        };
        QList<Scene> scenes = {
            {QStringLiteral("ls"),
             QStringLiteral("eval \"$(dircolors -b)\"; clear; ls --color -l"),
             QStringLiteral("link-to-src ->"),
             {}},
            {QStringLiteral("top"), QStringLiteral("top -d 5"), QStringLiteral("PID"), QStringLiteral("q")},
        };
        if (QFileInfo(QStringLiteral("/usr/bin/vi")).isExecutable()) {
            scenes.append({QStringLiteral("vi"), QStringLiteral("vi -c 'syntax on' src/main.c"),
                           QStringLiteral("\"src/main.c\" 8L"), QStringLiteral("\x1b:q!\r")});
        }
        for (const Scene& scene : scenes) {
            for (const bool dark : {false, true}) {
                TerminalViewHarness t(true, 860, 440);
                const auto root = t.work.path();
                mirel::testing::writeFile(
                    root / "src/main.c",
                    "#include <stdio.h>\n\n/* Greets the caller. */\nint main(void) {\n"
                    "    const char *name = \"Mirel\";\n    printf(\"hello, %s\\n\", name);\n"
                    "    return 0;\n}\n");
                mirel::testing::writeFile(root / "README.md", "# Mirel\n");
                mirel::testing::writeFile(root / "build.sh", "#!/bin/sh\n");
                mirel::testing::writeFile(root / "logs.tar.gz", "x");
                mirel::testing::writeFile(root / "photo.png", "x");
                QVERIFY(QDir().mkpath(t.workDir + QStringLiteral("/docs")));
                ::chmod((root / "build.sh").c_str(), 0755);
                ::symlink("src", (root / "link-to-src").c_str());
                t.view->applyTheme(dark);
                QVERIFY(t.run(scene.command));
                QVERIFY(t.waitFor(scene.ready));
                QTest::qWait(300);
                const QString file =
                    QStringLiteral("%1/terminal-%2-%3.png")
                        .arg(dir, scene.name, dark ? QStringLiteral("dark") : QStringLiteral("light"));
                QVERIFY(t.window->grabWindow().save(file));
                if (!scene.quit.isEmpty()) {
                    t.view->send(scene.quit);
                }
            }
        }
    }
};

QTEST_MAIN(TerminalViewTest)
#include "tst_terminal_view.moc"
