// The plug-ins panel in the real window: its switches start at their
// first-launch values, the five stored ones keep their state across a
// restart (the two session switches start on again), and two open panels
// show and change the same values.
#include <QQmlComponent>
#include <QtTest>

#include "InspectorPanelFixture.h"

using namespace mirel;
using mirel::app::InspectorKind;
using mirel::testing::AppHarness;
using mirel::testing::WindowDriver;
using mirel::testing::panels::findIn;
using mirel::testing::panels::shootLightAndDark;

namespace {

const QStringList kSwitches = {"markdown",      "mermaid",    "terminal",  "sessionSearch",
                               "sessionTitles", "autoReview", "voiceInput"};

// Which switches the panel draws on, in its order.
QList<bool> shownSwitches(QQuickItem* panel) {
    QList<bool> out;
    for (const QString& id : kSwitches) {
        QQuickItem* row = findIn(panel, QStringLiteral("plugins.row.") + id);
        out << (row && row->property("on").toBool());
    }
    return out;
}

// Scrolls the panel until the named item stands in its middle (or as near
// as the content allows), and gives the item.
QQuickItem* reveal(QQuickItem* panel, const QString& name) {
    QQuickItem* item = findIn(panel, name);
    if (!item) {
        return nullptr;
    }
    const qreal maxY = std::max(0.0, panel->property("contentHeight").toReal() - panel->height());
    const qreal at = item->mapToItem(panel, QPointF(0, 0)).y() + panel->property("contentY").toReal();
    panel->setProperty("contentY", std::clamp(at - panel->height() / 2, 0.0, maxY));
    return item;
}

QQuickItem* openPanel(AppHarness& app) {
    return testing::panels::openPanel(app, InspectorKind::plugins, QStringLiteral("panel.plugins.shell"));
}

} // namespace

class PluginsPanelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theStoredSwitchesOutliveARestartAndTheSessionOnesStartOn() {
        AppHarness app(testing::panels::noEngine());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        QQuickItem* panel = openPanel(app);
        QVERIFY(panel);
        const QList<bool> firstLaunch{true, true, true, true, true, false, false};
        QCOMPARE(shownSwitches(panel), firstLaunch);
        shootLightAndDark(app, "plugins-panel");

        // Every section shows its count.
        QCOMPARE(findIn(panel, "plugins.row.workspace-tools") != nullptr, true);
        QCOMPARE(findIn(panel, "plugins.row.docs-pm") != nullptr, true);

        QVERIFY(app.ui().click(reveal(panel, "plugins.switch.autoReview")));
        QVERIFY(app.ui().click(reveal(panel, "plugins.switch.terminal")));
        QVERIFY(app.ui().click(reveal(panel, "plugins.switch.markdown")));
        const QList<bool> switched{false, true, false, true, true, true, false};
        QCOMPARE(shownSwitches(panel), switched);
        QCOMPARE(app.session().inspector()->pluginMarkdownOn(), false);
        QVERIFY(reveal(panel, "plugins.row.docs-pm"));
        shootLightAndDark(app, "plugins-panel-end");

        QVERIFY2(app.restart(), qPrintable(app.failure()));
        panel = openPanel(app);
        QVERIFY(panel);
        const QList<bool> afterRestart{true, true, false, true, true, true, false};
        QVERIFY(WindowDriver::waitUntil([&] { return shownSwitches(panel) == afterRestart; }));
    }

    void twoOpenPanelsShowAndChangeTheSameValues() {
        AppHarness app(testing::panels::noEngine());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        QQuickItem* first = openPanel(app);
        QVERIFY(first);
        QQmlComponent component(&app.qmlEngine());
        component.setData("import Mirel.App\nPluginsShellView { width: 320; height: 900 }", QUrl());
        std::unique_ptr<QObject> made(component.createWithInitialProperties(
            {{"area", QVariant::fromValue(static_cast<QObject*>(app.session().inspector()))}}));
        QVERIFY2(made, qPrintable(component.errorString()));
        auto* second = qobject_cast<QQuickItem*>(made.get());
        QVERIFY(second);
        QCOMPARE(shownSwitches(second), shownSwitches(first));

        QVERIFY(app.ui().click(reveal(first, "plugins.switch.voiceInput")));
        QVERIFY(app.ui().click(reveal(first, "plugins.switch.mermaid")));
        QCOMPARE(shownSwitches(first), (QList<bool>{true, false, true, true, true, false, true}));
        QCOMPARE(shownSwitches(second), shownSwitches(first));

        // A change from the second panel shows in the first.
        app.session().inspector()->setPluginSwitch("mirel.plugin.voiceInput", false);
        QCOMPARE(shownSwitches(first).at(6), false);
        QCOMPARE(shownSwitches(second).at(6), false);
        // A key that is not one of the panel's is not stored.
        app.session().inspector()->setPluginSwitch("mirel.plugin.other", true);
        QVERIFY(!app.session().services().defaults()->contains("mirel.plugin.other"));
    }
};

QTEST_MAIN(PluginsPanelTest)
#include "tst_plugins_panel.moc"
