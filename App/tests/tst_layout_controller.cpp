// The window's layout controller against a real layout file in a temporary
// HOME: what it loads, when it writes, what it notifies and logs, and how QML
// sees it.
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include "EnvVar.h"
#include "Logging/InMemoryLogSink.h"
#include "MirelTokens.h"
#include "Session/AppSession.h"
#include "TempDir.h"
#include "Views/LayoutController.h"
#include "Views/MainWindow.h"
#include "Views/PaneLayout.h"
#include "Views/SidebarLayout.h"
#include "Views/WindowAppearance.h"

using mirel::fromRawValue;
using mirel::InMemoryLogSink;
using mirel::JsonFileLayoutStore;
using mirel::LayoutMode;
using mirel::LogEvent;
using mirel::SidebarGroupKind;
using mirel::SplitLayoutState;
using mirel::app::LayoutController;
using mirel::app::PaneLayout;
using mirel::app::SidebarLayout;
using mirel::app::WindowAppearance;
using mirel::design::MirelTokensQml;
using mirel::testing::EnvVar;
using mirel::testing::TempHome;

using Order = std::vector<SidebarGroupKind>;

namespace {

QString text(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// What the file holds, as the store reads it back.
SplitLayoutState onDisk(const QString& path) {
    return JsonFileLayoutStore(path, nullptr).loadState();
}

// One line per record of `module`: "LEVEL event k=v k=v" (fields sorted).
QStringList records(const InMemoryLogSink& sink, const QString& module) {
    QStringList out;
    for (const LogEvent& e : sink.events()) {
        if (e.module != module) {
            continue;
        }
        QStringList line{e.level, e.event};
        for (const auto& [k, v] : e.fields) {
            line << k + QLatin1Char('=') + v;
        }
        out << line.join(QLatin1Char(' '));
    }
    return out;
}

// A temporary HOME with the layout file at a known place, no override of
// the mode, and the sink every controller here logs to.
struct Fixture {
    TempHome home;
    EnvVar forceMode{"MIREL_FORCE_MODE", nullptr};
    EnvVar layoutFile{"MIREL_LAYOUT_FILE", nullptr};
    std::shared_ptr<InMemoryLogSink> sink = std::make_shared<InMemoryLogSink>();
    QString path = text(home.path() / "layout" / "layout.json");

    std::unique_ptr<LayoutController> make() const {
        return std::make_unique<LayoutController>(JsonFileLayoutStore(path, sink), sink);
    }
    bool written() const { return QFileInfo::exists(path); }
    // A layout file whose bytes no save would produce, so that any write shows.
    void store(const SplitLayoutState& state) const {
        QByteArray compact = JsonFileLayoutStore::encode(state).simplified();
        writeBytes(path, compact);
    }
};

} // namespace

Q_DECLARE_METATYPE(SplitLayoutState)

class LayoutControllerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        // Each case starts from the application following the system.
        MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::FollowSystem);
    }

    void freshInstallationStartsFromDefaultsAndWritesNothing() {
        Fixture fx;
        auto layout = fx.make();
        const SplitLayoutState& s = layout->state();
        QVERIFY(s == SplitLayoutState::defaultState());
        QCOMPARE(s.mode, LayoutMode::chat);
        QCOMPARE(s.chatLeftWidth, 240.0);
        QCOMPARE(s.chatRightWidth, 520.0);
        QCOMPARE(s.ideLeftWidth, 240.0);
        QCOMPARE(s.ideRightWidth, 320.0);
        QVERIFY(!s.leftCollapsed && !s.rightCollapsed);
        QVERIFY(layout->sidebar()->sidebarGroupOrder() ==
                (Order{SidebarGroupKind::tag, SidebarGroupKind::time, SidebarGroupKind::workspace}));
        QCOMPARE(layout->sidebar()->sidebarGroup(), SidebarGroupKind::tag);
        QCOMPARE(layout->showsSettings(), false);
        QCOMPARE(layout->sidebar()->searchText(), QString());
        QCOMPARE(layout->sidebar()->timeSortMode(), LayoutController::TimeSortMode::active);
        QCOMPARE(layout->ideLeftTab(), LayoutController::IdeLeftTab::files);
        QCOMPARE(layout->windowAppearance()->appearance(), LayoutController::AppearancePreference::system);
        QCOMPARE(layout->sidebar()->botRowHeight(), 36.0);
        // Building it neither writes, logs, nor applies an appearance.
        QVERIFY(!fx.written());
        QVERIFY(fx.sink->events().empty());
        QCOMPARE(MirelTokensQml::shared()->appearanceOverride(), MirelTokensQml::FollowSystem);
    }

    void loadsTheStoredLayout() {
        Fixture fx;
        SplitLayoutState stored;
        stored.mode = LayoutMode::ide;
        stored.ideLeftWidth = 333;
        stored.chatRightWidth = 700;
        stored.rightCollapsed = true;
        stored.sidebarGroupOrder = {SidebarGroupKind::workspace, SidebarGroupKind::tag,
                                    SidebarGroupKind::time};
        stored.sidebarGroup = SidebarGroupKind::time;
        fx.store(stored);
        auto layout = fx.make();
        QVERIFY(layout->state() == stored);
        QCOMPARE(records(*fx.sink, QStringLiteral("layout.store")),
                 QStringList{QStringLiteral("INFO loaded")});
    }

    void corruptFileStartsFromDefaults() {
        Fixture fx;
        writeBytes(fx.path, "{ not json");
        auto layout = fx.make();
        QVERIFY(layout->state() == SplitLayoutState::defaultState());
        QCOMPARE(records(*fx.sink, QStringLiteral("layout.store")),
                 QStringList{QStringLiteral("WARN corrupted_fallback bytes=10 reason=decode_failed")});
    }

    void forcedMode_data() {
        QTest::addColumn<QString>("storedMode");
        QTest::addColumn<QByteArray>("force"); // "-" leaves the variable unset
        QTest::addColumn<QString>("expected");
        QTest::newRow("ide over chat") << "chat" << QByteArray("ide") << "ide";
        QTest::newRow("chat over ide") << "ide" << QByteArray("chat") << "chat";
        QTest::newRow("same as stored") << "ide" << QByteArray("ide") << "ide";
        QTest::newRow("upper case ignored") << "chat" << QByteArray("IDE") << "chat";
        QTest::newRow("padded ignored") << "chat" << QByteArray(" ide") << "chat";
        QTest::newRow("empty ignored") << "ide" << QByteArray("") << "ide";
        QTest::newRow("unset") << "ide" << QByteArray("-") << "ide";
    }
    void forcedMode() {
        QFETCH(QString, storedMode);
        QFETCH(QByteArray, force);
        QFETCH(QString, expected);
        Fixture fx;
        SplitLayoutState stored;
        stored.mode = *fromRawValue<LayoutMode>(storedMode);
        fx.store(stored);
        const QByteArray before = fileBytes(fx.path);
        EnvVar env("MIREL_FORCE_MODE", force == "-" ? nullptr : force.constData());

        auto layout = fx.make();
        QCOMPARE(layout->modeText(), expected);
        // The override is not written back until something persists.
        QCOMPARE(fileBytes(fx.path), before);
        layout->panes()->toggleLeft();
        QCOMPARE(rawValue(onDisk(fx.path).mode), expected);
    }

    void defaultStoreFollowsTheEnvironment_data() {
        QTest::addColumn<QByteArray>("layoutFile"); // "-" leaves the variable unset
        QTest::addColumn<QString>("expectedUnderHome");
        QTest::newRow("unset: the data folder") << QByteArray("-") << ".local/share/Mirel/layout.json";
        QTest::newRow("empty: as unset") << QByteArray("") << ".local/share/Mirel/layout.json";
        QTest::newRow("absolute, missing folders")
            << QByteArray("@/a/b/c/layout.json") << "a/b/c/layout.json";
        QTest::newRow("relative to the current folder") << QByteArray("rel/my.json") << "cwd/rel/my.json";
    }
    void defaultStoreFollowsTheEnvironment() {
        QFETCH(QByteArray, layoutFile);
        QFETCH(QString, expectedUnderHome);
        Fixture fx;
        const QString home = text(fx.home.path());
        QVERIFY(QDir().mkpath(home + QStringLiteral("/cwd")));
        const QString oldCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(home + QStringLiteral("/cwd")));
        layoutFile.replace("@", home.toUtf8());
        EnvVar env("MIREL_LAYOUT_FILE", layoutFile == "-" ? nullptr : layoutFile.constData());

        const QString expected = QDir(home).absoluteFilePath(expectedUnderHome);
        JsonFileLayoutStore store = LayoutController::makeDefaultStore(fx.sink);
        QDir::setCurrent(oldCwd);
        QCOMPARE(QFileInfo(store.filePath()).absoluteFilePath(), expected);
        QVERIFY(!QFileInfo::exists(QFileInfo(expected).absolutePath()));

        LayoutController layout(std::move(store), fx.sink);
        layout.panes()->toggleRight();
        QVERIFY(QFileInfo::exists(expected));
        QVERIFY(onDisk(expected) == layout.state());
        QCOMPARE(onDisk(expected).rightCollapsed, true);
    }

    void toggleModeTwiceWritesAndLogsEachFlip() {
        Fixture fx;
        auto layout = fx.make();
        QSignalSpy changed(layout.get(), &LayoutController::stateChanged);
        layout->toggleMode();
        QCOMPARE(layout->state().mode, LayoutMode::ide);
        QCOMPARE(onDisk(fx.path).mode, LayoutMode::ide);
        layout->toggleMode();
        QCOMPARE(layout->state().mode, LayoutMode::chat);
        QCOMPARE(onDisk(fx.path).mode, LayoutMode::chat);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(records(*fx.sink, QStringLiteral("layout.chrome")),
                 (QStringList{QStringLiteral("INFO pane.toggled collapsed=true side=mode"),
                              QStringLiteral("INFO pane.toggled collapsed=false side=mode")}));
    }

    void paneTogglesAreSharedByBothModes() {
        Fixture fx;
        auto layout = fx.make();
        layout->panes()->toggleLeft();
        layout->toggleMode();
        QCOMPARE(layout->state().mode, LayoutMode::ide);
        QCOMPARE(layout->panes()->leftCollapsed(), true);
        layout->panes()->toggleRight();
        layout->panes()->toggleRight();
        layout->panes()->toggleLeft();
        const SplitLayoutState saved = onDisk(fx.path);
        QVERIFY(saved == layout->state());
        QCOMPARE(saved.leftCollapsed, false);
        QCOMPARE(saved.rightCollapsed, false);
        QCOMPARE(records(*fx.sink, QStringLiteral("layout.chrome")),
                 (QStringList{QStringLiteral("INFO pane.toggled collapsed=true side=left"),
                              QStringLiteral("INFO pane.toggled collapsed=true side=mode"),
                              QStringLiteral("INFO pane.toggled collapsed=true side=right"),
                              QStringLiteral("INFO pane.toggled collapsed=false side=right"),
                              QStringLiteral("INFO pane.toggled collapsed=false side=left")}));
    }

    void splitterDragsStayInMemoryUntilCommitted() {
        Fixture fx;
        auto layout = fx.make();
        layout->panes()->toggleLeft(); // collapsed; a drag shows the pane again
        const QByteArray afterToggle = fileBytes(fx.path);
        QSignalSpy changed(layout.get(), &LayoutController::stateChanged);

        // 1280 − 520 − 2 − 320 = 438, held to 400.
        layout->panes()->setLeftWidth(900, 1280);
        QCOMPARE(layout->panes()->leftWidth(), 400.0);
        QCOMPARE(layout->panes()->leftCollapsed(), false);
        layout->panes()->setLeftWidth(100, 1280);
        QCOMPARE(layout->panes()->leftWidth(), 200.0);
        // 1280 − 200 − 2 − 320 = 758.
        layout->panes()->setRightWidth(2000, 1280);
        QCOMPARE(layout->panes()->rightWidth(), 758.0);
        layout->panes()->setRightWidth(std::numeric_limits<double>::quiet_NaN(), 1280);
        QCOMPARE(layout->panes()->rightWidth(), 300.0);
        // A drag that lands where the pane already is changes nothing.
        const int before = changed.count();
        layout->panes()->setRightWidth(300, 1280);
        QCOMPARE(changed.count(), before);
        // The IDE layout keeps its own pair.
        QCOMPARE(layout->state().ideLeftWidth, 240.0);
        QCOMPARE(layout->state().ideRightWidth, 320.0);
        QCOMPARE(fileBytes(fx.path), afterToggle);

        layout->panes()->commitWidths();
        const SplitLayoutState saved = onDisk(fx.path);
        QCOMPARE(saved.chatLeftWidth, 200.0);
        QCOMPARE(saved.chatRightWidth, 300.0);
        QCOMPARE(saved.leftCollapsed, false);
    }

    void commitWithoutMovementStillWrites() {
        Fixture fx;
        auto layout = fx.make();
        layout->panes()->commitWidths();
        QVERIFY(fx.written());
        QVERIFY(onDisk(fx.path) == layout->state());
    }

    void fitWritesOnlyWhenItChangedSomething_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("zero ignored") << 0.0 << 240.0 << 520.0;
        QTest::newRow("negative ignored") << -500.0 << 240.0 << 520.0;
        QTest::newRow("not a number ignored") << nan << 240.0 << 520.0;
        QTest::newRow("room enough") << 1280.0 << 240.0 << 520.0;
        QTest::newRow("exactly enough") << 1082.0 << 240.0 << 520.0;
        // overflow 1082 − 900 = 182, all from the right.
        QTest::newRow("right gives") << 900.0 << 240.0 << 338.0;
        // overflow 382: the right gives 220, the left 40.
        QTest::newRow("both give") << 700.0 << 200.0 << 300.0;
    }
    void fitWritesOnlyWhenItChangedSomething() {
        QFETCH(double, width);
        QFETCH(double, left);
        QFETCH(double, right);
        Fixture fx;
        auto layout = fx.make();
        QSignalSpy changed(layout.get(), &LayoutController::stateChanged);
        layout->panes()->fit(width);
        QCOMPARE(layout->panes()->leftWidth(), left);
        QCOMPARE(layout->panes()->rightWidth(), right);
        const bool shrank = left != 240.0 || right != 520.0;
        QCOMPARE(changed.count(), shrank ? 1 : 0);
        QCOMPARE(fx.written(), shrank);
        if (shrank) {
            QVERIFY(onDisk(fx.path) == layout->state());
            // Fitting the fitted layout again writes nothing more.
            QFile::remove(fx.path);
            layout->panes()->fit(width);
            QVERIFY(!fx.written());
        }
    }

    void persistWritesTheStateChangedInPlace() {
        Fixture fx;
        auto layout = fx.make();
        layout->panes()->toggleRight();
        QSignalSpy changed(layout.get(), &LayoutController::stateChanged);
        // The parts read the same value, so views bound to them redraw too.
        QSignalSpy panes(layout->panes(), &PaneLayout::stateChanged);
        QSignalSpy sidebar(layout->sidebar(), &SidebarLayout::stateChanged);
        SplitLayoutState next = layout->state();
        next.rightCollapsed = false;
        layout->setState(next);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(panes.count(), 1);
        QCOMPARE(sidebar.count(), 1);
        QCOMPARE(layout->panes()->rightCollapsed(), false);
        layout->setState(next); // equal: stored silently
        QCOMPARE(changed.count(), 1);
        QCOMPARE(panes.count(), 1);
        QCOMPARE(onDisk(fx.path).rightCollapsed, true); // assignment never writes
        layout->persist();
        QCOMPARE(onDisk(fx.path).rightCollapsed, false);
    }

    void failedWritesAreLoggedAndTheLayoutStillChanges() {
        Fixture fx;
        // A regular file where the layout's folder should be: no write can
        // succeed, whoever runs the test.
        const QString blocker = text(fx.home.path() / "blocker");
        writeBytes(blocker, "x");
        fx.path = blocker + QStringLiteral("/layout.json");
        auto layout = fx.make();
        QSignalSpy changed(layout.get(), &LayoutController::stateChanged);
        layout->panes()->toggleLeft();
        layout->toggleMode();
        layout->sidebar()->setSidebarGroup(SidebarGroupKind::workspace);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(layout->panes()->leftCollapsed(), true);
        QCOMPARE(layout->state().mode, LayoutMode::ide);
        const QString failed = QStringLiteral("ERROR save_failed reason=write_failed");
        QCOMPARE(records(*fx.sink, QStringLiteral("layout.store")), (QStringList{failed, failed, failed}));
        QCOMPARE(records(*fx.sink, QStringLiteral("layout.chrome")).size(), 2);

        // Once the folder can be made, the next write carries everything since.
        QVERIFY(QFile::remove(blocker));
        layout->persist();
        QVERIFY(onDisk(fx.path) == layout->state());
        QCOMPARE(records(*fx.sink, QStringLiteral("layout.store")).size(), 3);
    }

    void sidebarGroupWritesOnlyOnChange() {
        Fixture fx;
        auto layout = fx.make();
        QSignalSpy changed(layout.get(), &LayoutController::stateChanged);
        layout->sidebar()->setSidebarGroup(SidebarGroupKind::tag);
        layout->sidebar()->setSidebarGroupText(QStringLiteral("Time")); // not a kind
        QCOMPARE(changed.count(), 0);
        QVERIFY(!fx.written());
        layout->sidebar()->setSidebarGroupText(QStringLiteral("time"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(onDisk(fx.path).sidebarGroup, SidebarGroupKind::time);
    }

    void groupOrderEdits_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QStringList>("expected"); // empty: unchanged, nothing written
        QTest::newRow("reset of the default order") << "reset" << QStringList{};
        QTest::newRow("reorder onto itself") << "reorder time time" << QStringList{};
        QTest::newRow("move last further right") << "move workspace 5" << QStringList{};
        QTest::newRow("move first left") << "move tag -1" << QStringList{};
        QTest::newRow("unknown kind ignored") << "reorder Time tag" << QStringList{};
        QTest::newRow("reorder to the front")
            << "reorder workspace tag" << QStringList{"workspace", "tag", "time"};
        QTest::newRow("reorder backwards")
            << "reorder tag workspace" << QStringList{"time", "workspace", "tag"};
        QTest::newRow("move right by one") << "move tag 1" << QStringList{"time", "tag", "workspace"};
        QTest::newRow("move clamped to the front")
            << "move workspace -9" << QStringList{"workspace", "tag", "time"};
    }
    void groupOrderEdits() {
        QFETCH(QString, edit);
        QFETCH(QStringList, expected);
        Fixture fx;
        auto layout = fx.make();
        QSignalSpy changed(layout.get(), &LayoutController::stateChanged);
        const QStringList words = edit.split(QLatin1Char(' '));
        if (words[0] == QLatin1String("reset")) {
            layout->sidebar()->resetSidebarGroupOrder();
        } else if (words[0] == QLatin1String("reorder")) {
            layout->sidebar()->reorderSidebarGroup(words[1], words[2]);
        } else {
            layout->sidebar()->moveSidebarGroup(words[1], words[2].toInt());
        }
        if (expected.isEmpty()) {
            QCOMPARE(layout->sidebar()->sidebarGroupOrderTexts(), (QStringList{"tag", "time", "workspace"}));
            QCOMPARE(changed.count(), 0);
            QVERIFY(!fx.written());
            return;
        }
        QCOMPARE(layout->sidebar()->sidebarGroupOrderTexts(), expected);
        QCOMPARE(changed.count(), 1);
        QVERIFY(onDisk(fx.path) == layout->state());
        // And back to the default order, written again.
        layout->sidebar()->resetSidebarGroupOrder();
        QCOMPARE(layout->sidebar()->sidebarGroupOrderTexts(), (QStringList{"tag", "time", "workspace"}));
        QCOMPARE(changed.count(), 2);
        QVERIFY(onDisk(fx.path).sidebarGroupOrder == SidebarGroupOrderPolicyDefault());
    }

    void botRowHeight_data() {
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("logged");
        QTest::newRow("above the range") << 100.0 << 48.0 << "48";
        QTest::newRow("below the range") << 10.0 << 28.0 << "28";
        QTest::newRow("fraction kept, logged whole") << 36.7 << 36.7 << "36";
        QTest::newRow("lower end") << 28.0 << 28.0 << "28";
        QTest::newRow("upper end") << 48.0 << 48.0 << "48";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 28.0 << "28";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 48.0 << "48";
        QTest::newRow("default again") << 36.0 << 36.0 << "36";
    }
    void botRowHeight() {
        QFETCH(double, requested);
        QFETCH(double, stored);
        QFETCH(QString, logged);
        Fixture fx;
        auto layout = fx.make();
        QSignalSpy changed(layout->sidebar(), &SidebarLayout::botRowHeightChanged);
        layout->sidebar()->setBotRowHeight(requested);
        QCOMPARE(layout->sidebar()->botRowHeight(), stored);
        QCOMPARE(changed.count(), stored == 36.0 ? 0 : 1);
        // The same height again logs again but notifies nobody.
        layout->sidebar()->setBotRowHeight(requested);
        QCOMPARE(changed.count(), stored == 36.0 ? 0 : 1);
        const QString line = QStringLiteral("INFO row_height_changed height=") + logged;
        QCOMPARE(records(*fx.sink, QStringLiteral("layout.ui")), (QStringList{line, line}));
        QVERIFY(!fx.written());
    }

    void appearanceIsAppliedAndLoggedOnEveryCall() {
        Fixture fx;
        auto layout = fx.make();
        MirelTokensQml* tokens = MirelTokensQml::shared();
        QSignalSpy changed(layout->windowAppearance(), &WindowAppearance::appearanceChanged);

        layout->windowAppearance()->setAppearance(LayoutController::AppearancePreference::dark);
        QCOMPARE(tokens->appearanceOverride(), MirelTokensQml::ForceDark);
        // An override made elsewhere in between is replaced by the repeat.
        tokens->setAppearanceOverride(MirelTokensQml::ForceLight);
        layout->windowAppearance()->setAppearance(LayoutController::AppearancePreference::dark);
        QCOMPARE(tokens->appearanceOverride(), MirelTokensQml::ForceDark);
        QVERIFY(tokens->isDark());
        QCOMPARE(changed.count(), 1);

        layout->windowAppearance()->setAppearance(QStringLiteral("system"));
        QCOMPARE(tokens->appearanceOverride(), MirelTokensQml::FollowSystem);
        layout->windowAppearance()->setAppearance(QStringLiteral("Dark")); // not a preference: ignored
        QCOMPARE(layout->windowAppearance()->appearanceText(), QStringLiteral("system"));
        layout->windowAppearance()->setAppearance(QStringLiteral("light"));
        QCOMPARE(tokens->appearanceOverride(), MirelTokensQml::ForceLight);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(records(*fx.sink, QStringLiteral("layout.ui")),
                 (QStringList{QStringLiteral("INFO appearance_changed mode=dark"),
                              QStringLiteral("INFO appearance_changed mode=dark"),
                              QStringLiteral("INFO appearance_changed mode=system"),
                              QStringLiteral("INFO appearance_changed mode=light")}));
        QVERIFY(!fx.written());
    }

    void applyAppearanceFollowsThePreference() {
        Fixture fx;
        auto layout = fx.make();
        MirelTokensQml* tokens = MirelTokensQml::shared();
        tokens->setAppearanceOverride(MirelTokensQml::ForceDark); // as a start-up override would
        layout->windowAppearance()->applyAppearance();
        QCOMPARE(tokens->appearanceOverride(), MirelTokensQml::FollowSystem);
        QVERIFY(fx.sink->events().empty());
    }

    void lightDarkToggle_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("isCurrentlyDark");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dark now -> light") << "dark" << true << "light";
        QTest::newRow("light now -> dark") << "light" << false << "dark";
        QTest::newRow("system, light on screen -> dark") << "system" << false << "dark";
        QTest::newRow("system, dark on screen -> light") << "system" << true << "light";
    }
    void lightDarkToggle() {
        QFETCH(QString, start);
        QFETCH(bool, isCurrentlyDark);
        QFETCH(QString, expected);
        Fixture fx;
        auto layout = fx.make();
        layout->windowAppearance()->setAppearance(start);
        layout->windowAppearance()->toggleLightDarkAppearance(isCurrentlyDark);
        QCOMPARE(layout->windowAppearance()->appearanceText(), expected);
        QCOMPARE(MirelTokensQml::shared()->isDark(), expected == QLatin1String("dark"));
        QCOMPARE(records(*fx.sink, QStringLiteral("layout.ui")).last(),
                 QStringLiteral("INFO appearance_changed mode=") + expected);
    }

    void presentationValuesNotifyOnlyOnChangeAndNeverWrite() {
        Fixture fx;
        auto layout = fx.make();
        QSignalSpy settings(layout.get(), &LayoutController::showsSettingsChanged);
        QSignalSpy search(layout->sidebar(), &SidebarLayout::searchTextChanged);
        QSignalSpy sort(layout->sidebar(), &SidebarLayout::timeSortModeChanged);
        QSignalSpy tab(layout.get(), &LayoutController::ideLeftTabChanged);

        layout->setShowsSettings(false);
        layout->sidebar()->setSearchText(QString());
        layout->sidebar()->setTimeSortModeText(QStringLiteral("active"));
        layout->setIdeLeftTabText(QStringLiteral("files"));
        layout->sidebar()->setTimeSortModeText(QStringLiteral("Created")); // not a mode
        layout->setIdeLeftTabText(QStringLiteral("plugin"));               // not a tab
        QCOMPARE(settings.count() + search.count() + sort.count() + tab.count(), 0);

        layout->setShowsSettings(true);
        layout->setShowsSettings(true);
        layout->sidebar()->setSearchText(QStringLiteral("  ali "));
        layout->sidebar()->setSearchText(QStringLiteral("  ali "));
        layout->sidebar()->setTimeSortModeText(QStringLiteral("created"));
        layout->sidebar()->setTimeSortMode(LayoutController::TimeSortMode::created);
        layout->setIdeLeftTabText(QStringLiteral("memory"));
        layout->setIdeLeftTab(LayoutController::IdeLeftTab::memory);
        QCOMPARE(settings.count(), 1);
        QCOMPARE(search.count(), 1);
        QCOMPARE(sort.count(), 1);
        QCOMPARE(tab.count(), 1);
        QCOMPARE(layout->sidebar()->searchText(), QStringLiteral("  ali ")); // kept as typed
        QCOMPARE(layout->sidebar()->timeSortMode(), LayoutController::TimeSortMode::created);
        QCOMPARE(layout->ideLeftTab(), LayoutController::IdeLeftTab::memory);
        QVERIFY(!fx.written());
        QVERIFY(fx.sink->events().empty());
    }

    void enumerationRawValues() {
        using mirel::allCases;
        using mirel::fromRawValue;
        using mirel::rawValue;
        using AppearancePreference = LayoutController::AppearancePreference;
        using IdeLeftTab = LayoutController::IdeLeftTab;
        using TimeSortMode = LayoutController::TimeSortMode;
        QStringList tabs, sorts, looks;
        for (auto t : allCases<IdeLeftTab>()) {
            tabs << rawValue(t);
            QCOMPARE(fromRawValue<IdeLeftTab>(rawValue(t)), t);
        }
        for (auto m : allCases<TimeSortMode>()) {
            sorts << rawValue(m);
            QCOMPARE(fromRawValue<TimeSortMode>(rawValue(m)), m);
        }
        for (auto p : allCases<AppearancePreference>()) {
            looks << rawValue(p);
            QCOMPARE(fromRawValue<AppearancePreference>(rawValue(p)), p);
        }
        QCOMPARE(tabs, (QStringList{"files", "plugins", "memory"}));
        QCOMPARE(sorts, (QStringList{"active", "created"}));
        QCOMPARE(looks, (QStringList{"light", "dark", "system"}));
        for (const char* bad : {"Files", "", " files", "memory ", "DARK", "Active"}) {
            const QString raw = QString::fromLatin1(bad);
            QVERIFY(!fromRawValue<IdeLeftTab>(raw));
            QVERIFY(!fromRawValue<TimeSortMode>(raw));
            QVERIFY(!fromRawValue<AppearancePreference>(raw));
        }
    }

    void deferredFeatureRecord() {
        Fixture fx;
        auto layout = fx.make();
        layout->logDeferredFeature(QStringLiteral("chrome.share"));
        const std::vector<LogEvent> events = fx.sink->events();
        QCOMPARE(events.size(), size_t(1));
        QCOMPARE(events[0].level, QStringLiteral("INFO"));
        QCOMPARE(events[0].module, QStringLiteral("layout.chrome"));
        QCOMPARE(events[0].event, QStringLiteral("feature.deferred"));
        QVERIFY(events[0].fields ==
                (mirel::LogFields{{QStringLiteral("milestone"), QStringLiteral("M1b")},
                                  {QStringLiteral("name"), QStringLiteral("chrome.share")}}));
        QVERIFY(QDateTime::fromString(events[0].ts, Qt::ISODate).isValid());
        QVERIFY(!fx.written());
    }

    void qmlSeesTheControllerAndItsChanges() {
        Fixture fx;
        auto layout = fx.make();
        QQmlEngine engine;
        mirel::app::addAppImports(engine);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import Mirel.App
            QtObject {
                required property LayoutController layoutController
                readonly property PaneLayout panes: layoutController.panes
                readonly property SidebarLayout sidebar: layoutController.sidebar
                readonly property WindowAppearance windowAppearance: layoutController.windowAppearance
                property string mode: layoutController.mode
                property bool left: panes.leftCollapsed
                property bool right: panes.rightCollapsed
                property var order: sidebar.sidebarGroupOrder
                property string group: sidebar.sidebarGroup
                property string tab: layoutController.ideLeftTab
                property string look: windowAppearance.appearance
                property real rowHeight: sidebar.botRowHeight
                property real leftWidth: panes.leftWidth
                property real center: panes.effectiveWidths(1280).center
                function act() {
                    layoutController.toggleMode()
                    panes.toggleLeft()
                    sidebar.sidebarGroup = "workspace"
                    sidebar.reorderSidebarGroup("workspace", "tag")
                    panes.rightCollapsed = true
                    layoutController.ideLeftTab = "plugins"
                    windowAppearance.setAppearance("dark")
                    sidebar.setBotRowHeight(44)
                    panes.setLeftWidth(300, 1280)
                }
            })",
                          QUrl());
        std::unique_ptr<QObject> view(
            component.createWithInitialProperties({{"layoutController", QVariant::fromValue(layout.get())}}));
        QVERIFY2(view, qPrintable(component.errorString()));
        QCOMPARE(view->property("mode").toString(), QStringLiteral("chat"));
        QCOMPARE(view->property("panes").value<QObject*>(), static_cast<QObject*>(layout->panes()));
        QCOMPARE(view->property("sidebar").value<QObject*>(), static_cast<QObject*>(layout->sidebar()));
        QCOMPARE(view->property("windowAppearance").value<QObject*>(),
                 static_cast<QObject*>(layout->windowAppearance()));
        QCOMPARE(view->property("center").toDouble(), 1280.0 - 2 - 240 - 520);
        QVERIFY(QMetaObject::invokeMethod(view.get(), "act"));
        QCOMPARE(view->property("mode").toString(), QStringLiteral("ide"));
        QCOMPARE(view->property("left").toBool(), false); // the drag shows the pane again
        QCOMPARE(view->property("right").toBool(), true);
        QCOMPARE(view->property("order").toStringList(), (QStringList{"workspace", "tag", "time"}));
        QCOMPARE(view->property("group").toString(), QStringLiteral("workspace"));
        QCOMPARE(view->property("tab").toString(), QStringLiteral("plugins"));
        QCOMPARE(view->property("look").toString(), QStringLiteral("dark"));
        QCOMPARE(view->property("rowHeight").toDouble(), 44.0);
        QCOMPARE(view->property("leftWidth").toDouble(), 300.0);
        QCOMPARE(layout->state().ideLeftWidth, 300.0);
        // The session's profile operations see the flag the panes set.
        QVERIFY(layout->rightCollapsed());
        // Assigning the flag wrote nothing; the last write was the reorder.
        const SplitLayoutState saved = onDisk(fx.path);
        QCOMPARE(saved.rightCollapsed, false);
        QCOMPARE(saved.leftCollapsed, true);
        QCOMPARE(saved.mode, LayoutMode::ide);
    }

    void mainWindowReachesTheController() {
        Fixture fx;
        auto layout = fx.make();
        mirel::app::AppSession session(fx.sink);
        QQmlApplicationEngine engine;
        QQuickWindow* window = mirel::app::loadMainWindow(engine, session, *layout);
        QVERIFY(window != nullptr);
        QCOMPARE(window->property("layoutController").value<QObject*>(), static_cast<QObject*>(layout.get()));
    }

private:
    static Order SidebarGroupOrderPolicyDefault() { return mirel::SidebarGroupOrderPolicy::defaultOrder(); }
};

QTEST_MAIN(LayoutControllerTest)
#include "tst_layout_controller.moc"
