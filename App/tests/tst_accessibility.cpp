// The window as assistive technology drives it: every control does on the
// screen reader's press, toggle or step action what it does on a click
// (no pointer, no key event), found through the window's accessible tree;
// a new user's first path through actions alone; the keyboard's menu keys,
// default buttons and Escape; and what a screen reader reads (names that
// are words, a failed message's error).
#include <QAccessible>
#include <QtTest>

#include "AppHarness.h"
#include "L10n.h"
#include "MirelTokens.h"
#include "ScriptedModelServer.h"
#include "Views/PaneLayout.h"
#include "Views/SidebarLayout.h"

using namespace mirel;
using mirel::design::MirelTokensQml;
using mirel::testing::AppHarness;
using mirel::testing::ModelScript;
using mirel::testing::WindowDriver;

namespace {

const QString press = QAccessibleActionInterface::pressAction();
const QString toggle = QAccessibleActionInterface::toggleAction();
const QString increase = QAccessibleActionInterface::increaseAction();

AppHarness::Options qexBase(std::map<std::string, std::optional<std::string>> env = {}) {
    AppHarness::Options options;
    options.engine = EngineKind::qexBase;
    options.env = std::move(env);
    return options;
}

void walk(QAccessibleInterface* iface, QList<QAccessibleInterface*>& out, int depth = 0) {
    if (!iface || !iface->isValid() || depth > 256) {
        return;
    }
    out.append(iface);
    for (int i = 0; i < iface->childCount(); ++i) {
        walk(iface->child(i), out, depth + 1);
    }
}

// The entry of the window's accessible tree (what AT-SPI is handed) for
// the visible item named `name`, or nullptr: a control a screen reader
// cannot reach is not found even when the item exists.
QQuickItem* inTree(QQuickWindow* window, const QString& name) {
    QList<QAccessibleInterface*> tree;
    walk(QAccessible::queryAccessibleInterface(window), tree);
    for (QAccessibleInterface* iface : tree) {
        auto* item = qobject_cast<QQuickItem*>(iface->object());
        if (item && item->isVisible() && item->objectName() == name && !iface->state().invisible) {
            return item;
        }
    }
    return nullptr;
}

// Waits for `name` in the accessible tree and invokes `action` on it.
bool act(AppHarness& app, const QString& name, const QString& action) {
    QQuickItem* item = nullptr;
    WindowDriver::waitUntil([&] { return (item = inTree(app.window(), name)) != nullptr; });
    if (!item) {
        qWarning("not in the accessible tree: %s", qPrintable(name));
        return false;
    }
    if (!app.ui().accessibleAction(item, action)) {
        qWarning("%s does not offer %s", qPrintable(name), qPrintable(action));
        return false;
    }
    return true;
}

const app::DemoBot* sessionBot(AppHarness& app, const QString& id) {
    for (const app::DemoBot& bot : app.session().roster()->bots()) {
        if (bot.id == id) {
            return &bot;
        }
    }
    return nullptr;
}

QString makeBot(AppHarness& app, const QString& name, bool isGroup = false, const QStringList& members = {}) {
    const QString id = app.session().roster()->edits()->createBot(name, isGroup, {}, members, QString(),
                                                                  app::DemoBot::defaultColorHex);
    app.session().roster()->waitForRosterWork();
    app.settle();
    return id;
}

// The accessible name of the item named `name`.
QString accessibleName(AppHarness& app, const QString& name) {
    QQuickItem* item = inTree(app.window(), name);
    QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<not in the tree>");
}

QVariant itemProperty(AppHarness& app, const QString& name, const char* property) {
    QQuickItem* item = app.ui().find(name);
    return item ? item->property(property) : QVariant();
}

// One control of the table: what brings it on screen, the action, and
// what the click would have changed (`read` before and after; with
// `expected` set, the value after).
struct Case {
    const char* tag;
    std::function<bool(AppHarness&)> setup;
    QString target;
    QString action;
    std::function<QVariant(AppHarness&)> read;
    QVariant expected;
    // Runs against the stand-in engine with two bots, "Ada" (current) and
    // "Bob"; "{bob}" in the target and the expected value is Bob's id.
    bool withBots = false;
};

QString bobID;

QString resolved(const QString& text) {
    return QString(text).replace("{bob}", bobID);
}

QVariant currentBot(AppHarness& app) {
    return app.session().roster()->currentBotID();
}

bool openSettingsTab(AppHarness& app, const QString& tab) {
    app.layout().setShowsSettings(true);
    app.ui().settle();
    return act(app, QStringLiteral("settings.nav.") + tab, press) && WindowDriver::waitUntil([&] {
               QQuickItem* modal = app.ui().find(QStringLiteral("settings.modal"));
               return modal && modal->property("paneTab").toString() == tab;
           });
}

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"icon button",
         nullptr,
         "chrome.toggleLeft",
         press,
         [](AppHarness& app) { return QVariant(app.layout().panes()->leftCollapsed()); },
         {}},
        {"segmented pill", nullptr, "chrome.layoutSwitcher.ide", press,
         [](AppHarness& app) { return QVariant(app.layout().property("mode")); }, QStringLiteral("ide")},
        {"group tabs", nullptr, "sidebar.groupSwitcher.time", press,
         [](AppHarness& app) { return app.layout().sidebar()->property("sidebarGroup"); },
         QStringLiteral("time")},
        {"sidebar footer", nullptr, "sidebar.settings", press,
         [](AppHarness& app) { return QVariant(app.layout().showsSettings()); }, true},
        {"settings navigation", [](AppHarness& app) { return openSettingsTab(app, "general"); },
         "settings.nav.appearance", press,
         [](AppHarness& app) { return itemProperty(app, "settings.nav.appearance", "selected"); }, true},
        {"theme card", [](AppHarness& app) { return openSettingsTab(app, "appearance"); },
         "settings.theme.dark", press,
         [](AppHarness& app) { return QVariant(int(MirelTokensQml::shared()->isDark())); }, 1},
        {"text button", [](AppHarness& app) { return openSettingsTab(app, "presets"); },
         "settings.presets.create", press,
         [](AppHarness& app) { return itemProperty(app, "settings.presets.notice", "text"); },
         QStringLiteral("已新建预设")},
        {"switch, toggled",
         [](AppHarness& app) { return openSettingsTab(app, "general"); },
         "settings.general.autoSessionTitle",
         toggle,
         [](AppHarness& app) { return itemProperty(app, "settings.general.autoSessionTitle", "checked"); },
         {}},
        {"switch, pressed",
         [](AppHarness& app) { return openSettingsTab(app, "general"); },
         "settings.general.imageOffload",
         press,
         [](AppHarness& app) { return itemProperty(app, "settings.general.imageOffload", "checked"); },
         {}},
        {"picker, stepped",
         [](AppHarness& app) { return openSettingsTab(app, "general"); },
         "settings.general.approvalPolicy",
         increase,
         [](AppHarness& app) { return itemProperty(app, "settings.general.approvalPolicy", "currentIndex"); },
         {}},
        {"picker, opened", [](AppHarness& app) { return openSettingsTab(app, "general"); },
         "settings.general.approvalPolicy", press,
         [](AppHarness& app) {
             QQuickItem* picker = app.ui().find("settings.general.approvalPolicy");
             auto* popup = picker ? picker->property("popup").value<QObject*>() : nullptr;
             return popup ? popup->property("visible") : QVariant();
         },
         true},
        {"plug-in switch row",
         [](AppHarness& app) { return openSettingsTab(app, "plugins"); },
         "plugins.switch.markdown",
         press,
         [](AppHarness& app) { return itemProperty(app, "plugins.switch.markdown", "Accessible.checked"); },
         {}},
        {"chip",
         [](AppHarness& app) {
             app.layout().sidebar()->setSidebarGroupText("tag");
             app.ui().settle();
             return true;
         },
         "sidebar.newTag", press,
         [](AppHarness& app) { return QVariant(app.ui().find("sidebar.newTagAlert") != nullptr); }, true},
        {"sheet button",
         [](AppHarness& app) {
             return act(app, "sidebar.newBot", press) && app.ui().waitForItem("bot.editor.modal");
         },
         "bot.editor.cancel", press,
         [](AppHarness& app) { return QVariant(app.ui().find("bot.editor.modal") != nullptr); }, false},
        {"picker choice",
         [](AppHarness& app) {
             return openSettingsTab(app, "general") && act(app, "settings.general.approvalPolicy", press);
         },
         "settings.general.approvalPolicy.choice.1", press,
         [](AppHarness& app) { return itemProperty(app, "settings.general.approvalPolicy", "currentIndex"); },
         1},
        {"list row", nullptr, "sidebar.bot.{bob}", press, currentBot, "{bob}", true},
        {"pill tab",
         [](AppHarness& app) {
             app.layout().toggleMode();
             return true;
         },
         "panel.mode2.activeBot.{bob}", press, currentBot, "{bob}", true},
        {"all-bots row",
         [](AppHarness& app) {
             app.layout().toggleMode();
             app.ui().settle();
             return act(app, "panel.mode2.allBots", press);
         },
         "allBots.row.{bob}", press, currentBot, "{bob}", true},
        {"menu item",
         [](AppHarness& app) {
             if (!act(app, resolved("sidebar.bot.{bob}"), QAccessibleActionInterface::setFocusAction())) {
                 return false;
             }
             app.ui().key(Qt::Key_Menu);
             return true;
         },
         "bot.contextMenu.rename", press,
         [](AppHarness& app) { return QVariant(app.ui().find("bot.renameAlert.field") != nullptr); }, true,
         true},
        {"splitter, stepped",
         nullptr,
         "split.left",
         increase,
         [](AppHarness& app) { return QVariant(app.layout().panes()->leftWidth()); },
         {}},
        {"inspector tab button", [](AppHarness&) { return true; }, "panel.mode1.newInspectorTab", press,
         [](AppHarness& app) { return app.session().inspector()->property("showsLauncher"); }, true},
    };
    return table;
}

// The plug-in switch keeps its state in Accessible.checked; read it there.
QVariant readCase(const Case& c, AppHarness& app) {
    if (c.target == QLatin1String("plugins.switch.markdown")) {
        QQuickItem* item = app.ui().find(c.target);
        QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return iface ? QVariant(bool(iface->state().checked)) : QVariant();
    }
    return c.read(app);
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QAccessible::setActive(true); }
    void cleanupTestCase() { QAccessible::setActive(false); }
    void cleanup() { MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::FollowSystem); }

    // Each control does on the accessibility action what a click does.
    void eachActionDoesWhatAClickDoes_data() {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < cases().size(); ++i) {
            QTest::newRow(cases()[i].tag) << int(i);
        }
    }
    void eachActionDoesWhatAClickDoes() {
        QFETCH(int, index);
        const Case& c = cases()[size_t(index)];
        AppHarness app(c.withBots ? qexBase() : AppHarness::offline());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        if (c.withBots) {
            const QString ada = makeBot(app, "Ada");
            bobID = makeBot(app, "Bob");
            app.session().selectBot(ada);
        }
        app.ui().settle();
        if (c.setup) {
            QVERIFY(c.setup(app));
        }
        const QString name = resolved(c.target);
        const QVariant expected = c.expected.typeId() == QMetaType::QString
                                      ? QVariant(resolved(c.expected.toString()))
                                      : c.expected;
        QQuickItem* target = nullptr;
        QVERIFY(WindowDriver::waitUntil([&] { return (target = inTree(app.window(), name)) != nullptr; }));
        const QVariant before = readCase(c, app);
        QVERIFY2(app.ui().accessibleAction(target, c.action), qPrintable(name + " offers " + c.action));
        if (expected.isValid()) {
            QVERIFY2(WindowDriver::waitUntil([&] { return readCase(c, app) == expected; }),
                     qPrintable(readCase(c, app).toString()));
        } else {
            QVERIFY2(WindowDriver::waitUntil([&] { return readCase(c, app) != before; }),
                     qPrintable(before.toString()));
        }
    }

    // A new user's first path, through actions alone: settings and each of
    // its tabs, closed; a new bot; its menu opened by the Menu key on its
    // row and renamed; the layouts switched and every inspector panel
    // opened; the bot deleted.
    void aNewUserGetsAroundThroughActionsAlone() {
        AppHarness app(qexBase());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.ui().settle();

        QVERIFY(act(app, "sidebar.settings", press));
        QVERIFY(app.layout().showsSettings());
        const QStringList tabs = {"general", "models", "plugins", "presets", "mobile", "appearance"};
        for (const QString& tab : tabs) {
            QVERIFY(act(app, "settings.nav." + tab, press));
            QVERIFY2(WindowDriver::waitUntil(
                         [&] { return itemProperty(app, "settings.modal", "paneTab").toString() == tab; }),
                     qPrintable(tab));
        }
        QVERIFY(act(app, "settings.close", press));
        QVERIFY(WindowDriver::waitUntil([&] { return !app.layout().showsSettings(); }));

        const size_t botsBefore = app.session().roster()->bots().size();
        QVERIFY(act(app, "sidebar.newBot", press));
        QQuickItem* name = app.ui().waitForItem("bot.editor.name");
        QVERIFY(name);
        QVERIFY(app.ui().accessibleAction(name, QAccessibleActionInterface::setFocusAction()));
        app.ui().type("Scout");
        QVERIFY(act(app, "bot.editor.save", press));
        QVERIFY(
            WindowDriver::waitUntil([&] { return app.session().roster()->bots().size() == botsBefore + 1; }));
        const QString id = app.session().roster()->bots().back().id;
        const QString row = "sidebar.bot." + id;

        // The row takes the keyboard focus; the Menu key opens its menu
        // with the first item ("重命名") current.
        QVERIFY(act(app, row, QAccessibleActionInterface::setFocusAction()));
        QCOMPARE(app.window()->activeFocusItem(), app.ui().find(row));
        app.ui().key(Qt::Key_Menu);
        QVERIFY(act(app, "bot.contextMenu.rename", press));
        QQuickItem* field = app.ui().waitForItem("bot.renameAlert.field");
        QVERIFY(field);
        QVERIFY(field->hasActiveFocus());
        app.ui().key(Qt::Key_A, Qt::ControlModifier);
        app.ui().type("Scout Two");
        QVERIFY(act(app, "bot.renameAlert.confirm", press));
        QVERIFY(WindowDriver::waitUntil([&] {
            const app::DemoBot* bot = sessionBot(app, id);
            return bot && bot->name == QStringLiteral("Scout Two");
        }));

        // Layouts both ways, and each inspector panel from the launcher.
        QVERIFY(act(app, "chrome.layoutSwitcher.ide", press));
        QCOMPARE(app.layout().property("mode").toString(), QStringLiteral("ide"));
        QVERIFY(act(app, "chrome.layoutSwitcher.chat", press));
        QCOMPARE(app.layout().property("mode").toString(), QStringLiteral("chat"));
        const QStringList kinds = {"files", "board", "plugins", "memory", "terminal"};
        for (const QString& kind : kinds) {
            QVERIFY(act(app, "panel.mode1.newInspectorTab", press));
            QVERIFY2(act(app, "inspector.launcher." + kind, press), qPrintable(kind));
            QVERIFY2(WindowDriver::waitUntil([&] {
                         for (const auto& tab : app.session().inspector()->inspectorTabs()) {
                             if (tab.id.contains(kind)) {
                                 return true;
                             }
                         }
                         return false;
                     }),
                     qPrintable(kind));
        }

        // Delete through the menu, confirmed with Return (the alert's
        // default button).
        QVERIFY(act(app, row, QAccessibleActionInterface::setFocusAction()));
        app.ui().key(Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(act(app, "bot.contextMenu.delete", press));
        QVERIFY(app.ui().waitForItem("bot.deleteConfirm.confirm"));
        app.ui().key(Qt::Key_Return);
        QVERIFY(WindowDriver::waitUntil([&] { return sessionBot(app, id) == nullptr; }));
    }

    // The Menu key and Shift+F10 open a bot's menu from each view that
    // carries it (a sidebar row, an all-bots row, an IDE pill), its first
    // item current; Escape closes a popover that holds no field (the group
    // members popover).
    void menuKeysOpenRowMenusAndEscapeClosesPopovers_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("key");
        QTest::newRow("sidebar row, Menu") << "chat"
                                           << "sidebar.bot." << int(Qt::Key_Menu);
        QTest::newRow("sidebar row, Shift+F10") << "chat"
                                                << "sidebar.bot." << int(Qt::Key_F10);
        QTest::newRow("IDE pill, Menu") << "ide"
                                        << "panel.mode2.activeBot." << int(Qt::Key_Menu);
        QTest::newRow("all-bots row, Shift+F10") << "ide"
                                                 << "allBots.row." << int(Qt::Key_F10);
    }
    void menuKeysOpenRowMenusAndEscapeClosesPopovers() {
        QFETCH(QString, mode);
        QFETCH(QString, host);
        QFETCH(int, key);
        AppHarness app(qexBase({{"MIREL_FORCE_MODE", mode.toStdString()}}));
        QVERIFY2(app.start(), qPrintable(app.failure()));
        const QString ada = makeBot(app, "Ada");
        const QString bob = makeBot(app, "Bob");
        app.session().selectBot(ada);
        app.ui().settle();
        if (host.startsWith("allBots")) {
            QVERIFY(act(app, "panel.mode2.allBots", press));
        }
        QVERIFY(act(app, host + bob, QAccessibleActionInterface::setFocusAction()));
        QCOMPARE(app.window()->activeFocusItem(), app.ui().find(host + bob));
        const QString shot =
            "accessibility-focus-" + QString(QTest::currentDataTag()).section(',', 0, 0).replace(' ', '-');
        app.ui().screenshot(shot + "-light");
        MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::ForceDark);
        app.ui().settle();
        app.ui().screenshot(shot + "-dark");
        MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::ForceLight);
        app.ui().settle();
        app.ui().key(key, key == Qt::Key_F10 ? Qt::ShiftModifier : Qt::NoModifier);
        QQuickItem* rename = app.ui().waitForItem("bot.contextMenu.rename");
        QVERIFY(rename);
        QVERIFY(rename->property("highlighted").toBool());
        app.ui().key(Qt::Key_Return);
        QVERIFY(app.ui().waitForItem("bot.renameAlert.field"));
        QCOMPARE(app.ui().find("bot.renameAlert.field")->property("text").toString(), QStringLiteral("Bob"));
        app.ui().key(Qt::Key_Escape);
        QVERIFY(WindowDriver::waitUntil([&] { return !app.ui().find("bot.renameAlert.field"); }));
        QCOMPARE(sessionBot(app, bob)->name, QStringLiteral("Bob"));
        // Return on the focused row (Space on the pill) opens its chat.
        QVERIFY(act(app, host + bob, QAccessibleActionInterface::setFocusAction()));
        app.ui().key(host.startsWith("panel.mode2") ? Qt::Key_Space : Qt::Key_Return);
        QVERIFY(WindowDriver::waitUntil([&] { return app.session().roster()->currentBotID() == bob; }));

        if (mode == QLatin1String("chat") && key == Qt::Key_Menu) {
            // A section header takes the focus in the list's order too.
            app.session().roster()->edits()->moveBotToTag(bob, "Research");
            app.session().roster()->waitForRosterWork();
            app.layout().sidebar()->setSidebarGroupText("tag");
            app.settle();
            QQuickItem* header = app.ui().waitForItem("sidebar.section.Research");
            QVERIFY(header);
            QVERIFY(app.ui().accessibleAction(header, QAccessibleActionInterface::setFocusAction()));
            QVERIFY(header->hasActiveFocus());
            app.ui().screenshot("accessibility-focus-header-light");
            MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::ForceDark);
            app.ui().settle();
            app.ui().screenshot("accessibility-focus-header-dark");
            MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::FollowSystem);

            const QString team = makeBot(app, "Team", true, {ada, bob});
            app.session().selectBot(team);
            app.ui().settle();
            QVERIFY(act(app, "chat.groupStrip.members", press));
            QVERIFY(app.ui().waitForItem("group.members.popover"));
            app.ui().key(Qt::Key_Escape);
            QVERIFY(WindowDriver::waitUntil([&] { return !app.ui().find("group.members.popover"); }));
        }
    }

    // Controls that only a click reached before: Tab comes to each (Ctrl+Tab
    // out of the composer, where Tab types a tab) and Space does what a
    // click does.
    void tabAndSpacePressWhatAClickPresses_data() {
        QTest::addColumn<QString>("opens");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("shows");
        QTest::newRow("new bot's icon button") << ""
                                               << "sidebar.newBot"
                                               << "bot.editor.modal";
        QTest::newRow("greeting's prompt") << ""
                                           << "emptyState.prompt.0"
                                           << "";
        QTest::newRow("composer's model chip") << ""
                                               << "chat.composer.model"
                                               << "chat.composer.model.menu";
        QTest::newRow("editor's kind") << "sidebar.newBot"
                                       << "bot.editor.kind.group"
                                       << "bot.editor.members";
        QTest::newRow("editor's cancel") << "sidebar.newBot"
                                         << "bot.editor.cancel"
                                         << "";
        QTest::newRow("stop, while a reply streams") << "streaming"
                                                     << "chat.composer.stop"
                                                     << "";
    }
    void tabAndSpacePressWhatAClickPresses() {
        QFETCH(QString, opens);
        QFETCH(QString, target);
        QFETCH(QString, shows);
        const bool streams = opens == "streaming";
        AppHarness app(streams ? AppHarness::Options() : AppHarness::offline());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.ui().settle();
        if (streams) {
            app.model().enqueue(ModelScript().delta("Hel").stall());
            app.send("hi");
            QVERIFY(app.ui().waitForItem(target));
        } else if (!opens.isEmpty()) {
            QVERIFY(act(app, opens, press));
            QVERIFY(app.ui().waitForItem("bot.editor.name"));
        }
        QQuickItem* focused = nullptr;
        for (int i = 0; i < 60 && !(focused && focused->objectName() == target); ++i) {
            const bool inComposer = focused && focused->objectName() == "chat.composer.input.field";
            app.ui().key(Qt::Key_Tab, inComposer ? Qt::ControlModifier : Qt::NoModifier);
            focused = app.window()->activeFocusItem();
        }
        QVERIFY2(focused && focused->objectName() == target, qPrintable(target));
        QVERIFY(focused->property("visualFocus").toBool());
        app.ui().screenshot("tab-reaches-" + target);
        app.ui().key(Qt::Key_Space);
        if (target == "emptyState.prompt.0") {
            QCOMPARE(app.session().composer()->draft(), accessibleName(app, target));
        } else if (streams) {
            QVERIFY(app.waitForReply(ChatMessageStatus::stopped));
        } else if (target == "bot.editor.cancel") {
            QVERIFY(WindowDriver::waitUntil([&] { return app.ui().find("bot.editor.modal") == nullptr; }));
        } else {
            // An item, or a menu (a popup, found among the window's objects).
            QVERIFY2(WindowDriver::waitUntil([&] {
                         auto* menu = app.window()->findChild<QObject*>(shows);
                         return app.ui().find(shows) || (menu && menu->property("visible").toBool());
                     }),
                     qPrintable(shows));
        }
    }

    // A sheet or popover closed by Escape hands the keyboard back to the
    // field that had it, so the user types on where they were.
    void escapeHandsTheKeyboardBack_data() {
        QTest::addColumn<QString>("opens");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("shown");
        QTest::newRow("settings, Ctrl+,") << "" << int(Qt::Key_Comma) << "settings.modal";
        QTest::newRow("quick search, Ctrl+K") << "" << int(Qt::Key_K) << "quicksearch.field";
        QTest::newRow("new bot") << "sidebar.newBot" << 0 << "bot.editor.modal";
        QTest::newRow("inspector launcher") << "panel.mode1.newInspectorTab" << 0 << "inspector.launcher";
        QTest::newRow("new tag") << "sidebar.newTag" << 0 << "sidebar.newTagAlert";
    }
    void escapeHandsTheKeyboardBack() {
        QFETCH(QString, opens);
        QFETCH(int, key);
        QFETCH(QString, shown);
        AppHarness app(AppHarness::offline());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.ui().settle();
        QQuickItem* field = app.ui().waitForItem("chat.composer.input.field");
        QVERIFY(field);
        field->forceActiveFocus();
        QVERIFY(field->hasActiveFocus());
        if (opens.isEmpty()) {
            app.ui().key(key, Qt::ControlModifier);
        } else {
            QVERIFY(act(app, opens, press));
        }
        QVERIFY(app.ui().waitForItem(shown));
        QVERIFY(!field->hasActiveFocus());
        app.ui().key(Qt::Key_Escape);
        QVERIFY(WindowDriver::waitUntil([&] { return app.ui().find(shown) == nullptr; }));
        app.ui().settle();
        QCOMPARE(app.window()->activeFocusItem(), field);
        app.ui().type("x");
        QCOMPARE(app.session().composer()->draft(), QStringLiteral("x"));
    }

    // The keyboard alone gets into every text field and out again: Tab
    // from the window's start reaches the composer and the sidebar's
    // search; from each field the key below moves the focus on and types
    // nothing (the composer keeps Tab for a tab character and leaves on
    // Ctrl+Tab).
    void tabReachesTheFieldsAndLeavesThem_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("next");
        QTest::newRow("composer, Ctrl+Tab") << "chat.composer.input.field" << int(Qt::ControlModifier) << "";
        QTest::newRow("new bot's name") << "bot.editor.name" << int(Qt::NoModifier) << "bot.editor.tagEntry";
        QTest::newRow("memory title") << "memory.draftTitle" << int(Qt::NoModifier) << "";
        QTest::newRow("memory body") << "memory.draftBody" << int(Qt::NoModifier) << "";
    }
    void tabReachesTheFieldsAndLeavesThem() {
        QFETCH(QString, field);
        QFETCH(int, modifiers);
        QFETCH(QString, next);
        AppHarness app(AppHarness::offline());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.ui().settle();

        QSet<QString> reached;
        for (int i = 0; i < 60; ++i) {
            // Tab types into the composer, Ctrl+Tab goes on from there.
            QQuickItem* before = app.window()->activeFocusItem();
            const bool inComposer = before && before->objectName() == "chat.composer.input.field";
            app.ui().key(Qt::Key_Tab, inComposer ? Qt::ControlModifier : Qt::NoModifier);
            // The field's name, or its control's for a field inside one.
            QQuickItem* focused = app.window()->activeFocusItem();
            while (focused && focused->objectName().isEmpty()) {
                focused = focused->parentItem();
            }
            if (focused) {
                reached.insert(focused->objectName());
            }
        }
        QVERIFY(reached.contains("chat.composer.input.field"));
        QVERIFY(reached.contains("sidebar.search"));

        if (field.startsWith("bot.editor.")) {
            QVERIFY(act(app, "sidebar.newBot", press));
        } else if (field.startsWith("memory.")) {
            app.session().tabs()->openInspectorTool("memory");
        }
        QQuickItem* item = app.ui().waitForItem(field);
        QVERIFY(item);
        item->forceActiveFocus();
        QQuickItem* edit = app.window()->activeFocusItem();
        QVERIFY(edit);
        app.ui().type("ab");
        app.ui().key(Qt::Key_Tab, Qt::KeyboardModifiers(modifiers));
        QQuickItem* now = app.window()->activeFocusItem();
        QVERIFY(now);
        QVERIFY2(now != edit, qPrintable(field));
        if (!next.isEmpty()) {
            QCOMPARE(now->objectName(), next);
        }
        QCOMPARE(edit->property("text").toString(), QStringLiteral("ab"));
    }

    // What a screen reader reads: the bio editors by their labels, the
    // picker's choices by their titles, a failed message's error beside
    // its retry button.
    void aScreenReaderReadsWordsAndErrors() {
        AppHarness app(AppHarness::offline());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.ui().settle();

        QVERIFY(openSettingsTab(app, "general"));
        QVERIFY(act(app, "settings.general.approvalPolicy", press));
        QQuickItem* picker = app.ui().find("settings.general.approvalPolicy");
        const QVariantList options = picker->property("options").toList();
        QVERIFY(options.size() >= 2);
        QList<QAccessibleInterface*> tree;
        walk(QAccessible::queryAccessibleInterface(app.window()), tree);
        QStringList choiceNames;
        for (QAccessibleInterface* iface : tree) {
            if (iface->role() == QAccessible::ListItem && !iface->state().invisible) {
                choiceNames << iface->text(QAccessible::Name);
            }
        }
        for (const QVariant& option : options) {
            const QString title = option.toMap().value("title").toString();
            QVERIFY2(choiceNames.contains(title), qPrintable(title + " among " + choiceNames.join(", ")));
        }
        app.ui().key(Qt::Key_Escape);
        app.layout().setShowsSettings(false);
        app.ui().settle();

        // Every control of every settings tab reads what it is for; a key
        // field, whose name a password edit keeps to itself, by its
        // description.
        const QStringList settingsTabs = {"general", "appearance", "models", "plugins", "presets", "mobile"};
        for (const QString& tab : settingsTabs) {
            QVERIFY(openSettingsTab(app, tab));
            QList<QAccessibleInterface*> controls;
            walk(QAccessible::queryAccessibleInterface(app.window()), controls);
            for (QAccessibleInterface* control : controls) {
                auto* item = qobject_cast<QQuickItem*>(control->object());
                const QAccessible::Role role = control->role();
                if (!item || !item->isVisible() || control->state().invisible ||
                    (role != QAccessible::Button && role != QAccessible::CheckBox &&
                     role != QAccessible::EditableText && role != QAccessible::ComboBox)) {
                    continue;
                }
                const QString read =
                    control->text(QAccessible::Name) + control->text(QAccessible::Description);
                QVERIFY2(!read.trimmed().isEmpty(), qPrintable(tab + ": " + item->objectName()));
            }
        }
        QVERIFY(openSettingsTab(app, "models"));
        QQuickItem* keyField = inTree(app.window(), "settings.models.keyField");
        QVERIFY(keyField);
        QVERIFY(QAccessible::queryAccessibleInterface(keyField)->state().passwordEdit);
        app.layout().setShowsSettings(false);
        app.ui().settle();

        app.session().tabs()->openUserProfile(static_cast<QObject*>(&app.layout()));
        app.ui().settle();
        QCOMPARE(accessibleName(app, "profile.user.bio"), QStringLiteral("自我介绍"));

        // A notice reaches the screen reader as it changes: a status line
        // whose accessible name follows its text (each change is what Qt
        // reports to AT-SPI as a name change; no announcement exists in
        // this Qt).
        QVERIFY(openSettingsTab(app, "presets"));
        app.ui().waitForItem("settings.presets.pane");
        auto* notice = app.window()->findChild<QQuickItem*>("settings.presets.notice");
        QVERIFY(notice);
        QObject* attached = nullptr;
        for (QObject* child : notice->children()) {
            if (QByteArray(child->metaObject()->className()) == "QQuickAccessibleAttached") {
                attached = child;
            }
        }
        QVERIFY(attached);
        QSignalSpy nameChanges(attached, SIGNAL(nameChanged()));
        QVERIFY(act(app, "settings.presets.create", press));
        QVERIFY(WindowDriver::waitUntil([&] { return nameChanges.count() > 0; }));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(notice);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("已新建预设"));
    }

    // A reply is read out once it has come in (its text as the entry's
    // description); a failed message's error is in the tree beside its
    // retry button, as an alert.
    void aReplyReadsItsTextAndAFailureItsError() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.model().enqueue(ModelScript::text({"All ", "good"}));
        app.send(QStringLiteral("hi"));
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        app.ui().settle();
        const QString reply = "chat.message." + app.lastReply()->id;
        QVERIFY(WindowDriver::waitUntil([&] { return inTree(app.window(), reply) != nullptr; }));
        QCOMPARE(QAccessible::queryAccessibleInterface(inTree(app.window(), reply))
                     ->text(QAccessible::Description),
                 QStringLiteral("All good"));

        app.model().enqueue(ModelScript::error(503));
        app.send(QStringLiteral("hello"));
        QVERIFY(WindowDriver::waitUntil(
            [&] { return app.ui().find("chat.failedRow") || app.ui().find("chat.assistantFailedRow"); },
            std::chrono::seconds(20)));
        app.ui().settle();
        const QString row = app.ui().find("chat.failedRow") ? "chat.failedRow" : "chat.assistantFailedRow";
        const QString shown = row == "chat.failedRow"
                                  ? itemProperty(app, "chat.failedText", "text").toString()
                                  : design::L10n::Chat::failed();
        QCOMPARE(accessibleName(app, row), shown);
        QCOMPARE(QAccessible::queryAccessibleInterface(inTree(app.window(), row))->role(),
                 QAccessible::AlertMessage);

        // Its retry button, made only for a failed message, is pressed
        // through the accessible tree and sends the turn again.
        if (row == "chat.assistantFailedRow") {
            const size_t requests = app.model().requests().size();
            app.model().enqueue(ModelScript::text({"Back ", "again"}));
            QVERIFY(act(app, "chat.assistantRetry", press));
            QVERIFY(WindowDriver::waitUntil([&] {
                const auto* last = app.lastReply();
                return last && last->status == ChatMessageStatus::done && last->text == QStringLiteral("Back again");
            }));
            QCOMPARE(app.model().requests().size(), requests + 1);
        }
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
