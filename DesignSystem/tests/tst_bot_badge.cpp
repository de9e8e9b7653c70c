// The bot badge: its geometry and motion as functions of size and time, the
// colours of the drawn card, tile, dot, halo and lock, and when a badge
// holds the one shared clock.
#include <functional>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include "MirelBotBadge.h"
#include "MirelTokens.h"

Q_IMPORT_QML_PLUGIN(Mirel_DesignSystemPlugin)

using namespace mirel::design;
using Drawing = MirelBotBadgeDrawing;
using Status = Drawing::Status;

namespace {

constexpr int kMargin = 10;

// One frame of a 46-point badge (at t = 0 unless given), its square's
// corner at (kMargin, kMargin).
QImage frame(Drawing::Inputs in, MirelAppearance appearance = MirelAppearance::light, double t = 0) {
    in.size = 46;
    QImage image(46 + 2 * kMargin, 46 + 2 * kMargin, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    Drawing::paint(p, in, t, QPointF(kMargin, kMargin), appearance);
    p.end();
    return image;
}

// The colour at a point of the badge's square, in units of its side.
QColor at(const QImage& image, double fx, double fy) {
    return image.pixelColor(kMargin + int(fx * 46), kMargin + int(fy * 46));
}

bool near(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class BotBadgeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void geometryFollowsTheSize_data() {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("dot");
        QTest::addColumn<double>("bang");
        QTest::addColumn<double>("eyeW");
        QTest::addColumn<double>("eyeH");
        QTest::addColumn<double>("haloSide");
        QTest::addColumn<double>("haloRadius");
        QTest::addColumn<double>("cardRadius");
        // The minimums hold at 10; 20 is the default size.
        QTest::newRow("10") << 10.0 << 9.0 << 6.0 << 1.6 << 2.4 << 14.0 << 4.4 << 2.4;
        QTest::newRow("20") << 20.0 << 9.2 << 6.0 << 1.7 << 2.9 << 24.0 << 6.8 << 4.8;
        QTest::newRow("46") << 46.0 << 21.16 << 0.62 * 21.16 << 3.91 << 6.67 << 50.0 << 13.04 << 11.04;
    }
    void geometryFollowsTheSize() {
        QFETCH(double, size);
        QFETCH(double, dot);
        QFETCH(double, bang);
        QFETCH(double, eyeW);
        QFETCH(double, eyeH);
        QFETCH(double, haloSide);
        QFETCH(double, haloRadius);
        QFETCH(double, cardRadius);
        QVERIFY(qFuzzyCompare(Drawing::dotDiameter(size), dot));
        QVERIFY(qFuzzyCompare(Drawing::exclamationSize(size), bang));
        QVERIFY(qFuzzyCompare(Drawing::eyeWidth(size), eyeW));
        QVERIFY(qFuzzyCompare(Drawing::eyeHeight(size), eyeH));
        QVERIFY(qFuzzyCompare(Drawing::haloSide(size), haloSide));
        QVERIFY(qFuzzyCompare(Drawing::haloRadius(size), haloRadius));
        QVERIFY(qFuzzyCompare(Drawing::cardRadius(size), cardRadius));
    }

    void motionAndHalo() {
        Drawing::Inputs waiting{.status = Status::waiting};
        // At a quarter of the eyes' period the sine is 1: lowest, brightest.
        const auto m = Drawing::motion(waiting, 0.6);
        QVERIFY(qFuzzyCompare(m.eyeOffsetY, 0.2));
        QVERIFY(qFuzzyCompare(m.eyeOpacity, 1.0));
        QVERIFY(qFuzzyCompare(Drawing::motion(waiting, 0.55).pulse, 1.12));
        QVERIFY(qFuzzyCompare(Drawing::motion(waiting, 1.65).pulse, 0.95));
        for (const Drawing::Inputs& still :
             {Drawing::Inputs{.status = Status::waiting, .reduceMotion = true},
              Drawing::Inputs{.status = Status::idle}, Drawing::Inputs{.status = Status::running}}) {
            const auto rest = Drawing::motion(still, 0.6);
            QCOMPARE(rest.eyeOffsetY, 0.0);
            QCOMPARE(rest.eyeOpacity, 1.0);
            QCOMPARE(rest.pulse, 1.0);
        }
        // Half a turn 0.8 s past any multiple of 1.6 s, so badges turn in step.
        QVERIFY(qFuzzyCompare(Drawing::haloStartAngle(0.8), 180.0));
        QVERIFY(qFuzzyCompare(Drawing::haloStartAngle(1.6 * 1000 + 0.8), 180.0));
        QCOMPARE(Drawing::haloStartAngle(0), 0.0);
    }

    void statusesAndDefaultColour() {
        QCOMPARE(Drawing::statusFromRawValue("idle"), std::optional(Status::idle));
        QCOMPARE(Drawing::statusFromRawValue("running"), std::optional(Status::running));
        QCOMPARE(Drawing::statusFromRawValue("waiting"), std::optional(Status::waiting));
        for (const char* other : {"Idle", " running", "RUNNING", "busy", ""}) {
            QVERIFY2(!Drawing::statusFromRawValue(other), other);
        }
        for (const std::optional<QString>& grey :
             {std::optional<QString>(), std::optional<QString>(""), std::optional<QString>("#8E8E93"),
              std::optional<QString>(" #8e8e93\n")}) {
            QVERIFY(Drawing::isDefaultGraphite(grey));
            QCOMPARE(Drawing::accent(grey), Drawing::defaultGreen());
        }
        QVERIFY(!Drawing::isDefaultGraphite(QString("#FF3B30")));
        QCOMPARE(Drawing::accent(QString("#FF3B30")), QColor(0xFF, 0x3B, 0x30));
    }

    // The card keeps its white face and graphite head in both appearances;
    // only the visor takes the bot's colour (green for the default grey).
    void cardColours_data() {
        QTest::addColumn<int>("appearance");
        QTest::newRow("light") << int(MirelAppearance::light);
        QTest::newRow("dark") << int(MirelAppearance::dark);
    }
    void cardColours() {
        QFETCH(int, appearance);
        const auto look = MirelAppearance(appearance);
        const QImage grey = frame({.colorHex = QString(" #8e8e93\n")}, look);
        QVERIFY(near(at(grey, 0.08, 0.5), Qt::white));
        QVERIFY(near(at(grey, 0.17, 0.54), Drawing::graphite()));
        QVERIFY(near(at(grey, 0.5, 0.3), Drawing::graphite()));
        QVERIFY(near(at(grey, 0.32, 0.54), Drawing::defaultGreen()));
        const QImage red = frame({.colorHex = QString("#FF3B30")}, look);
        QVERIFY(near(at(red, 0.32, 0.54), QColor(0xFF, 0x3B, 0x30)));
        QVERIFY(near(at(red, 0.08, 0.5), Qt::white));

        const QImage group = frame({.isGroup = true}, look);
        const QColor tile = at(group, 0.08, 0.5);
        QVERIFY(std::abs(tile.alpha() - 38) <= 2); // the accent at 15 %
        QVERIFY(near(QColor(tile.red(), tile.green(), tile.blue()), Drawing::defaultGreen(), 10));
    }

    void dotHaloAndLock() {
        const double d = Drawing::dotDiameter(46);
        const QImage waiting = frame({.status = Status::waiting});
        // Beside the "!", inside the dot over the top-right corner.
        const QPointF dot(46 - d / 2 + 3 + 0.3 * d, d / 2 - 3);
        QVERIFY(near(waiting.pixelColor((QPointF(kMargin, kMargin) + dot).toPoint()),
                     MirelTokens::Colors::statusWaiting().resolve(MirelAppearance::light)));

        // The still halo: the running colour at 70 %, one point outside.
        const QImage still = frame({.status = Status::running, .reduceMotion = true});
        const QColor ring = still.pixelColor(kMargin - 2, kMargin + 23);
        QVERIFY(std::abs(ring.alpha() - 178) <= 6);
        QVERIFY(near(QColor(ring.red(), ring.green(), ring.blue()),
                     MirelTokens::Colors::statusRunning().resolve(MirelAppearance::light), 10));
        QCOMPARE(frame({.status = Status::idle}).pixelColor(kMargin - 2, kMargin + 23).alpha(), 0);

        // The lock sits over the top-left corner, over the group tile too.
        const QImage plain = frame({.isGroup = true});
        const QImage locked = frame({.isGroup = true, .isPrivate = true});
        int changed = 0;
        for (int y = kMargin - 2; y < kMargin + 5; ++y) {
            for (int x = kMargin - 2; x < kMargin + 5; ++x) {
                changed += plain.pixel(x, y) != locked.pixel(x, y);
            }
        }
        QVERIFY(changed > 4);
    }

    // A badge at rest is drawn once per look and copied after that: every
    // copy, at either scale, is the very drawing of its own inputs, however
    // the badge's inputs changed in between (as a reused list row's do).
    void aBadgeAtRestShowsItsOwnInputs() {
        MirelBotBadgePainter painter;
        painter.setBadgeSize(20);
        const double overhang = painter.overhang();
        painter.setSize(QSizeF(20 + 2 * overhang, 20 + 2 * overhang));
        auto shown = [&](qreal scale) {
            QImage image((painter.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(scale, scale);
            painter.paint(&p);
            return image;
        };
        auto drawn = [&](qreal scale, const Drawing::Inputs& in) {
            QImage image((painter.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(scale, scale);
            Drawing::paint(p, in, 0, QPointF(overhang, overhang), MirelTokensQml::shared()->appearance());
            return image;
        };
        const std::vector<std::function<void()>> changes = {
            [] {},
            [&] { painter.setColorHex(QStringLiteral("#FF3B30")); },
            [&] { painter.setIsGroup(true); },
            [&] { painter.setIsPrivate(true); },
            [&] { painter.setIsGroup(false); },
            [&] { painter.setColorHex(QVariant()); },
            [&] {
                painter.setReduceMotion(true);
                painter.setStatus(QStringLiteral("waiting"));
            },
            [&] { painter.setStatus(QStringLiteral("running")); },
            [&] { painter.setIsPrivate(false); },
            [&] { painter.setStatus(QStringLiteral("idle")); },
        };
        Drawing::Inputs in;
        in.size = 20;
        for (size_t i = 0; i < changes.size(); ++i) {
            changes[i]();
            in.isGroup = painter.isGroup();
            in.isPrivate = painter.isPrivate();
            in.status = Drawing::statusFromRawValue(painter.status()).value_or(Status::idle);
            in.colorHex =
                painter.colorHex().isValid() ? std::optional(painter.colorHex().toString()) : std::nullopt;
            in.reduceMotion = painter.reduceMotion();
            for (qreal scale : {1.0, 2.0}) {
                // Drawn the first time, copied the second.
                QCOMPARE(shown(scale), drawn(scale, in));
                QCOMPARE(shown(scale), drawn(scale, in));
            }
        }
    }

    // Only a shown, running or waiting badge with motion allowed holds the
    // clock; the clock runs while anyone holds it.
    void onlyMovingBadgesHoldTheClock() {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQuickWindow window;
        window.resize(100, 100);
        QQmlComponent component(&engine);
        component.setData("import Mirel.DesignSystem\nMirelBotBadge {}", QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        auto make = [&] {
            auto* item = qobject_cast<QQuickItem*>(component.create());
            item->setParentItem(window.contentItem());
            return item;
        };
        QQuickItem* a = make();
        QQuickItem* b = make();
        MirelBadgeClock& clock = MirelBadgeClock::shared();
        QCOMPARE(clock.holders(), 0);
        QCOMPARE(a->width(), 20.0);
        QVERIFY(!a->property("animating").toBool());
        a->setProperty("status", "running");
        b->setProperty("status", "waiting");
        QVERIFY(a->property("animating").toBool());
        QCOMPARE(clock.holders(), 2);
        a->setProperty("reduceMotion", true);
        QVERIFY(!a->property("animating").toBool());
        b->setVisible(false);
        QCOMPARE(clock.holders(), 0);
        b->setVisible(true);
        a->setProperty("reduceMotion", false);
        QCOMPARE(clock.holders(), 2);
        a->setProperty("status", "idle");
        QCOMPARE(clock.holders(), 1);
        delete b;
        QCOMPARE(clock.holders(), 0);
        delete a;
        // The app's enumeration values work as well as the raw texts.
        QQuickItem* c = make();
        c->setProperty("status", 1);
        QVERIFY(c->property("animating").toBool());
        delete c;
        QCOMPARE(clock.holders(), 0);
    }
};

QTEST_MAIN(BotBadgeTest)
#include "tst_bot_badge.moc"
