// The phone pairing panel against a stand-in for the phone-access plug-in on
// 127.0.0.1: the offer it shows, the QR code read back from the window with
// zbarimg, the masked link, PIN and countdown, the unreachable plug-in with
// its retry, the mode sent, and that neither the PIN nor the link is logged.
#include <filesystem>
#include <fstream>
#include <mutex>

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include "AppHarness.h"
#include "Client/PairingQrModalView.h"
#include "LocalHttpServer.h"
#include "MirelTokens.h"
#include "Views/MainWindow.h"
#include "Views/PairingPanel.h"

using namespace mirel;
using mirel::app::PairingPanel;
using mirel::design::MirelTokensQml;
namespace fs = std::filesystem;

namespace {

const QString kLink =
    QStringLiteral("qexsorvan://connect?host=192.168.1.20&port=3091&pair=Zq81xLmN0pQr7s&v=2");
const QString kPin = QStringLiteral("4821-7730");

// Qt's own messages, to check that nothing secret reaches them.
std::mutex gMessagesMutex;
QStringList gMessages;
QtMessageHandler gPrevious = nullptr;
void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    {
        std::lock_guard lock(gMessagesMutex);
        gMessages.append(text);
    }
    if (gPrevious) {
        gPrevious(type, context, text);
    }
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

} // namespace

class PairingPanelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::AppHarness> app_;
    QQmlEngine engine_;
    std::unique_ptr<testing::LocalHttpServer> plugin_;
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<PairingPanel> panel_;
    QQuickItem* view_ = nullptr;

    fs::path pluginFolder() const { return app_->home() / ".qex" / "qex-sorvan-ios"; }
    void pointAt(std::uint16_t port) const {
        writeFile(pluginFolder() / "proxy-port", std::to_string(port) + "\n");
    }

    void startPlugin() {
        plugin_ = std::make_unique<testing::LocalHttpServer>(
            [](const testing::HttpRequest&, testing::HttpResponder& r) {
                r.respondJson(200, "{\"value\":{\"url\":\"" + kLink.toStdString() + "\",\"expiresIn\":125}}");
            });
        pointAt(plugin_->port());
    }

    // The panel in its own window, as the phone pane shows it.
    bool showPanel(bool embedded) {
        window_ = std::make_unique<QQuickWindow>();
        window_->resize(440, 460);
        window_->setColor(
            design::MirelTokens::Colors::bgWindow().resolve(MirelTokensQml::shared()->appearance()));
        panel_ = std::make_unique<PairingPanel>();
        QQmlComponent component(&engine_, app::viewUrl(QStringLiteral("PairingQrModalView")));
        QObject* object = component.createWithInitialProperties(
            {{QStringLiteral("panel"), QVariant::fromValue(panel_.get())},
             {QStringLiteral("embedded"), embedded}});
        if (!object) {
            qWarning() << component.errorString();
            return false;
        }
        view_ = qobject_cast<QQuickItem*>(object);
        view_->setParentItem(window_->contentItem());
        view_->setParent(window_.get());
        view_->setX(20);
        view_->setY(20);
        view_->setWidth(400);
        window_->show();
        return QTest::qWaitForWindowExposed(window_.get());
    }

    void closePanel() {
        window_.reset(); // the view goes with its window
        view_ = nullptr;
        panel_.reset();
    }

    // Through the visual tree: a repeater's rows have no object parent.
    static QQuickItem* findIn(QQuickItem* root, const QString& name) {
        if (root->objectName() == name) {
            return root;
        }
        for (QQuickItem* child : root->childItems()) {
            if (QQuickItem* found = findIn(child, name)) {
                return found;
            }
        }
        return nullptr;
    }
    QQuickItem* item(const char* name) const { return findIn(view_, QString::fromLatin1(name)); }
    QString textOf(const char* name) const { return item(name)->property("text").toString(); }

    bool waitForPhase(PairingPanel::Phase phase) {
        return QTest::qWaitFor([&] { return panel_->phase() == phase; }, 20000);
    }

    bool click(const char* name) {
        QQuickItem* target = item(name);
        if (!target || !target->isVisible()) {
            return false;
        }
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
        return true;
    }

    void screenshot(const QString& name) {
        const QString dir = qEnvironmentVariable("MIREL_SCREENSHOT_DIR");
        if (dir.isEmpty()) {
            return;
        }
        QTest::qWait(50);
        QVERIFY(window_->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // What zbarimg reads in the QR image as the window drew it.
    QString decodeShownCode() {
        QQuickItem* image = item("pairing.qr.image");
        const QRectF rect = image->mapRectToScene(QRectF(0, 0, image->width(), image->height()));
        const qreal dpr = window_->devicePixelRatio();
        // A white margin around the code, as the white card gives it.
        const QImage grabbed = window_->grabWindow().copy(
            QRectF(rect.x() * dpr, rect.y() * dpr, rect.width() * dpr, rect.height() * dpr).toRect());
        QImage framed(grabbed.width() + 40, grabbed.height() + 40, QImage::Format_RGB32);
        framed.fill(Qt::white);
        QPainter(&framed).drawImage(20, 20, grabbed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("code.png"));
        framed.save(path);
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
        if (!zbar.waitForFinished(20000)) {
            return QStringLiteral("<zbarimg did not finish>");
        }
        QString out = QString::fromUtf8(zbar.readAllStandardOutput());
        if (out.endsWith(QLatin1Char('\n'))) {
            out.chop(1);
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase() {
        gPrevious = qInstallMessageHandler(recordMessage);
        testing::AppHarness::Options options;
        options.engine = std::nullopt;
        options.window = false;
        app_ = std::make_unique<testing::AppHarness>(options);
        QVERIFY2(app_->start(), qPrintable(app_->failure()));
        app::addAppImports(engine_);
        writeFile(pluginFolder() / "pin", kPin.toStdString() + "\n");
    }

    void cleanup() {
        closePanel();
        plugin_.reset();
        MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::FollowSystem);
    }

    void cleanupTestCase() {
        app_.reset();
        qInstallMessageHandler(gPrevious);
        // Neither the PIN nor the full link is ever logged.
        std::lock_guard lock(gMessagesMutex);
        for (const QString& line : std::as_const(gMessages)) {
            QVERIFY2(!line.contains(kPin) && !line.contains(QStringLiteral("Zq81xLmN0pQr7s")),
                     qPrintable(line));
        }
    }

    void showsTheOfferAndItsCode_data() {
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<int>("appearance");
        QTest::addColumn<int>("codeSide");
        QTest::addColumn<int>("pinSize");
        QTest::newRow("embedded, light") << true << int(MirelTokensQml::ForceLight) << 156 << 17;
        QTest::newRow("embedded, dark") << true << int(MirelTokensQml::ForceDark) << 156 << 17;
        QTest::newRow("modal, light") << false << int(MirelTokensQml::ForceLight) << 180 << 22;
        QTest::newRow("modal, dark") << false << int(MirelTokensQml::ForceDark) << 180 << 22;
    }
    void showsTheOfferAndItsCode() {
        QFETCH(bool, embedded);
        QFETCH(int, appearance);
        QFETCH(int, codeSide);
        QFETCH(int, pinSize);
        MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::AppearanceOverride(appearance));
        startPlugin();
        QVERIFY(showPanel(embedded));
        QCOMPARE(view_->objectName(),
                 embedded ? QStringLiteral("pairing.qr.embedded") : QStringLiteral("pairing.qr.modal"));
        QVERIFY(waitForPhase(PairingPanel::Phase::Ready));

        // One request, for the LAN mode.
        QCOMPARE(plugin_->requestCount(), size_t(1));
        QCOMPARE(plugin_->requests().front().body, std::string("{\"mode\":\"lan\"}"));

        QCOMPARE(textOf("pairing.qr.link"),
                 QStringLiteral("qexsorvan://connect?host=192.168.1.20&port=3091&pair=Zq81xL…&v=2"));
        QCOMPARE(textOf("pairing.qr.pin"), QString(9, QChar(0x2022)));
        QCOMPARE(item("pairing.qr.pin")->property("font").value<QFont>().pointSizeF(),
                 MirelTokensQml::shared()
                     ->monoFont(QStringLiteral("vevedoza"), pinSize, QFont::DemiBold)
                     .pointSizeF());
        QVERIFY2(textOf("pairing.qr.countdown") == QStringLiteral("剩余 2:05") ||
                     textOf("pairing.qr.countdown") == QStringLiteral("剩余 2:04"),
                 qPrintable(textOf("pairing.qr.countdown")));
        QCOMPARE(item("pairing.qr.image")->width(), qreal(codeSide));
        QCOMPARE(item("pairing.qr.close") && item("pairing.qr.close")->isVisible(), !embedded);
        screenshot(QStringLiteral("pairing-%1-%2")
                       .arg(embedded ? "embedded" : "modal",
                            appearance == int(MirelTokensQml::ForceDark) ? "dark" : "light"));

        // The code as drawn reads back as exactly the offer's link.
        QCOMPARE(decodeShownCode(), kLink);

        // The PIN shows on request; the copy button copies the whole link.
        QVERIFY(click("pairing.qr.pin.toggle"));
        QTRY_COMPARE(textOf("pairing.qr.pin"), kPin);
        QVERIFY(click("pairing.qr.copy"));
        QTRY_COMPARE(textOf("pairing.qr.copy"), QStringLiteral("已复制"));
        QCOMPARE(QGuiApplication::clipboard()->text(), kLink);
        // The refresh asks again and clears "copied"; the PIN stays shown.
        QVERIFY(click("pairing.qr.refresh"));
        QVERIFY(plugin_->waitForRequests(2, std::chrono::seconds(10)));
        QVERIFY(waitForPhase(PairingPanel::Phase::Ready));
        QCOMPARE(textOf("pairing.qr.copy"), QStringLiteral("复制"));
        QCOMPARE(textOf("pairing.qr.pin"), kPin);
    }

    void unreachablePluginShowsItsErrorAndRetryWorks_data() {
        QTest::addColumn<int>("appearance");
        QTest::newRow("light") << int(MirelTokensQml::ForceLight);
        QTest::newRow("dark") << int(MirelTokensQml::ForceDark);
    }
    void unreachablePluginShowsItsErrorAndRetryWorks() {
        QFETCH(int, appearance);
        MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::AppearanceOverride(appearance));
        std::uint16_t closed = 0;
        {
            testing::LocalHttpServer gone;
            closed = gone.port();
        }
        pointAt(closed);
#ifndef MIREL_PAIRING_DEVELOPER_SCRIPT
        // This build knows no script to start in the plug-in's place.
        QVERIFY(PairingQrModalView::Context::current().developerScriptPath.isEmpty());
#endif
        QVERIFY(showPanel(true));
        QVERIFY(waitForPhase(PairingPanel::Phase::Error));
        QCOMPARE(textOf("pairing.qr.error.message"), QStringLiteral("无法连接服务器。"));
        QVERIFY(item("pairing.qr.error")->isVisible());
        QVERIFY(!item("pairing.qr.image")->isVisible());
        screenshot(QStringLiteral("pairing-error-%1")
                       .arg(appearance == int(MirelTokensQml::ForceDark) ? "dark" : "light"));

        startPlugin();
        QVERIFY(click("pairing.qr.retry"));
        QVERIFY(waitForPhase(PairingPanel::Phase::Ready));
        QCOMPARE(plugin_->requestCount(), size_t(1));
        QVERIFY(!item("pairing.qr.error")->isVisible());
        QVERIFY(item("pairing.qr.image")->isVisible());
    }

    void modeSwitchSendsTheChosenMode() {
        startPlugin();
        QVERIFY(showPanel(true));
        QVERIFY(waitForPhase(PairingPanel::Phase::Ready));
        QVERIFY(click("pairing.qr.mode.2"));
        QVERIFY(plugin_->waitForRequests(2, std::chrono::seconds(10)));
        QVERIFY(waitForPhase(PairingPanel::Phase::Ready));
        QCOMPARE(panel_->mode(), PairingPanel::Mode::Cloudflare);
        QCOMPARE(plugin_->requests().back().body, std::string("{\"mode\":\"cloudflare\"}"));
        // The chosen mode again asks for nothing.
        QVERIFY(click("pairing.qr.mode.2"));
        QTest::qWait(200);
        QCOMPARE(plugin_->requestCount(), size_t(2));
        // The keyboard moves the choice as well.
        item("pairing.qr.mode")->forceActiveFocus();
        QTest::keyClick(window_.get(), Qt::Key_Right);
        QVERIFY(plugin_->waitForRequests(3, std::chrono::seconds(10)));
        QCOMPARE(plugin_->requests().back().body, std::string("{\"mode\":\"easytier\"}"));
        QVERIFY(waitForPhase(PairingPanel::Phase::Ready));
    }

    void linkWithoutPairTokenIsRefused() {
        plugin_ = std::make_unique<testing::LocalHttpServer>(
            [](const testing::HttpRequest&, testing::HttpResponder& r) {
                r.respondJson(200, "{\"pairURL\":\"qexsorvan://connect?host=h\"}");
            });
        pointAt(plugin_->port());
        QVERIFY(showPanel(true));
        QVERIFY(waitForPhase(PairingPanel::Phase::Error));
        QCOMPARE(textOf("pairing.qr.error.message"),
                 QStringLiteral("服务未返回真实 ?pair= URL，请确认 qex-sorvan-ios 已启动"));
    }

    void countdownAndBullets() {
        struct Case {
            int seconds;
            const char* text;
            bool urgent;
        };
        for (const Case c : {Case{75, "剩余 1:15", false}, Case{16, "剩余 0:16", false},
                             Case{15, "剩余 0:15", true}, Case{0, "已过期，请刷新", true}}) {
            PairingPanel panel;
            panel.setOfferFactory([&](PairingQrModalView::ConnectMode mode) {
                return PairingQrModalView::Offer{kLink, QStringLiteral("1234"),
                                                 QDateTime::currentMSecsSinceEpoch() + c.seconds * 1000 + 500,
                                                 mode.rawValue()};
            });
            panel.appear();
            QTRY_COMPARE(panel.phase(), PairingPanel::Phase::Ready);
            QCOMPARE(panel.countdownText(), QString::fromUtf8(c.text));
            QCOMPARE(panel.countdownUrgent(), c.urgent);
            QCOMPARE(panel.pinText(), QString(6, QChar(0x2022))); // a 4-character PIN still shows 6
        }
    }
};

QTEST_MAIN(PairingPanelTest)
#include "tst_pairing_panel.moc"
