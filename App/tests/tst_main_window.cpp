// The real main window offscreen: its frame, layouts, panes, chrome and
// inspector bar, driven with the mouse and the keyboard.
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlProperty>
#include <QtTest>

#include "AppHarness.h"
#include "FileReplaceCounter.h"
#include "MirelTokens.h"
#include "Terminal/MirelTerminalView.h"
#include "Terminal/PtyProcess.h"
#include "Views/WindowAppearance.h"

using mirel::LayoutMode;
using mirel::app::InspectorItem;
using mirel::app::InspectorKind;
using mirel::design::MirelTokensQml;
using mirel::testing::AppHarness;
using mirel::testing::FileReplaceCounter;

namespace {

// Counts the writes of the layout file from now on.
FileReplaceCounter layoutWrites(const AppHarness& h) {
    QDir().mkpath(QFileInfo(h.layoutPath()).absolutePath());
    return FileReplaceCounter(h.layoutPath().toStdString());
}

QPoint centerOf(const QQuickItem* item) {
    return mirel::testing::WindowDriver::centerOf(item).toPoint();
}

QJsonObject readLayout(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

double widthOf(QQuickItem* item) {
    return item ? item->width() : -1;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::FollowSystem); }

    void opensSingleFramelessWindowOfSpecifiedSize() {
        AppHarness h(AppHarness::offline());
        QVERIFY(h.start());
        QCOMPARE(h.window()->objectName(), QStringLiteral("main.window"));
        QCOMPARE(h.window()->width(), 1280);
        QCOMPARE(h.window()->height(), 820);
        QCOMPARE(h.window()->minimumWidth(), 960);
        QCOMPARE(h.window()->minimumHeight(), 640);
        QVERIFY(h.window()->flags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(h.qmlEngine().rootObjects().size(), 1);
    }

    // Every identifier of the frame and every slot is found in its layout,
    // with the widths of the default layout in a 1280-point window.
    void identifiersOfBothLayouts() {
        AppHarness h(AppHarness::offline());
        QVERIFY(h.start());
        const QStringList chat = {"mirel.chrome",
                                  "chrome.toggleLeft",
                                  "chrome.layoutSwitcher",
                                  "chrome.layoutSwitcher.chat",
                                  "chrome.layoutSwitcher.ide",
                                  "chrome.toggleTheme",
                                  "chrome.toggleRight",
                                  "chrome.quickSearch",
                                  "chrome.window.close",
                                  "chrome.window.minimize",
                                  "chrome.window.zoom",
                                  "panel.mode1.left",
                                  "panel.mode1.center",
                                  "panel.mode1.right",
                                  "split.left",
                                  "split.right",
                                  "panel.mode1.rightTabs.insp.files",
                                  "panel.mode1.closeTab.insp.files",
                                  "panel.mode1.newInspectorTab",
                                  "slot.sidebar",
                                  "slot.settingsFooter",
                                  "slot.chatStage",
                                  "slot.composer",
                                  "slot.fileTree"};
        for (const QString& name : chat) {
            QVERIFY2(h.ui().find(name), qPrintable(name));
        }
        QVERIFY(!h.ui().find("chrome.toggleTerminal"));
        // Quick search is a key (Ctrl+K) and a button that takes no place
        // and shows nothing in the chrome bar.
        QQuickItem* quickSearch = h.ui().find("chrome.quickSearch");
        QCOMPARE(quickSearch->width() * quickSearch->height(), 0.0);
        QCOMPARE(quickSearch->opacity(), 0.0);
        QCOMPARE(h.ui().find("mirel.chrome")->height(), 44.0);
        QCOMPARE(widthOf(h.ui().find("panel.mode1.left")), 240.0);
        QCOMPARE(widthOf(h.ui().find("panel.mode1.right")), 520.0);
        QCOMPARE(widthOf(h.ui().find("panel.mode1.center")), 1280.0 - 240 - 520 - 2);

        h.session().selectBot(mirel::app::RosterArea::placeholderBotID);
        h.ui().click(h.ui().find("chrome.layoutSwitcher.ide"));
        QCOMPARE(h.layout().state().mode, LayoutMode::ide);
        const QStringList ide = {"panel.mode2.left",
                                 "panel.mode2.leftTabs",
                                 "panel.mode2.leftTabs.files",
                                 "panel.mode2.leftTabs.plugins",
                                 "panel.mode2.leftTabs.memory",
                                 "panel.mode2.center",
                                 "panel.mode2.right",
                                 "panel.mode2.activeBot.b-default",
                                 "panel.mode2.allBots",
                                 "panel.mode2.newBot",
                                 "chrome.toggleTerminal",
                                 "slot.fileTree",
                                 "slot.openFileTabs",
                                 "slot.preview",
                                 "slot.chatStage",
                                 "slot.settingsFooter",
                                 "split.left",
                                 "split.right"};
        for (const QString& name : ide) {
            QVERIFY2(h.ui().find(name), qPrintable(name));
        }
        QVERIFY(!h.ui().find("panel.mode1.left"));
        QVERIFY(!h.ui().find("slot.terminalDrawer"));
        QCOMPARE(h.ui().find("panel.mode2.leftTabs")->height(), 72.0);
        QCOMPARE(widthOf(h.ui().find("panel.mode2.left")), 240.0);
        QCOMPARE(widthOf(h.ui().find("panel.mode2.right")), 320.0);

        // The IDE left tabs swap the panel below them; the tabs and the
        // footer stay.
        h.ui().click(h.ui().find("panel.mode2.leftTabs.memory"));
        QCOMPARE(h.layout().ideLeftTab(), mirel::app::LayoutController::IdeLeftTab::memory);
        QVERIFY(h.ui().find("slot.memory"));
        QVERIFY(!h.ui().find("slot.fileTree"));
        QVERIFY(h.ui().find("slot.settingsFooter"));
    }

    // Both layouts in both appearances, with a few bots in two workspaces
    // and a group, into $MIREL_SCREENSHOT_DIR.
    void screenshotsOfBothLayoutsWithAFewBots() {
        if (qEnvironmentVariableIsEmpty("MIREL_SCREENSHOT_DIR")) {
            QSKIP("MIREL_SCREENSHOT_DIR is not set");
        }
        using mirel::app::DemoBot;
        using mirel::app::MirelBotStatus;
        for (const char* appearance : {"light", "dark"}) {
            AppHarness h(AppHarness::offline({{"MIREL_APPEARANCE", appearance}}));
            QVERIFY(h.start());
            QCOMPARE(MirelTokensQml::shared()->isDark(), QByteArray(appearance) == "dark");
            const QDateTime now = QDateTime::currentDateTimeUtc();
            h.session().roster()->setBots({
                DemoBot("b-ada", "Ada", false, MirelBotStatus::running, "正在整理发布说明", {"写作"}, "site",
                        "#0A84FF", now.addDays(-3), now),
                DemoBot("b-lin", "Linus", false, MirelBotStatus::idle, "", {}, "kernel", "#30D158",
                        now.addDays(-2), now.addSecs(-600)),
                DemoBot("b-grace", "Grace", false, MirelBotStatus::waiting, "等待批准", {}, "kernel",
                        "#FF9F0A", now.addDays(-1), now.addSecs(-3600)),
                DemoBot("g-team", "发布小组", true, MirelBotStatus::idle, "", {}, "",
                        DemoBot::defaultColorHex, now.addDays(-1), now.addSecs(-7200)),
            });
            h.session().selectBot("b-ada");
            h.ui().settle();
            const QString suffix = QString::fromLatin1(appearance);
            h.ui().screenshot("chat-" + suffix);
            h.layout().toggleMode();
            h.ui().settle();
            h.ui().screenshot("ide-" + suffix);
            h.layout().toggleMode();
        }
    }

    // Ctrl+\, Ctrl+Alt+\ and the chrome's toggles collapse and restore the
    // panes; every change writes the layout file exactly once.
    void paneTogglesCollapseRestoreAndWriteOncePerChange() {
        AppHarness h(AppHarness::offline());
        QVERIFY(h.start());
        FileReplaceCounter writes = layoutWrites(h);

        h.ui().key(Qt::Key_Backslash, Qt::ControlModifier);
        QVERIFY(h.layout().state().leftCollapsed);
        QVERIFY(!h.ui().find("panel.mode1.left"));
        QVERIFY(!h.ui().find("split.left"));
        QCOMPARE(h.ui().find("panel.mode1.center")->x(), 0.0);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(readLayout(h.layoutPath()).value("leftCollapsed").toBool(), true);

        h.ui().click(h.ui().find("chrome.toggleLeft"));
        QVERIFY(!h.layout().state().leftCollapsed);
        QVERIFY(h.ui().find("panel.mode1.left"));
        QCOMPARE(writes.count(), 2);

        h.ui().key(Qt::Key_Backslash, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(h.layout().state().rightCollapsed);
        QVERIFY(!h.ui().find("panel.mode1.right"));
        QVERIFY(!h.ui().find("split.right"));
        QCOMPARE(writes.count(), 3);

        // Both collapsed: the centre alone, the full width.
        h.ui().click(h.ui().find("chrome.toggleLeft"));
        QCOMPARE(widthOf(h.ui().find("panel.mode1.center")), 1280.0);
        QCOMPARE(writes.count(), 4);

        h.ui().click(h.ui().find("chrome.toggleRight"));
        h.ui().click(h.ui().find("chrome.toggleLeft"));
        QVERIFY(!h.layout().state().leftCollapsed && !h.layout().state().rightCollapsed);
        QCOMPARE(writes.count(), 6);
        QCOMPARE(h.events("layout.chrome", "pane.toggled").size(), size_t(6));

        // Choosing the mode already shown neither toggles nor writes.
        h.ui().click(h.ui().find("chrome.layoutSwitcher.chat"));
        QCOMPARE(h.layout().state().mode, LayoutMode::chat);
        QCOMPARE(writes.count(), 6);
        // Ctrl+Shift+L switches the mode and writes once.
        h.ui().key(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(h.layout().state().mode, LayoutMode::ide);
        QVERIFY(h.ui().find("panel.mode2.center"));
        QCOMPARE(writes.count(), 7);
    }

    // A splitter drag is drawn at once, held within its bounds while the
    // pointer is still down, and written once when the button is released.
    void splitterDragClampsLiveAndWritesOnceOnRelease() {
        AppHarness h(AppHarness::offline());
        QVERIFY(h.start());
        FileReplaceCounter writes = layoutWrites(h);

        QQuickItem* splitter = h.ui().find("split.left");
        QVERIFY(splitter);
        const QPoint from = centerOf(splitter);
        QTest::mousePress(h.window(), Qt::LeftButton, Qt::NoModifier, from);
        for (int dx = 20; dx <= 600; dx += 20) {
            QTest::mouseMove(h.window(), from + QPoint(dx, 0));
        }
        h.ui().settle();
        QCOMPARE(widthOf(h.ui().find("panel.mode1.left")), 400.0);
        QCOMPARE(h.layout().state().chatLeftWidth, 240.0);
        QCOMPARE(writes.count(), 0);
        // Back past the start: down to the minimum at once.
        for (int dx = 600; dx >= -300; dx -= 20) {
            QTest::mouseMove(h.window(), from + QPoint(dx, 0));
        }
        h.ui().settle();
        QCOMPARE(widthOf(h.ui().find("panel.mode1.left")), 200.0);
        QTest::mouseMove(h.window(), from + QPoint(60, 0));
        QTest::mouseRelease(h.window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 0));
        h.ui().settle();
        QCOMPARE(h.layout().state().chatLeftWidth, 300.0);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(readLayout(h.layoutPath()).value("chatLeftWidth").toDouble(), 300.0);
        QCOMPARE(h.layout().state().ideLeftWidth, 240.0);

        // The right splitter: the centre keeps its 320 points.
        h.ui().drag(h.ui().find("split.right"), -700, 0);
        QCOMPARE(h.layout().state().chatRightWidth, 1280.0 - 300 - 2 - 320);
        QCOMPARE(widthOf(h.ui().find("panel.mode1.center")), 320.0);
        QCOMPARE(writes.count(), 2);
        h.ui().drag(h.ui().find("split.right"), 600, 0);
        QCOMPARE(h.layout().state().chatRightWidth, 300.0);
        QCOMPARE(writes.count(), 3);

        // A click without movement changes nothing and still saves.
        h.ui().click(h.ui().find("split.right"));
        QCOMPARE(h.layout().state().chatRightWidth, 300.0);
        QCOMPARE(writes.count(), 4);
    }

    void forcedModeOpensTheIdeLayout() {
        AppHarness h(AppHarness::offline({{"MIREL_FORCE_MODE", "ide"}}));
        QVERIFY(h.start());
        QCOMPARE(h.layout().state().mode, LayoutMode::ide);
        QVERIFY(h.ui().find("panel.mode2.left"));
        QVERIFY(h.ui().find("panel.mode2.right"));
        QVERIFY(!h.ui().find("panel.mode1.center"));
    }

    void corruptLayoutFileOpensTheDefaultsWithItsWarning() {
        AppHarness h(AppHarness::offline());
        QVERIFY(QDir().mkpath(QFileInfo(h.layoutPath()).absolutePath()));
        QFile file(h.layoutPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
        file.close();
        QVERIFY(h.start());
        QCOMPARE(h.layout().state(), mirel::SplitLayoutState::defaultState());
        const auto warnings = h.events("layout.store", "corrupted_fallback");
        QCOMPARE(warnings.size(), size_t(1));
        QCOMPARE(warnings[0].level, QStringLiteral("WARN"));
        QCOMPARE(warnings[0].fields.at("reason"), QStringLiteral("decode_failed"));
        QCOMPARE(widthOf(h.ui().find("panel.mode1.left")), 240.0);
        QCOMPARE(widthOf(h.ui().find("panel.mode1.right")), 520.0);
    }

    // The "+" opens the launcher popover, whose entry opens a tab; a click on
    // a tab activates it, its close button closes it, all through the session.
    void inspectorTabBarOpensActivatesAndClosesTabs() {
        AppHarness h(AppHarness::offline());
        QVERIFY(h.start());
        h.ui().click(h.ui().find("panel.mode1.newInspectorTab"));
        QVERIFY(h.session().inspector()->showsLauncher());
        QVERIFY(h.ui().find("slot.inspectorLauncher"));
        h.ui().click(h.ui().find("inspector.launcher.memory"));
        QVERIFY(!h.session().inspector()->showsLauncher());
        QCOMPARE(h.session().inspector()->inspectorTabs().size(), size_t(2));
        const InspectorItem memory = h.session().inspector()->inspectorTabs().back();
        QCOMPARE(memory.kind, InspectorKind::memory);
        QCOMPARE(h.session().inspector()->activeInspectorID(), memory.id);
        QVERIFY(h.ui().find("slot.memory"));
        QVERIFY(!h.ui().find("slot.inspectorLauncher"));

        h.ui().click(h.ui().find("panel.mode1.rightTabs.insp.files"));
        QCOMPARE(h.session().inspector()->activeInspectorID(), QStringLiteral("insp.files"));
        QVERIFY(h.ui().find("slot.fileTree"));

        // Closing a tab that is not selected does not select it first.
        h.ui().click(h.ui().find("panel.mode1.closeTab." + memory.id));
        QCOMPARE(h.session().inspector()->inspectorTabs().size(), size_t(1));
        QCOMPARE(h.session().inspector()->activeInspectorID(), QStringLiteral("insp.files"));
        QCOMPARE(h.events("ui.tabs", "tab_closed").size(), size_t(1));

        // The last tab closed: no active tab, the launcher card instead.
        h.ui().click(h.ui().find("panel.mode1.closeTab.insp.files"));
        QVERIFY(h.session().inspector()->inspectorTabs().empty());
        QCOMPARE(h.session().inspector()->activeInspectorID(), QString());
        QVERIFY(h.ui().find("inspector.inlineLauncher"));
        QVERIFY(h.ui().find("panel.mode1.newInspectorTab"));
    }

    // The live drag is held at the 3200-point ceiling of the right pane even
    // where the window would leave it more room.
    void rightPaneIsHeldAtItsCeilingDuringTheDrag() {
        AppHarness h(AppHarness::offline());
        QVERIFY(h.start());
        h.window()->resize(4200, 820);
        h.ui().settle();
        QQuickItem* splitter = h.ui().find("split.right");
        const QPoint from = centerOf(splitter);
        QTest::mousePress(h.window(), Qt::LeftButton, Qt::NoModifier, from);
        for (int dx = -100; dx >= -3300; dx -= 100) {
            QTest::mouseMove(h.window(), from + QPoint(dx, 0));
        }
        h.ui().settle();
        QCOMPARE(widthOf(h.ui().find("panel.mode1.right")), 3200.0);
        QTest::mouseRelease(h.window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(-3300, 0));
        h.ui().settle();
        QCOMPARE(h.layout().state().chatRightWidth, 3200.0);
        QCOMPARE(readLayout(h.layoutPath()).value("chatRightWidth").toDouble(), 3200.0);
    }

    // Ctrl+comma opens the settings sheet over either layout; its close
    // button and Escape close it through the layout controller.
    void settingsSheetOpensAndCloses() {
        AppHarness h(AppHarness::offline());
        QVERIFY(h.start());
        h.ui().key(Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(h.layout().showsSettings());
        QVERIFY(h.ui().find("slot.settings"));
        h.ui().screenshot(QStringLiteral("settings-light"));
        h.ui().click(h.ui().find("settings.close"));
        QVERIFY(!h.layout().showsSettings());
        QVERIFY(!h.ui().find("slot.settings"));

        h.layout().toggleMode();
        h.ui().key(Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(h.ui().find("slot.settings"));
        h.ui().key(Qt::Key_Escape);
        QVERIFY(!h.layout().showsSettings());
        QVERIFY(!h.ui().find("slot.settings"));
    }

    void appearanceOverride_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("dark") << QByteArray("dark") << int(MirelTokensQml::ForceDark);
        QTest::newRow("light") << QByteArray("light") << int(MirelTokensQml::ForceLight);
        QTest::newRow("capital D") << QByteArray("Dark") << int(MirelTokensQml::FollowSystem);
        QTest::newRow("other") << QByteArray("night") << int(MirelTokensQml::FollowSystem);
        QTest::newRow("empty") << QByteArray() << int(MirelTokensQml::FollowSystem);
    }
    // MIREL_APPEARANCE forces the whole application's appearance when the
    // window comes on screen (again after it was hidden), while the layout
    // controller's preference stays "system"; the theme button then wins.
    void appearanceOverride() {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        AppHarness h(AppHarness::offline(
            {{"MIREL_APPEARANCE",
              value.isEmpty() ? std::nullopt : std::optional<std::string>(value.toStdString())}}));
        QVERIFY(h.start());
        QCOMPARE(int(MirelTokensQml::shared()->appearanceOverride()), expected);
        QCOMPARE(h.layout().windowAppearance()->appearanceText(), QStringLiteral("system"));

        MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::FollowSystem);
        h.window()->hide();
        h.window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.window()));
        h.ui().settle();
        QCOMPARE(int(MirelTokensQml::shared()->appearanceOverride()), expected);

        const bool wasDark = MirelTokensQml::shared()->isDark();
        h.ui().click(h.ui().find("chrome.toggleTheme"));
        QCOMPARE(MirelTokensQml::shared()->isDark(), !wasDark);
        QCOMPARE(h.layout().windowAppearance()->appearanceText(),
                 wasDark ? QStringLiteral("light") : QStringLiteral("dark"));
    }

    // A terminal tab without a terminal session (as the panel state brings it
    // back) opens one session as it comes on screen and gives way to the
    // terminal; a shell that cannot start keeps its session, showing why, and
    // nothing is started again however long the tab stays.
    void terminalPlaceholderOpensOneSessionWhenShown() {
        AppHarness h(AppHarness::offline());
        QVERIFY(h.start());
        // The default workspace is a file: the shell cannot start there.
        QFile::remove(h.homePath() + QStringLiteral("/.mirel/default-workspace"));
        QDir().rmdir(h.homePath() + QStringLiteral("/.mirel/default-workspace"));
        QDir().mkpath(h.homePath() + QStringLiteral("/.mirel"));
        QFile blocker(h.homePath() + QStringLiteral("/.mirel/default-workspace"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        h.session().inspector()->setInspectorTabs(
            {InspectorItem{"insp.terminal", InspectorKind::terminal, "shell", {}, {}}});
        h.session().inspector()->setActiveInspectorID("insp.terminal");
        h.ui().settle();
        QCOMPARE(h.ui().find("panel.mode1.rightTabs.insp.terminal")->property("shownTitle").toString(),
                 QStringLiteral("zsh"));
        QTRY_VERIFY(h.ui().find("panel.terminal.stage") != nullptr);
        QVERIFY(!h.ui().find("inspector.terminalPlaceholder"));
        QTest::qWait(300);
        QCOMPARE(h.session().terminal()->terminals().sessions().size(), size_t(1));
        auto* view = h.session().terminal()->processHub().existingView(
            *h.session().terminal()->terminals().activeID());
        QVERIFY(view);
        QTRY_VERIFY(view->screenText().contains(QStringLiteral("无法启动终端")));
        QVERIFY(!view->isRunning());
    }

    // More tabs than the strip holds: the active tab is scrolled into view,
    // and the wheel (a vertical one too) scrolls the strip sideways.
    void inspectorStripRevealsTheActiveTabAndScrollsWithTheWheel() {
        AppHarness h(AppHarness::offline());
        QVERIFY(h.start());
        std::vector<InspectorItem> tabs;
        for (int i = 0; i < 12; ++i) {
            tabs.push_back(InspectorItem{QStringLiteral("insp.p%1").arg(i),
                                         InspectorKind::preview,
                                         QStringLiteral("document-%1.md").arg(i),
                                         {},
                                         {}});
        }
        h.session().inspector()->setInspectorTabs(tabs);
        h.session().inspector()->setActiveInspectorID("insp.p11");
        h.ui().settle();
        QQuickItem* strip = h.ui().find("panel.mode1.rightTabs");
        QQuickItem* last = h.ui().find("panel.mode1.rightTabs.insp.p11");
        QVERIFY(strip && last);
        const double offset = strip->property("offset").toDouble();
        QVERIFY(offset > 0);
        QCOMPARE(last->mapToItem(strip, QPointF(last->width(), 0)).x(), strip->width());
        h.ui().screenshot(QStringLiteral("chat-many-tabs-light"));

        const QPointF at = strip->mapToScene(QPointF(strip->width() / 2, strip->height() / 2));
        QWheelEvent wheel(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(h.window(), &wheel);
        h.ui().settle();
        QCOMPARE(strip->property("offset").toDouble(), offset - 14);

        // Selecting the first tab brings its left edge to the strip's.
        h.session().inspector()->setActiveInspectorID("insp.p0");
        h.ui().settle();
        QCOMPARE(strip->property("offset").toDouble(), 0.0);
    }

    // A double click on the chrome's empty area fills the screen's available
    // area; the next one puts the window back where it was.
    void doubleClickOnTheChromeZoomsAndRestores() {
        AppHarness h(AppHarness::offline());
        QVERIFY(h.start());
        const QRect before = h.window()->geometry();
        const QRect available = h.window()->screen()->availableGeometry();
        QVERIFY(before != available);
        // Right of the left-pane toggle: empty at every window width.
        const QPoint empty(150, 22);
        QTest::mouseDClick(h.window(), Qt::LeftButton, Qt::NoModifier, empty);
        h.ui().settle();
        QTRY_COMPARE(h.window()->geometry(), available);
        QTest::mouseDClick(h.window(), Qt::LeftButton, Qt::NoModifier, empty);
        h.ui().settle();
        QTRY_COMPARE(h.window()->geometry(), before);
    }

    // Ctrl+Shift+B and the all-bots button toggle one popover; choosing a bot
    // selects it and closes it. The profile sheet is 380 by 480 and closes
    // with its button.
    void ideHeaderPopoverAndProfileSheet() {
        AppHarness h(AppHarness::offline({{"MIREL_FORCE_MODE", "ide"}}));
        QVERIFY(h.start());
        h.ui().key(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(h.session().sidebar()->showsAllBots());
        QVERIFY(h.ui().find("slot.allBots"));
        h.ui().screenshot(QStringLiteral("ide-all-bots-light"));
        h.ui().click(h.ui().find("allBots.row.b-default"));
        QVERIFY(!h.session().sidebar()->showsAllBots());
        QVERIFY(!h.ui().find("slot.allBots"));
        QCOMPARE(h.session().roster()->pinnedBotIDs(), QStringList{"b-default"});
        QVERIFY(h.ui().find("panel.mode2.activeBot.b-default"));

        h.ui().click(h.ui().find("panel.mode2.allBots"));
        QVERIFY(h.session().sidebar()->showsAllBots());
        h.ui().click(h.ui().find("panel.mode2.allBots"));
        QVERIFY(!h.session().sidebar()->showsAllBots());

        h.session().profiles()->setIdeProfileTarget(InspectorItem{
            "insp.botProfile.b-default", InspectorKind::botProfile, "Mirel 简介", {}, "b-default"});
        h.ui().settle();
        QQuickItem* close = h.ui().find("panel.mode2.profileSheet.close");
        QVERIFY(close);
        QQuickItem* card = close->parentItem()->parentItem();
        QCOMPARE(card->width(), 380.0);
        QCOMPARE(card->height(), 480.0);
        QVERIFY(h.ui().find("slot.botProfile"));
        h.ui().screenshot(QStringLiteral("ide-profile-light"));
        h.ui().click(close);
        QVERIFY(!h.session().profiles()->ideProfileTarget().has_value());
        QVERIFY(!h.ui().find("slot.botProfile"));
    }

    // Ctrl+K opens quick search from anywhere in the window; choosing a bot
    // selects it and closes the sheet.
    void quickSearchOpensAndChoosesABot() {
        AppHarness h(AppHarness::offline());
        QVERIFY(h.start());
        h.ui().key(Qt::Key_K, Qt::ControlModifier);
        QVERIFY(h.session().files()->showsQuickSearch());
        QQuickItem* sheet = h.ui().find("slot.quickSearch");
        QVERIFY(sheet);
        const QVariantList items = sheet->property("items").toList();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].toMap().value("category").toString(), QStringLiteral("bot"));
        QCOMPARE(items[0].toMap().value("recentRank").toInt(), 0);
        QMetaObject::invokeMethod(sheet, "select", Q_ARG(QVariant, items[0]));
        h.ui().settle();
        QVERIFY(!h.session().files()->showsQuickSearch());
        QCOMPARE(h.session().roster()->pinnedBotIDs(), QStringList{"b-default"});
    }

    // An open lightbox covers the whole window, the chrome bar included; a
    // state without images shows nothing and leaves the window usable.
    void lightboxCoversTheChrome() {
        AppHarness h(AppHarness::offline());
        QVERIFY(h.start());
        QVERIFY(!h.ui().find("slot.lightbox"));
        h.session().composer()->lightbox()->setState(mirel::app::ChatImageLightboxState({}, 0));
        h.ui().settle();
        QVERIFY(!h.ui().find("slot.lightbox"));
        QVERIFY(!h.ui().find("chat.lightbox"));
        h.session().composer()->lightbox()->setState(mirel::app::ChatImageLightboxState(
            {{QStringLiteral("i1"), QStringLiteral("a.png"), h.homePath() + QStringLiteral("/a.png")}}, 0));
        h.ui().settle();
        QQuickItem* lightbox = h.ui().find("slot.lightbox");
        QVERIFY(lightbox);
        QCOMPARE(lightbox->mapToScene(QPointF(0, 0)), QPointF(0, 0));
        QCOMPARE(lightbox->width(), 1280.0);
        QCOMPARE(lightbox->height(), 820.0);
        const FileReplaceCounter writes = layoutWrites(h);
        // The chrome's button lies under the backdrop: the click closes the
        // viewer and reaches nothing below.
        QTest::mouseClick(h.window(), Qt::LeftButton, Qt::NoModifier,
                          centerOf(h.ui().find("chrome.toggleLeft")));
        h.ui().settle();
        QVERIFY(!h.layout().state().leftCollapsed);
        QVERIFY(!h.session().composer()->lightbox()->state());
        QVERIFY(!h.ui().find("slot.lightbox"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
