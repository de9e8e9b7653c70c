// How the real window looks and answers the keyboard: popovers that hide
// what lies behind them, glyphs that stand out from their fills, the key
// hints and the keys they name, the accessibility tree, the themed dialogs
// and the small matters of the quick-search box, the splitters and the
// new-bot sheet.
#include <QQmlComponent>
#include <QQmlContext>
#include <QtTest>

#include "AppHarness.h"
#include "MirelTokens.h"
#include "ScriptedModelServer.h"

using mirel::design::MirelTokensQml;
using mirel::testing::AppHarness;
using mirel::testing::ModelScript;
using mirel::testing::WindowDriver;

namespace {

AppHarness::Options offline(std::map<std::string, std::optional<std::string>> env = {}) {
    AppHarness::Options options;
    options.engine = std::nullopt;
    options.env = std::move(env);
    return options;
}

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

// A control's fill is the colour most of the pixels inside it have; its
// glyph is the pixel that stands out most from that fill. The inner part
// only, so that a round control's corners (the card behind it) do not count.
double glyphContrast(QQuickItem* control, const QImage& frame) {
    const qreal inset = std::min(control->width(), control->height()) * 0.2;
    const QRect area = pixelsOf(control, frame, inset) & frame.rect();
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[frame.pixel(x, y) | 0xFF000000u];
        }
    }
    QRgb fill = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            fill = it.key();
        }
    }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        best = std::max(best, contrast(QColor(fill), QColor(it.key())));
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

} // namespace

class WindowLookTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::FollowSystem); }

    // Each popover's rows are drawn on an opaque fill: their pixels are the
    // same over a red and over a blue backdrop, in both appearances.
    void popoverRowsDoNotChangeWithWhatIsBehind_data() {
        QTest::addColumn<QString>("popover");
        QTest::addColumn<QString>("row");
        for (const char* appearance : {"light", "dark"}) {
            QTest::addRow("all bots %s", appearance) << "allBots" << "slot.allBots.b-default";
            QTest::addRow("launcher %s", appearance) << "launcher" << "slot.inspectorLauncher.files";
            QTest::addRow("composer menu %s", appearance) << "attach" << "chat.composer.attach.images";
            QTest::addRow("completion %s", appearance) << "completion" << "chat.composer.autocomplete.row.clear";
        }
    }
    void popoverRowsDoNotChangeWithWhatIsBehind() {
        QFETCH(QString, popover);
        QFETCH(QString, row);
        const bool dark = QString::fromLatin1(QTest::currentDataTag()).endsWith("dark");
        std::map<std::string, std::optional<std::string>> env = {{"MIREL_APPEARANCE", dark ? "dark" : "light"}};
        if (popover == "allBots") {
            env["MIREL_FORCE_MODE"] = "ide";
        }
        AppHarness h(offline(env));
        QVERIFY(h.start());
        QQuickItem* surface = nullptr;
        if (popover == "allBots") {
            h.ui().key(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
        } else if (popover == "launcher") {
            h.session().inspector()->setShowsLauncher(true);
        } else if (popover == "attach") {
            QVERIFY(h.ui().click("chat.composer.attach"));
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
        const QPointF above = surface->mapToScene(QPointF(surface->width() / 2, -20)) * frame.devicePixelRatio();
        QCOMPARE(QColor(frame.pixel(above.toPoint())), QColor("#0000FF"));
        QVERIFY(!frames[0].isNull());
        QCOMPARE(frames[0], frames[1]);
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
        const QStringList controls = {"chat.composer.send",
                                      "chat.composer.attach",
                                      "chat.composer.model",
                                      "sidebar.newBot",
                                      "chrome.layoutSwitcher.chat",
                                      "chrome.layoutSwitcher.ide",
                                      "sidebar.groupSwitcher.tag",
                                      "sidebar.groupSwitcher.workspace"};
        for (const auto appearance : {MirelTokensQml::ForceLight, MirelTokensQml::ForceDark}) {
            MirelTokensQml::shared()->setAppearanceOverride(appearance);
            h.ui().settle();
            const QImage frame = h.ui().grab();
            for (const QString& name : controls) {
                QQuickItem* control = h.ui().find(name);
                QVERIFY2(control, qPrintable(name));
                const double ratio = glyphContrast(control, frame);
                QVERIFY2(ratio >= 3, qPrintable(QStringLiteral("%1 in %2: %3:1").arg(name).arg(appearance).arg(ratio)));
            }
        }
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
};

QTEST_MAIN(WindowLookTest)
#include "tst_window_look.moc"
