// How the real window looks and answers the keyboard: popovers that hide
// what lies behind them, glyphs that stand out from their fills, the key
// hints and the keys they name, the accessibility tree, the themed dialogs
// and the small matters of the quick-search box, the splitters and the
// new-bot sheet.
#include <QAccessible>
#include <QGlyphRun>
#include <QQmlComponent>
#include <QQmlContext>
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>

#include "AppHarness.h"
#include "L10n.h"
#include "MirelTokens.h"
#include "ScriptedModelServer.h"
#include "Values/DemoBot.h"
#include "Views/CommandKeys.h"
#include "Views/PaneLayout.h"
#include "Views/SidebarLayout.h"

using mirel::EngineKind;
using mirel::app::CommandKeys;
using mirel::design::MirelAppearance;
using mirel::design::MirelTokens;
using mirel::design::MirelTokensQml;
using mirel::testing::AppHarness;
using mirel::testing::ModelScript;
using mirel::testing::WindowDriver;

namespace {

// The item's rectangle in the frame's pixels.
QRect pixelsOf(const QQuickItem* item, const QImage& frame, qreal inset = 0) {
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
                             .adjusted(inset, inset, -inset, -inset);
    const qreal ratio = frame.devicePixelRatio();
    return QRect(QPointF(scene.topLeft() * ratio).toPoint(), QPointF(scene.bottomRight() * ratio).toPoint());
}

double luminance(QColor c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(QColor a, QColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How many pixels of each colour the item's rectangle, `inset` points in
// from its edges, holds.
QHash<QRgb, int> colourCounts(const QQuickItem* item, const QImage& frame, qreal inset) {
    const QRect area = pixelsOf(item, frame, inset) & frame.rect();
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[frame.pixel(x, y) | 0xFF000000u];
        }
    }
    return counts;
}

QRgb mostFrequent(const QHash<QRgb, int>& counts) {
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best;
}

// A control's fill is the colour most of the pixels inside it have; its
// glyph is the pixel that stands out most from that fill. The inner part
// only, so that a round control's corners (the card behind it) do not count.
double glyphContrast(QQuickItem* control, const QImage& frame) {
    const QHash<QRgb, int> counts =
        colourCounts(control, frame, std::min(control->width(), control->height()) * 0.2);
    const QColor fill(mostFrequent(counts));
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        best = std::max(best, contrast(fill, QColor(it.key())));
    }
    return best;
}

// A plain rectangle of `color` right under `popover` (same parent, one step
// lower), reaching 40 points past each of its edges.
QQuickItem* backdropUnder(AppHarness& h, QQuickItem* popover) {
    QQmlComponent component(&h.qmlEngine());
    component.setData("import QtQuick\nRectangle {}", QUrl());
    auto* backdrop = qobject_cast<QQuickItem*>(component.create(h.qmlEngine().rootContext()));
    if (!backdrop) {
        return nullptr;
    }
    backdrop->setParent(popover->parentItem());
    backdrop->setParentItem(popover->parentItem());
    backdrop->setZ(popover->z() - 0.5);
    backdrop->setPosition(popover->position() - QPointF(40, 40));
    backdrop->setSize(popover->size() + QSizeF(80, 80));
    return backdrop;
}

// The item of the open popup that holds `row` (the popup's own item, a child
// of the window's overlay), or nullptr.
QQuickItem* popupItemOf(QQuickItem* row) {
    for (QQuickItem* item = row; item && item->parentItem(); item = item->parentItem()) {
        if (qstrcmp(item->parentItem()->metaObject()->className(), "QQuickOverlay") == 0) {
            return item;
        }
    }
    return nullptr;
}

// Every item of the window and of its open popups, in tree order.
void collectItems(QQuickItem* item, QList<QQuickItem*>& out) {
    out.append(item);
    for (QQuickItem* child : item->childItems()) {
        collectItems(child, out);
    }
}

// The key sequences a text names ("Ctrl+K", "Ctrl+Shift+B", "Ctrl+\\").
QStringList keysNamedIn(const QString& text) {
    static const QRegularExpression keys(QStringLiteral(R"((?:Ctrl|Alt|Shift|Meta)(?:\+[^\s)·]+)+)"));
    QStringList found;
    for (auto it = keys.globalMatch(text); it.hasNext();) {
        found.append(it.next().captured(0));
    }
    return found;
}

// The accessibility tree as Qt hands it to AT-SPI, from `iface` down.
void walkAccessible(QAccessibleInterface* iface, QList<QAccessibleInterface*>& out, int depth = 0) {
    if (!iface || !iface->isValid() || depth > 256) {
        return;
    }
    out.append(iface);
    for (int i = 0; i < iface->childCount(); ++i) {
        walkAccessible(iface->child(i), out, depth + 1);
    }
}

// The names of the tree's entries; fails the test on any entry whose item
// is not visible.
QStringList accessibleNames(QQuickWindow* window, bool& allVisible) {
    QList<QAccessibleInterface*> tree;
    walkAccessible(QAccessible::queryAccessibleInterface(window), tree);
    QStringList names;
    allVisible = true;
    for (QAccessibleInterface* iface : tree) {
        auto* item = qobject_cast<QQuickItem*>(iface->object());
        if (item && !item->isVisible()) {
            qWarning("hidden in the tree: %s \"%s\"", qPrintable(item->objectName()),
                     qPrintable(iface->text(QAccessible::Name)));
            allVisible = false;
        }
        names.append(iface->text(QAccessible::Name));
    }
    return names;
}

// The colour most pixels of the item's rectangle have.
QColor dominantColour(QQuickItem* item, const QImage& frame) {
    return QColor(mostFrequent(colourCounts(item, frame, 2)));
}

// The first item under `root` whose `text` is `text`.
QQuickItem* itemWithText(QQuickItem* root, const QString& text) {
    QList<QQuickItem*> items;
    collectItems(root, items);
    for (QQuickItem* item : items) {
        if (item->isVisible() && item->property("text").toString() == text) {
            return item;
        }
    }
    return nullptr;
}

} // namespace

class WindowLookTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::FollowSystem); }

    // Each popover's rows are drawn on an opaque fill: their pixels are the
    // same over a red and over a blue backdrop, in both appearances. The
    // floating popovers are filled with the popover material's colour.
    void popoverRowsDoNotChangeWithWhatIsBehind_data() {
        QTest::addColumn<QString>("popover");
        QTest::addColumn<QString>("row");
        for (const char* appearance : {"light", "dark"}) {
            QTest::addRow("all bots %s", appearance) << "allBots"
                                                     << "allBots.row.b-default";
            QTest::addRow("launcher %s", appearance) << "launcher"
                                                     << "inspector.launcher.files";
            QTest::addRow("composer menu %s", appearance) << "attach"
                                                          << "chat.composer.attach.images";
            QTest::addRow("completion %s", appearance) << "completion"
                                                       << "chat.composer.autocomplete.row.clear";
            QTest::addRow("bot colour %s", appearance) << "colour"
                                                       << "bot.colorPopover.swatch.#22C98A";
        }
    }
    void popoverRowsDoNotChangeWithWhatIsBehind() {
        QFETCH(QString, popover);
        QFETCH(QString, row);
        const bool dark = QString::fromLatin1(QTest::currentDataTag()).endsWith("dark");
        std::map<std::string, std::optional<std::string>> env = {
            {"MIREL_APPEARANCE", dark ? "dark" : "light"}};
        if (popover == "allBots") {
            env["MIREL_FORCE_MODE"] = "ide";
        }
        AppHarness h(AppHarness::offline(env));
        QVERIFY(h.start());
        QQuickItem* surface = nullptr;
        if (popover == "allBots") {
            h.ui().key(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
        } else if (popover == "launcher") {
            h.session().inspector()->setShowsLauncher(true);
        } else if (popover == "attach") {
            QVERIFY(h.ui().click("chat.composer.attach"));
        } else if (popover == "colour") {
            QVERIFY(h.ui().click(h.ui().waitForItem("sidebar.bot.b-default"), Qt::RightButton));
            QVERIFY(h.ui().click(h.ui().waitForItem("bot.contextMenu.color")));
        } else {
            QVERIFY(h.ui().typeInto("chat.composer.input.field", "/"));
        }
        QQuickItem* rowItem = h.ui().waitForItem(row);
        QVERIFY(rowItem);
        surface = popover == "completion" ? h.ui().find("chat.composer.autocomplete") : popupItemOf(rowItem);
        QVERIFY(surface);
        h.ui().settle();
        QQuickItem* backdrop = backdropUnder(h, surface);
        QVERIFY(backdrop);
        std::vector<QImage> frames;
        for (const char* colour : {"#FF0000", "#0000FF"}) {
            backdrop->setProperty("color", QColor(colour));
            h.ui().settle();
            const QImage frame = h.ui().grab();
            frames.push_back(frame.copy(pixelsOf(rowItem, frame)));
        }
        // The backdrop is really there: it shows just above the popover.
        const QImage frame = h.ui().grab();
        const QPointF above =
            surface->mapToScene(QPointF(surface->width() / 2, -20)) * frame.devicePixelRatio();
        QCOMPARE(QColor(frame.pixel(above.toPoint())), QColor("#0000FF"));
        QVERIFY(!frames[0].isNull());
        QCOMPARE(frames[0], frames[1]);
        if (popover != "attach") {
            QColor glass = MirelTokens::Colors::bgGlassFloating().resolve(dark ? MirelAppearance::dark
                                                                               : MirelAppearance::light);
            glass.setAlphaF(1);
            QCOMPARE(dominantColour(surface, frame).name(), glass.name());
        }
        h.ui().screenshot(QStringLiteral("popover-%1-%2").arg(popover, dark ? "dark" : "light"));
        delete backdrop;
    }

    // Every icon or text on a filled control stands out from its fill by at
    // least 3:1 in both appearances: the send and stop buttons, the "+"
    // button, the model chip, the new-bot tile and both kinds of segmented
    // tabs, chosen and not.
    void glyphsOnFillsReachThreeToOne() {
        AppHarness::Options options;
        AppHarness h(options);
        QVERIFY(h.start());
        h.model().enqueue(ModelScript().delta("…").stall());
        QVERIFY(h.ui().typeInto("chat.composer.input.field", "hi"));
        const QStringList controls = {"chat.composer.send",         "chat.composer.attach",
                                      "chat.composer.model",        "sidebar.newBot",
                                      "chrome.layoutSwitcher.chat", "chrome.layoutSwitcher.ide",
                                      "sidebar.groupSwitcher.tag",  "sidebar.groupSwitcher.workspace"};
        for (const auto appearance : {MirelTokensQml::ForceLight, MirelTokensQml::ForceDark}) {
            MirelTokensQml::shared()->setAppearanceOverride(appearance);
            h.ui().settle();
            const QImage frame = h.ui().grab();
            for (const QString& name : controls) {
                QQuickItem* control = h.ui().find(name);
                QVERIFY2(control, qPrintable(name));
                const double ratio = glyphContrast(control, frame);
                QVERIFY2(ratio >= 3,
                         qPrintable(QStringLiteral("%1 in %2: %3:1").arg(name).arg(appearance).arg(ratio)));
            }
        }
        // The key badges of the preview's empty state, on the accent and on
        // the surface.
        h.layout().toggleMode();
        h.ui().settle();
        QCOMPARE(h.ui().all("emptyState.shortcut").size(), 2);
        for (const auto appearance : {MirelTokensQml::ForceLight, MirelTokensQml::ForceDark}) {
            MirelTokensQml::shared()->setAppearanceOverride(appearance);
            h.ui().settle();
            const QImage frame = h.ui().grab();
            for (QQuickItem* badge : h.ui().all("emptyState.shortcut")) {
                const double ratio = glyphContrast(badge, frame);
                QVERIFY2(ratio >= 3,
                         qPrintable(QStringLiteral("key badge in %1: %2:1").arg(appearance).arg(ratio)));
            }
        }
        h.layout().toggleMode();
        h.ui().settle();
        QVERIFY(h.ui().typeInto("chat.composer.input.field", "hi"));
        h.ui().key(Qt::Key_Return);
        QQuickItem* stop = h.ui().waitForItem("chat.composer.stop");
        QVERIFY(stop);
        for (const auto appearance : {MirelTokensQml::ForceLight, MirelTokensQml::ForceDark}) {
            MirelTokensQml::shared()->setAppearanceOverride(appearance);
            h.ui().settle();
            const double ratio = glyphContrast(stop, h.ui().grab());
            QVERIFY2(ratio >= 3, qPrintable(QStringLiteral("stop in %1: %2:1").arg(appearance).arg(ratio)));
            h.ui().screenshot(QStringLiteral("composer-stop-%1")
                                  .arg(appearance == MirelTokensQml::ForceDark ? "dark" : "light"));
        }
        h.session().conversation()->stopStreaming();
    }

    // The command table: each hint names its key as this platform writes it,
    // no text shows a macOS key glyph, and every key runs its command in the
    // window (Ctrl+Q, the last, quits).
    void everyKeyInTheTableRunsItsCommand() {
        AppHarness h(AppHarness::offline());
        QVERIFY(h.start());
        QObject* layout = &h.layout();
        QObject* panes = h.layout().panes();
        struct Effect {
            QObject* object;
            const char* property;
        };
        const std::map<QString, Effect> effects = {
            {"toggleLeft", {panes, "leftCollapsed"}},
            {"toggleRight", {panes, "rightCollapsed"}},
            {"toggleMode", {layout, "mode"}},
            {"toggleTerminal", {h.session().terminal(), "terminalEpoch"}},
            {"allBots", {h.session().sidebar(), "showsAllBots"}},
            {"quickSearch", {h.session().files(), "showsQuickSearch"}},
            {"settings", {layout, "showsSettings"}},
            {"openFilesTool", {h.session().inspector(), "activeInspectorID"}},
            {"openMemoryTool", {h.session().inspector(), "activeInspectorID"}},
            {"openBoardTool", {h.session().inspector(), "activeInspectorID"}},
        };
        QSignalSpy quits(&h.qmlEngine(), &QQmlEngine::quit);
        QCOMPARE(CommandKeys::table().back().command, QStringLiteral("quit"));
        for (const auto& entry : CommandKeys::table()) {
            const QString keyText = CommandKeys::keyTextOf(entry.key);
            QCOMPARE(keyText, entry.key);
            QVERIFY2(entry.hint.endsWith(" (" + keyText + ")"), qPrintable(entry.hint));
            QVERIFY(!entry.title.isEmpty() && !entry.title.contains(keyText));
            const QKeyCombination combination = QKeySequence(entry.key)[0];
            if (entry.command == "quit") {
                QTest::keyClick(h.window(), combination.key(), combination.keyboardModifiers());
                QTRY_COMPARE(quits.count(), 1);
                continue;
            }
            QVERIFY2(effects.count(entry.command), qPrintable(entry.command));
            const Effect effect = effects.at(entry.command);
            if (entry.command.endsWith("Tool")) {
                // An empty inspector, so that the tool's panel is news.
                h.session().inspector()->setInspectorTabs({});
                h.session().inspector()->setActiveInspectorID(QString());
                h.ui().settle();
            }
            // The all-bots popover is the IDE layout's: its key acts there.
            const bool inIde = entry.command == "allBots";
            if (inIde) {
                h.layout().toggleMode();
                h.ui().settle();
            }
            const QVariant before = effect.object->property(effect.property);
            QTest::keyClick(h.window(), combination.key(), combination.keyboardModifiers());
            QVERIFY2(
                WindowDriver::waitUntil([&] { return effect.object->property(effect.property) != before; }),
                qPrintable(entry.command + " did nothing"));
            // Back as it was, so that no sheet holds the next key.
            if (entry.command == "toggleMode") {
                h.layout().toggleMode();
            } else if (entry.command != "toggleTerminal") {
                effect.object->setProperty(effect.property, before);
            }
            if (inIde) {
                h.layout().toggleMode();
            }
            h.ui().settle();
        }
    }

    // The keys every text of the window names are keys of the table, written
    // as Linux writes them; the preview's empty state, the inspector's
    // launcher and the settings show them too, and the window menu lists
    // each command beside its key.
    void everyShownKeyIsAKeyOfTheTable() {
        AppHarness h(AppHarness::offline({{"MIREL_FORCE_MODE", "ide"}}));
        QVERIFY(h.start());
        QStringList bound;
        for (const auto& entry : CommandKeys::table()) {
            bound.append(CommandKeys::keyTextOf(entry.key));
        }
        auto check = [&](QStringList& named) {
            QList<QQuickItem*> items;
            collectItems(h.window()->contentItem(), items);
            for (QQuickItem* item : items) {
                for (const char* property : {"text", "helpText", "shortcut"}) {
                    const QVariant value = item->property(property);
                    if (value.typeId() != QMetaType::QString) {
                        continue;
                    }
                    const QString text = value.toString();
                    for (const QChar glyph : QStringLiteral("⌘⌥⇧⌃")) {
                        QVERIFY2(!text.contains(glyph), qPrintable(text));
                    }
                    for (const QString& key : keysNamedIn(text)) {
                        QVERIFY2(bound.contains(key), qPrintable(key + " in \"" + text + "\""));
                        named.append(key);
                    }
                }
            }
        };
        QStringList named;
        check(named);
        // The preview's empty state names quick search's and the terminal's keys.
        QVERIFY(named.contains("Ctrl+K"));
        QVERIFY(named.contains("Ctrl+J"));
        // The chat layout's empty inspector shows the launcher, which names
        // its tools' keys.
        h.layout().toggleMode();
        h.session().inspector()->setInspectorTabs({});
        h.session().inspector()->setActiveInspectorID(QString());
        QVERIFY(h.ui().waitForItem("inspector.inlineLauncher.v2"));
        h.ui().settle();
        named.clear();
        check(named);
        for (const char* key : {"Ctrl+J", "Ctrl+1", "Ctrl+2", "Ctrl+3"}) {
            QVERIFY2(named.contains(key), key);
        }
        h.layout().toggleMode();
        h.ui().settle();

        h.layout().setShowsSettings(true);
        QVERIFY(h.ui().waitForItem("settings.appearance.pane"));
        h.ui().settle();
        QVERIFY(h.ui().click("settings.nav.general"));
        QQuickItem* overview = h.ui().waitForItem("settings.general.shortcuts");
        QVERIFY(overview);
        for (const QString& key : bound) {
            QVERIFY2(overview->property("text").toString().contains(key), qPrintable(key));
        }
        h.layout().setShowsSettings(false);
        h.ui().settle();

        QVERIFY(h.ui().click("chrome.dragArea", Qt::RightButton));
        QQuickItem* quit = h.ui().waitForItem("app.menu.quit");
        QVERIFY(quit);
        QCOMPARE(h.ui().find("app.menu.quit.key")->property("text").toString(), QStringLiteral("Ctrl+Q"));
        QCOMPARE(h.ui().find("app.menu.quickSearch.key")->property("text").toString(),
                 QStringLiteral("Ctrl+K"));
        named.clear();
        check(named);
        QVERIFY(named.contains("Ctrl+Q"));
        h.ui().screenshot("app-menu-light");
        MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::ForceDark);
        h.ui().settle();
        h.ui().screenshot("app-menu-dark");
        QSignalSpy quits(&h.qmlEngine(), &QQmlEngine::quit);
        QVERIFY(h.ui().click(quit));
        QTRY_COMPARE(quits.count(), 1);
    }

    // With accessibility on (as a screen reader turns it on), the tree holds
    // no item that is not visible: not the time sort's chips of another
    // grouping, not "回到底部" at the bottom, not the IDE's terminal toggle in
    // the chat layout; each comes into the tree when it shows.
    void hiddenItemsAreNotInTheAccessibilityTree() {
        QAccessible::setActive(true);
        auto off = qScopeGuard([] { QAccessible::setActive(false); });
        AppHarness h(AppHarness::offline());
        QVERIFY(h.start());
        h.ui().settle();
        bool allVisible = false;
        QStringList names = accessibleNames(h.window(), allVisible);
        QVERIFY(allVisible);
        QVERIFY(names.contains(QStringLiteral("折叠/展开左侧边栏 (Ctrl+\\)")));
        for (const QString& hidden :
             {QStringLiteral("按活跃"), QStringLiteral("按创建"), QStringLiteral("回到底部"),
              mirel::design::L10n::Chrome::toggleTerminal()}) {
            QVERIFY2(!names.contains(hidden), qPrintable(hidden));
        }

        h.layout().sidebar()->setSidebarGroupText(QStringLiteral("time"));
        h.layout().toggleMode();
        h.ui().settle();
        names = accessibleNames(h.window(), allVisible);
        QVERIFY(allVisible);
        QVERIFY(names.contains(mirel::design::L10n::Chrome::toggleTerminal()));
        h.layout().toggleMode();
        h.ui().settle();
        names = accessibleNames(h.window(), allVisible);
        QVERIFY(allVisible);
        QVERIFY(names.contains(QStringLiteral("按活跃")));
        QVERIFY(!names.contains(mirel::design::L10n::Chrome::toggleTerminal()));
    }

    // The folder dialog starts in the home folder, speaks the UI's language
    // (Qt's own "Cancel" too) and follows the appearance, as do the
    // tooltips of the window.
    void folderDialogAndTooltipsFollowLanguageAndAppearance() {
        for (const char* appearance : {"light", "dark"}) {
            const bool dark = QByteArray(appearance) == "dark";
            AppHarness h(AppHarness::offline({{"MIREL_APPEARANCE", appearance}}));
            QVERIFY(h.start());
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
            auto* dialog = h.window()->findChild<QObject*>(QStringLiteral("files.folderDialog"));
            QVERIFY(dialog);
            QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(h.homePath()));
            h.session().workspaces()->addWorkspaceFromPanel();
            QQuickItem* overlay = h.window()->contentItem();
            QVERIFY(WindowDriver::waitUntil(
                [&] { return itemWithText(overlay, QStringLiteral("取消")) != nullptr; }));
            h.ui().settle();
            QVERIFY(!itemWithText(overlay, QStringLiteral("Cancel")));
            QQuickItem* card = popupItemOf(itemWithText(overlay, QStringLiteral("取消")));
            QVERIFY(card);
            const QColor fill = dominantColour(card, h.ui().grab());
            QVERIFY2(dark ? luminance(fill) < 0.1 : luminance(fill) > 0.7, qPrintable(fill.name()));
            h.ui().screenshot(QStringLiteral("folder-dialog-%1").arg(appearance));
            QTest::keyClick(h.window(), Qt::Key_Escape);
            QVERIFY(WindowDriver::waitUntil([&] { return !itemWithText(overlay, QStringLiteral("取消")); }));

            // From elsewhere, so that the pointer really moves onto the button.
            QTest::mouseMove(h.window(), QPoint(400, 400));
            QVERIFY(h.ui().hover(h.ui().find("chrome.toggleLeft")));
            QQuickItem* tip = nullptr;
            QVERIFY(WindowDriver::waitUntil([&] {
                QQuickItem* text = itemWithText(overlay, QStringLiteral("折叠/展开左侧边栏 (Ctrl+\\)"));
                tip = text ? popupItemOf(text) : nullptr;
                return tip != nullptr;
            }));
            h.ui().settle();
            const QColor tipFill = dominantColour(tip, h.ui().grab());
            QVERIFY2(dark ? luminance(tipFill) < 0.1 : luminance(tipFill) > 0.7, qPrintable(tipFill.name()));
            h.ui().screenshot(QStringLiteral("tooltip-%1").arg(appearance));
        }
    }

    // The quick-search box keeps its place while its results change: the
    // field stays put from many rows to one and to none.
    void quickSearchBoxKeepsItsPlace() {
        using mirel::app::DemoBot;
        using mirel::app::MirelBotStatus;
        AppHarness h(AppHarness::offline());
        QVERIFY(h.start());
        std::vector<DemoBot> bots;
        for (const char* name : {"Ada", "Linus", "Grace", "Ken", "Barbara", "Edsger"}) {
            bots.emplace_back(QStringLiteral("b-") + name, name, false, MirelBotStatus::idle, "",
                              std::vector<QString>{}, "", DemoBot::defaultColorHex);
        }
        h.session().roster()->setBots(bots);
        h.ui().settle();
        h.ui().key(Qt::Key_K, Qt::ControlModifier);
        QQuickItem* field = h.ui().waitForItem("quicksearch.field");
        QVERIFY(field);
        h.ui().settle();
        const QPointF at = field->mapToScene(QPointF(0, 0));
        QVERIFY(h.ui().all("quicksearch.row.b-Ada").size() == 1);
        h.ui().screenshot("quick-search-many-light");
        for (const QString& query : {QStringLiteral("Ada"), QStringLiteral("zzzz"), QString()}) {
            field->setProperty("text", query);
            QMetaObject::invokeMethod(field, "textEdited");
            h.ui().settle();
            QCOMPARE(field->mapToScene(QPointF(0, 0)), at);
        }
        QVERIFY(h.ui().find("quicksearch.row.b-Ada"));
        MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::ForceDark);
        h.ui().settle();
        h.ui().screenshot("quick-search-many-dark");
    }

    // Each splitter takes the pointer on a strip 6 points wide centred on its
    // line (2.5 points into either pane), while the line it draws stays 1
    // point wide; a press just beyond the strip is the pane's own.
    void splittersTakeThePointerOnTheirSixPointStrip_data() {
        QTest::addColumn<QString>("splitter");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("pane");
        QTest::addColumn<bool>("takes");
        QTest::newRow("left, left of the line") << "split.left" << -2 << "panel.mode1.left" << true;
        QTest::newRow("left, right of the line") << "split.left" << 3 << "panel.mode1.left" << true;
        QTest::newRow("left, beyond the strip") << "split.left" << 4 << "panel.mode1.left" << false;
        QTest::newRow("right, left of the line") << "split.right" << -2 << "panel.mode1.right" << true;
        QTest::newRow("right, right of the line") << "split.right" << 3 << "panel.mode1.right" << true;
        QTest::newRow("right, beyond the strip") << "split.right" << -3 << "panel.mode1.right" << false;
    }
    void splittersTakeThePointerOnTheirSixPointStrip() {
        QFETCH(QString, splitter);
        QFETCH(int, offset);
        QFETCH(QString, pane);
        QFETCH(bool, takes);
        AppHarness h(AppHarness::offline());
        QVERIFY(h.start());
        QQuickItem* line = h.ui().find(splitter);
        QVERIFY(line);
        QCOMPARE(line->width(), 1.0);
        QQuickItem* paneItem = h.ui().find(pane);
        QVERIFY(paneItem);
        const double before = paneItem->width();
        const QPoint from(int(line->mapToScene(QPointF(0, 0)).x()) + offset, 400);
        QTest::mousePress(h.window(), Qt::LeftButton, Qt::NoModifier, from);
        for (int dx = 10; dx <= 40; dx += 10) {
            QTest::mouseMove(h.window(), from + QPoint(splitter == "split.left" ? dx : -dx, 0));
        }
        QTest::mouseRelease(h.window(), Qt::LeftButton, Qt::NoModifier,
                            from + QPoint(splitter == "split.left" ? 40 : -40, 0));
        h.ui().settle();
        QCOMPARE(paneItem->width(), takes ? before + 40 : before);
    }

    // The IDE header's pinned-bot pills and the compact composer's model
    // chip show their labels whole wherever there is the room: a pill's
    // title, chosen, pointed at or neither, is never cut inside its pill
    // (the strip scrolls to show the chosen one whole), and only a name
    // longer than the whole strip is cut, with an ellipsis, to fit it. The
    // model chip's label is cut exactly when the toolbar leaves it less
    // than it needs, and then stops before the send button.
    void ideSwitcherAndModelChipShowTheirLabelsWhole_data() {
        QTest::addColumn<bool>("mirelServer");
        QTest::newRow("mirel-server") << true;
        QTest::newRow("qex-base") << false;
    }
    void ideSwitcherAndModelChipShowTheirLabelsWhole() {
        using mirel::app::DemoBot;
        using mirel::app::MirelBotStatus;
        QFETCH(bool, mirelServer);
        AppHarness::Options options;
        options.engine = mirelServer ? EngineKind::mirelServer : EngineKind::qexBase;
        options.env = {{"MIREL_FORCE_MODE", "ide"}};
        AppHarness h(options);
        QVERIFY2(h.start(), qPrintable(h.failure()));
        h.settle();
        const QStringList names = {"写作助手", "研究员", "代码审查员", "Ada",
                                   "一个名字长得放不下整条标签栏的写作与研究助手"};
        std::vector<DemoBot> bots;
        QStringList ids;
        for (int i = 0; i < names.size(); ++i) {
            ids << QStringLiteral("b-%1").arg(i);
            bots.emplace_back(ids.last(), names[i], false, MirelBotStatus::idle, "", std::vector<QString>{},
                              "", DemoBot::defaultColorHex);
        }
        h.session().roster()->setBots(bots);
        h.session().roster()->setPinnedBotIDs(ids);
        h.ui().settle();

        auto sceneRect = [](QQuickItem* item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        auto setPaneWidth = [&](double width) {
            auto state = h.layout().state();
            state.ideRightWidth = width;
            h.layout().setState(state);
            h.ui().settle();
        };
        QQuickItem* send = h.ui().find("chat.composer.send");
        QVERIFY(send);
        const char* tag = QTest::currentDataTag();
        for (const char* appearance : {"light", "dark"}) {
            MirelTokensQml::shared()->setAppearanceOverride(std::string_view(appearance) == "dark"
                                                                ? MirelTokensQml::ForceDark
                                                                : MirelTokensQml::ForceLight);
            // The pills in the pane's first width, and in a wide one where
            // even the longest name fits.
            for (double paneWidth : {320.0, 520.0}) {
                setPaneWidth(paneWidth);
                for (const QString& chosen : ids) {
                    h.session().selectBot(chosen);
                    h.ui().settle();
                    QQuickItem* chosenPill = h.ui().find("panel.mode2.activeBot." + chosen);
                    QVERIFY(chosenPill);
                    QVERIFY(h.ui().hover(chosenPill));
                    h.ui().settle();
                    QQuickItem* strip = chosenPill->parentItem()->parentItem();
                    // The chosen pill is wholly in sight.
                    QVERIFY2(sceneRect(strip).adjusted(-0.5, 0, 0.5, 0).contains(sceneRect(chosenPill)),
                             qPrintable(chosen));
                    for (int i = 0; i < ids.size(); ++i) {
                        QQuickItem* pill = h.ui().find("panel.mode2.activeBot." + ids[i]);
                        auto* label = pill->property("contentItem").value<QQuickItem*>();
                        QVERIFY(label);
                        QCOMPARE(label->property("text").toString(), names[i]);
                        const QString what =
                            QStringLiteral("%1 with %2 chosen in %3").arg(names[i], chosen).arg(paneWidth);
                        const bool cut = label->implicitWidth() + 16 > strip->width() + 0.5;
                        QVERIFY2(cut == (i == ids.size() - 1 && paneWidth == 320), qPrintable(what));
                        QVERIFY2(pill->width() <= strip->width() + 0.5, qPrintable(what));
                        QVERIFY2((label->implicitWidth() > label->width() + 0.5) == cut, qPrintable(what));
                        QVERIFY2(label->property("truncated").toBool() == cut, qPrintable(what));
                        QVERIFY2(sceneRect(pill).adjusted(-0.5, -0.5, 0.5, 0.5).contains(sceneRect(label)),
                                 qPrintable(what));
                    }
                    if (paneWidth == 320 && (chosen == ids[2] || chosen == ids.last())) {
                        h.ui().screenshot(
                            QStringLiteral("ide-switcher-%1-%2-%3").arg(tag, chosen, appearance));
                    }
                }
            }
            // Scrolled to the last pill in a narrow pane, then widened so
            // that every pill fits: every name is in sight, whole.
            setPaneWidth(320);
            h.session().roster()->setPinnedBotIDs(ids.mid(0, ids.size() - 1));
            h.session().selectBot(ids[ids.size() - 2]);
            h.ui().settle();
            setPaneWidth(520);
            for (int i = 0; i < ids.size() - 1; ++i) {
                QQuickItem* pill = h.ui().find("panel.mode2.activeBot." + ids[i]);
                QVERIFY(pill);
                QQuickItem* strip = pill->parentItem()->parentItem();
                QVERIFY2(sceneRect(strip).adjusted(-0.5, 0, 0.5, 0).contains(sceneRect(pill)),
                         qPrintable(ids[i]));
            }
            h.session().roster()->setPinnedBotIDs(ids);
            h.ui().settle();
            for (double paneWidth : {300.0, 320.0, 420.0, 520.0}) {
                setPaneWidth(paneWidth);
                for (const QString& model :
                     {QStringLiteral("Fake model"), QStringLiteral("Scripted model"),
                      QStringLiteral("A model with a name far too long for any composer pane")}) {
                    h.session().composer()->setSelectedModel(model);
                    h.ui().settle();
                    QQuickItem* chip = h.ui().find("chat.composer.model");
                    QQuickItem* label = h.ui().find("chat.composer.model.label");
                    QVERIFY(chip && label);
                    const QString what = QStringLiteral("%1 in %2").arg(model).arg(paneWidth);
                    QVERIFY2(label->property("text").toString().endsWith(model), qPrintable(what));
                    // What the chip would reach with its label whole, and
                    // the most the toolbar leaves it: 8 before the send button.
                    const double whole = sceneRect(chip).right() - label->width() + label->implicitWidth();
                    const double most = send->mapToScene(QPointF(0, 0)).x() - 8;
                    QVERIFY2(sceneRect(chip).right() <= most + 0.5, qPrintable(what));
                    QVERIFY2(label->property("truncated").toBool() == (whole > most + 0.5), qPrintable(what));
                    if (paneWidth == 520.0 && !model.startsWith("A model")) {
                        QVERIFY2(!label->property("truncated").toBool(), qPrintable(what));
                    }
                }
                if (paneWidth == 320.0 || paneWidth == 520.0) {
                    h.ui().screenshot(
                        QStringLiteral("ide-model-chip-%1-%2-%3").arg(tag).arg(paneWidth).arg(appearance));
                }
            }
        }
    }

    // A bot's name in any script is drawn with real glyphs, never the empty
    // box of a missing one, and an emoji in it is drawn in its colours: the
    // greeting that names the bot, in both appearances.
    void namesInAnyScriptDrawWithRealGlyphs_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("colourful");
        QTest::newRow("chinese") << QStringLiteral("写作助手") << false;
        QTest::newRow("japanese and korean") << QStringLiteral("かな助手 한글") << false;
        QTest::newRow("emoji") << QStringLiteral("\U0001F916") << true;
        QTest::newRow("emoji among words") << QStringLiteral("Ada \U0001F680 助手") << true;
        QTest::newRow("joined emoji") << QStringLiteral("\U0001F469\u200D\U0001F4BB") << true;
        QTest::newRow("flag") << QStringLiteral("\U0001F1E8\U0001F1F3") << true;
    }
    void namesInAnyScriptDrawWithRealGlyphs() {
        using mirel::app::DemoBot;
        using mirel::app::MirelBotStatus;
        QFETCH(QString, name);
        QFETCH(bool, colourful);
        AppHarness h(AppHarness::offline());
        QVERIFY(h.start());
        h.session().roster()->setBots({DemoBot(QStringLiteral("b-default"), name, false, MirelBotStatus::idle,
                                               "", std::vector<QString>{}, "", DemoBot::defaultColorHex)});
        h.session().selectBot(QStringLiteral("b-default"));
        h.ui().settle();
        QQuickItem* state = h.ui().waitForItem(QStringLiteral("chat.emptyState"));
        QVERIFY(state);
        QQuickItem* title = nullptr;
        for (QQuickItem* item : h.ui().all(QStringLiteral("emptyState.title"))) {
            if (state->isAncestorOf(item)) {
                title = item;
            }
        }
        QVERIFY(title);
        const QString text = title->property("text").toString();
        QVERIFY2(text.contains(name), qPrintable(text));

        // Every glyph the title's font and its fallbacks give is a real one.
        QTextLayout layout(text, title->property("font").value<QFont>());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (quint32 glyph : run.glyphIndexes()) {
                QVERIFY2(
                    glyph != 0,
                    qPrintable(
                        QStringLiteral("a missing glyph in %1 (%2)").arg(text, run.rawFont().familyName())));
            }
        }
        for (const auto appearance : {MirelTokensQml::ForceLight, MirelTokensQml::ForceDark}) {
            MirelTokensQml::shared()->setAppearanceOverride(appearance);
            h.ui().settle();
            const QImage frame = h.ui().grab();
            const QRectF box = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
            const QImage drawn = frame.copy(
                QRectF(box.topLeft() * frame.devicePixelRatio(), box.size() * frame.devicePixelRatio())
                    .toAlignedRect());
            // The title's own colour is a grey; only an emoji brings colour.
            int coloured = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    const QColor c = drawn.pixelColor(x, y);
                    coloured += c.hsvSaturation() > 120 && c.value() > 60 ? 1 : 0;
                }
            }
            QVERIFY2((coloured > 10) == colourful,
                     qPrintable(QStringLiteral("%1 coloured pixels").arg(coloured)));
            h.ui().screenshot(QStringLiteral("greeting-%1-%2")
                                  .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'))
                                  .arg(appearance == MirelTokensQml::ForceDark ? "dark" : "light"));
        }
    }

    // The new-bot sheet, from the sidebar and from the IDE header, opens with
    // its name field focused: typing goes straight into the name.
    void newBotSheetFocusesItsNameField_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("button");
        QTest::newRow("sidebar") << "chat"
                                 << "sidebar.newBot";
        QTest::newRow("ide header") << "ide"
                                    << "panel.mode2.newBot";
    }
    void newBotSheetFocusesItsNameField() {
        QFETCH(QString, mode);
        QFETCH(QString, button);
        AppHarness h(AppHarness::offline({{"MIREL_FORCE_MODE", mode.toStdString()}}));
        QVERIFY(h.start());
        QVERIFY(h.ui().click(button));
        QQuickItem* name = h.ui().waitForItem("bot.editor.name");
        QVERIFY(name);
        QTRY_VERIFY(name->hasActiveFocus());
        h.ui().type("Ada");
        QCOMPARE(name->property("text").toString(), QStringLiteral("Ada"));
        h.ui().screenshot(QStringLiteral("new-bot-sheet-%1-light").arg(mode));
        MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::ForceDark);
        h.ui().settle();
        h.ui().screenshot(QStringLiteral("new-bot-sheet-%1-dark").arg(mode));
    }
};

QTEST_MAIN(WindowLookTest)
#include "tst_window_look.moc"
