// The settings window through the whole application, as a user drives it:
// the real session and main window offscreen, a real engine (the stand-in
// qex-base kind or mirel-server) started by the app's own launcher, and
// local HTTP servers on 127.0.0.1 standing in for the model service, the
// balance service and a provider's model list.
#include <sys/stat.h>

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QtTest>

#include <nlohmann/json.hpp>

#include "AppHarness.h"
#include "EnvVar.h"
#include "LocalHttpServer.h"
#include "MirelTokens.h"
#include "ModelStyles.h"
#include "QmlLeftovers.h"
#include "ScriptedModelServer.h"
#include "Session/ComposerArea.h"
#include "Session/ConversationArea.h"
#include "Session/EngineArea.h"
#include "Session/FilesArea.h"
#include "Session/SessionTabs.h"
#include "Settings/ModelAndPresetStore.h"
#include "Settings/TarnwellService.h"
#include "Views/AccountSyncPane.h"
#include "Views/AgentPresetsPane.h"
#include "Views/MainWindow.h"
#include "Views/PairingPanel.h"
#include "Views/ProviderModelsSection.h"
#include "Views/SidebarLayout.h"
#include "Views/WindowAppearance.h"

using namespace mirel;
using mirel::testing::AppHarness;
using mirel::testing::HttpRequest;
using mirel::testing::HttpResponder;
using mirel::testing::LocalHttpServer;
using mirel::testing::ModelScript;
using mirel::testing::WindowDriver;

namespace {

const QString kGoodKey = QStringLiteral("sk-good-4f9a1c7e2b5d8036");
const QString kWrongKey = QStringLiteral("sk-wrong-9e8d7c6b5a4f3e2d");

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString keyFile(const AppHarness& app) {
    return app.homePath() + QStringLiteral("/.qex/.credentials.yaml");
}

// The balance service: a known key gets a balance, any other a refusal.
void serveBalance(const HttpRequest& request, HttpResponder& response) {
    if (request.path() != "/user/balance") {
        response.respond(404, "no such page");
        return;
    }
    if (request.header("Authorization") == "Bearer " + kGoodKey.toStdString()) {
        response.respondJson(
            200, R"({"is_available":true,"balance_infos":[{"currency":"CNY",)"
                 R"("total_balance":"12.50","granted_balance":"2.50","topped_up_balance":"10.00"}]})");
    } else {
        response.respondJson(401, R"({"error":"invalid key"})");
    }
}

// What the last reply says, for a failure message.
QByteArray replyState(AppHarness& app) {
    const ChatMessage* reply = app.lastReply();
    QByteArray all;
    for (const ChatMessage& m : app.session().conversation()->messages()) {
        all += QByteArray::number(int(m.role)) + ":" + QByteArray::number(int(m.status)) + ":" +
               m.text.toUtf8() + ";";
    }
    for (const LogEvent& e : app.log().events()) {
        if (e.level == "WARN" || e.level == "ERROR") {
            all += " [" + e.module.toUtf8() + " " + e.event.toUtf8();
            for (const auto& [k, v] : e.fields) {
                all += " " + k.toUtf8() + "=" + v.toUtf8();
            }
            all += "]";
        }
    }
    if (!reply) {
        return "no reply; " + all + " draft=" + app.session().composer()->draft().toUtf8();
    }
    return reply ? (reply->text + QStringLiteral(" | ") + reply->errorText.value_or(QString())).toUtf8()
                 : QByteArray("no reply");
}

// Waits for the reply to the last send: true once it is done.
bool waitForStreamedReply(AppHarness& app) {
    return app.waitForReply(ChatMessageStatus::done, std::chrono::seconds(20));
}

QString textOf(WindowDriver& ui, const QString& name) {
    QQuickItem* item = ui.find(name);
    return item ? item->property("text").toString() : QString();
}

bool waitForText(WindowDriver& ui, const QString& name, const QString& text) {
    return WindowDriver::waitUntil([&] { return textOf(ui, name) == text; }, std::chrono::seconds(15));
}

// Every file under `folder` whose bytes hold `needle`.
QStringList filesHolding(const QString& folder, const QByteArray& needle) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (fileBytes(path).contains(needle)) {
            out.append(path);
        }
    }
    return out;
}

// Processes of this user whose command line holds `needle`.
QStringList commandLinesHolding(const QByteArray& needle) {
    QStringList out;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toInt() > 0 &&
            fileBytes(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline")).contains(needle)) {
            out.append(pid);
        }
    }
    return out;
}

// Gives the item keyboard focus, which scrolls the pane area to it, then
// clicks it.
bool revealAndClick(AppHarness& app, const QString& name) {
    QQuickItem* item = app.ui().find(name);
    if (!item) {
        return false;
    }
    item->forceActiveFocus();
    app.ui().settle();
    return app.ui().click(item);
}

bool openSettingsByKey(AppHarness& app) {
    app.ui().key(Qt::Key_Comma, Qt::ControlModifier);
    return app.ui().waitForItem(QStringLiteral("settings.modal")) != nullptr;
}

// The settings window opened by its shortcut on the models tab: the models
// card's section, or null when the card did not show.
app::ProviderModelsSection* openModelsSection(AppHarness& app) {
    if (!openSettingsByKey(app) || !app.ui().click(QStringLiteral("settings.nav.models"))) {
        return nullptr;
    }
    QQuickItem* card = app.ui().waitForItem(QStringLiteral("settings.models.section"));
    return card ? card->property("section").value<app::ProviderModelsSection*>() : nullptr;
}

void closeByEscape(AppHarness& app) {
    app.ui().key(Qt::Key_Escape);
    QVERIFY(WindowDriver::waitUntil([&] { return !app.layout().showsSettings(); }));
    QVERIFY(
        WindowDriver::waitUntil([&] { return app.ui().find(QStringLiteral("settings.modal")) == nullptr; }));
}

AppHarness::Options standIn() {
    AppHarness::Options options;
    options.engine = EngineKind::qexBase;
    return options;
}

void shoot(AppHarness& app, const QString& name) {
    app.ui().settle();
    app.ui().screenshot(name);
}

const QStringList kTabs = {"general", "appearance", "models", "plugins", "presets", "mobile"};

// The phone-access plug-in on 127.0.0.1: every request gets one offer. The
// plug-in's folder under the home says where it listens and its PIN.
const QString kPairLink =
    QStringLiteral("qexsorvan://connect?host=192.168.1.20&port=3091&pair=Zq81xLmN0pQr7s&v=2");

std::unique_ptr<LocalHttpServer> startPhonePlugin(AppHarness& app) {
    auto plugin = std::make_unique<LocalHttpServer>([](const HttpRequest&, HttpResponder& r) {
        r.respondJson(200, "{\"value\":{\"url\":\"" + kPairLink.toStdString() + "\",\"expiresIn\":125}}");
    });
    const QString folder = app.homePath() + QStringLiteral("/.qex/qex-sorvan-ios");
    QDir().mkpath(folder);
    QFile port(folder + QStringLiteral("/proxy-port"));
    QFile pin(folder + QStringLiteral("/pin"));
    if (!port.open(QIODevice::WriteOnly) || !pin.open(QIODevice::WriteOnly)) {
        return nullptr;
    }
    port.write(QByteArray::number(plugin->port()) + "\n");
    pin.write("4821-7730\n");
    return plugin;
}

// Records the pages the app hands to the desktop's browser.
class BrowserSeam : public QObject {
    Q_OBJECT
public:
    BrowserSeam() {
        for (const char* scheme : {"http", "https"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    ~BrowserSeam() override {
        for (const char* scheme : {"http", "https"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

// The account pane over the main window: no tab of the settings window
// shows it, so the test hosts it as a window would.
QQuickItem* hostAccountPane(AppHarness& app) {
    QQmlComponent component(&app.qmlEngine(), app::viewUrl(QStringLiteral("SettingsAppleAccountPane")));
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("session"), QVariant::fromValue(&app.session())}});
    auto* pane = qobject_cast<QQuickItem*>(object);
    if (!pane) {
        qWarning() << component.errorString();
        delete object;
        return nullptr;
    }
    pane->setParentItem(app.window()->contentItem());
    pane->setParent(app.window());
    pane->setZ(1000);
    pane->setX(20);
    pane->setY(20);
    pane->setWidth(480);
    app.ui().settle();
    return pane;
}

} // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A new user: no key anywhere. The gear and Ctrl+, open the window, the
    // key goes into the key file (0600, nothing else of it shown than the
    // masked preview), the balance arrives, and the next message streams
    // from the service with the key. A wrong key is refused with the
    // balance error, and neither key shows up in a log or a command line.
    void newUserGivesAKeyAndChats() {
        LocalHttpServer balance(serveBalance);
        AppHarness app(standIn());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.session().services().defaults()->setValue(QString::fromLatin1(TarnwellService::baseURLKey),
                                                      QString::fromStdString(balance.baseUrl()));
        QVERIFY(!QFile::exists(keyFile(app)));

        // The gear opens the window on the appearance tab; Escape closes it.
        QVERIFY(app.ui().click(QStringLiteral("sidebar.settings")));
        QVERIFY(app.ui().waitForItem(QStringLiteral("settings.modal")));
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.header.title")), QStringLiteral("外观与布局"));
        closeByEscape(app);
        QVERIFY(openSettingsByKey(app));

        QVERIFY(app.ui().click(QStringLiteral("settings.nav.models")));
        QVERIFY(waitForText(app.ui(), QStringLiteral("settings.models.keyStatus"), QStringLiteral("未配置")));
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.account.balance")), QStringLiteral("--"));
        QQuickItem* save = app.ui().find(QStringLiteral("settings.models.save"));
        QVERIFY(save && !save->isEnabled());
        QVERIFY(app.ui().typeInto(QStringLiteral("settings.models.keyField"),
                                  QStringLiteral("  ") + kGoodKey + "  "));
        QVERIFY(save->isEnabled());
        QVERIFY(app.ui().click(save));

        QVERIFY(waitForText(app.ui(), QStringLiteral("settings.models.keyStatus"),
                            QStringLiteral("已配置 ...") + kGoodKey.right(4)));
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.models.keyField")), QString());
        QVERIFY(textOf(app.ui(), QStringLiteral("settings.models.keyNotice")).startsWith("已安全写入"));
        struct stat st {};
        QCOMPARE(::stat(keyFile(app).toLocal8Bit().constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(fileBytes(keyFile(app)),
                 QByteArray("refs:\n  TARNWELL_API_KEY: \"") + kGoodKey.toUtf8() + "\"\n");
        // Saving restarted the engine as qex-base; the balance is asked for.
        QVERIFY(app.waitForEngine());
        QCOMPARE(app.session().engine()->activeEngineValue(), app::EngineChoices::EngineChoice::qexBase);
        QVERIFY(app.ui().click(QStringLiteral("settings.account.refresh")));
        QVERIFY(waitForText(app.ui(), QStringLiteral("settings.account.balance"), QStringLiteral("¥12.50")));
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.account.balanceLine")),
                 QStringLiteral("赠送 2.50 · 充值 10.00 · CNY"));
        // No text of the window holds the key.
        for (QQuickItem* item : app.window()->contentItem()->findChildren<QQuickItem*>()) {
            QVERIFY(!item->property("text").toString().contains(kGoodKey));
        }
        shoot(app, QStringLiteral("settings-models-key-light"));

        // The model's address: a model of the service (the provider the form
        // starts on, its key variable the one just saved) on the local
        // stand-in for the service, typed into the models card and added.
        QQuickItem* card = app.ui().waitForItem(QStringLiteral("settings.models.section"));
        QVERIFY(card);
        auto* section = card->property("section").value<app::ProviderModelsSection*>();
        QVERIFY(section);
        // The service is chosen in the provider picker with the keyboard.
        QQuickItem* provider = app.ui().find(QStringLiteral("settings.models.provider"));
        QVERIFY(provider);
        int tarnwell = -1;
        const QVariantList providers = provider->property("options").toList();
        for (int i = 0; i < providers.size(); ++i) {
            if (providers[i].toMap().value(QStringLiteral("value")) == QStringLiteral("tarnwell")) {
                tarnwell = i;
            }
        }
        QVERIFY(tarnwell >= 0);
        provider->forceActiveFocus();
        app.ui().settle();
        for (int i = provider->property("currentIndex").toInt(); i < tarnwell; ++i) {
            app.ui().key(Qt::Key_Down);
        }
        for (int i = provider->property("currentIndex").toInt(); i > tarnwell; --i) {
            app.ui().key(Qt::Key_Up);
        }
        QCOMPARE(section->selectedProviderId(), QStringLiteral("tarnwell"));
        QCOMPARE(section->apiKeyEnvName(), QStringLiteral("TARNWELL_API_KEY"));
        const QString myModel = QStringLiteral("我的服务模型");
        const QString address = QString::fromStdString(app.model().baseUrl());
        for (const auto& [field, text] :
             {std::pair{QStringLiteral("settings.models.customName"), myModel},
              std::pair{QStringLiteral("settings.models.customModelId"), QStringLiteral("service-model-1")},
              std::pair{QStringLiteral("settings.models.customBaseURL"), address}}) {
            QVERIFY2(revealAndClick(app, field), qPrintable(field));
            app.ui().key(Qt::Key_A, Qt::ControlModifier);
            app.ui().type(text);
            QCOMPARE(textOf(app.ui(), field), text);
        }
        QCOMPARE(section->customBaseURL(), address);
        const int rowsBefore = int(app.ui().all(QStringLiteral("settings.models.row")).size());
        QVERIFY(revealAndClick(app, QStringLiteral("settings.models.add")));
        QVERIFY(WindowDriver::waitUntil([&] {
            return int(app.ui().all(QStringLiteral("settings.models.row")).size()) == rowsBefore + 1;
        }));
        // The models file names the key's variable, never the key.
        const QByteArray models = fileBytes(app.homePath() + QStringLiteral("/.mirel/models.json"));
        QVERIFY(models.contains(address.toUtf8()));
        QVERIFY(models.contains("TARNWELL_API_KEY"));
        QVERIFY(!models.contains(kGoodKey.toUtf8()));
        closeByEscape(app);

        // Chosen in the composer's model menu, the model answers the next
        // message, typed and sent as a user does: the reply streams from the
        // service, which saw the key and the model id.
        QVERIFY(app.ui().click(QStringLiteral("chat.composer.model")));
        QVERIFY(app.ui().click(app.ui().waitForItem(QStringLiteral("chat.composer.model.") + myModel)));
        QCOMPARE(app.session().composer()->selectedModel(), myModel);
        QCOMPARE(textOf(app.ui(), QStringLiteral("chat.composer.model.label")), myModel);
        app.model().enqueue(ModelScript::text({"Hel", "lo"}));
        const size_t before = app.model().requests().size();
        QVERIFY(app.ui().typeInto(QStringLiteral("chat.composer.input.field"), QStringLiteral("hi")));
        app.ui().key(Qt::Key_Return);
        QVERIFY2(waitForStreamedReply(app), replyState(app).constData());
        QCOMPARE(app.lastReply()->text, QStringLiteral("Hello"));
        const auto requests = app.model().requests();
        QCOMPARE(requests.size(), before + 1);
        QCOMPARE(QString::fromStdString(requests.back().header("Authorization").value_or("")),
                 QStringLiteral("Bearer ") + kGoodKey);
        const nlohmann::json body = nlohmann::json::parse(requests.back().body);
        QCOMPARE(body.value("model", ""), "service-model-1");
        QVERIFY(body.dump().find("hi") != std::string::npos);
        shoot(app, QStringLiteral("settings-new-user-reply-light"));

        // A wrong key: stored, but the balance service refuses it.
        QVERIFY(openSettingsByKey(app));
        QVERIFY(app.ui().click(QStringLiteral("settings.nav.models")));
        QVERIFY(app.ui().typeInto(QStringLiteral("settings.models.keyField"), kWrongKey));
        QVERIFY(app.ui().click(QStringLiteral("settings.models.save")));
        QVERIFY(waitForText(app.ui(), QStringLiteral("settings.models.keyStatus"),
                            QStringLiteral("已配置 ...") + kWrongKey.right(4)));
        QVERIFY(app.waitForEngine());
        QVERIFY(app.ui().click(QStringLiteral("settings.account.refresh")));
        QVERIFY(waitForText(app.ui(), QStringLiteral("settings.account.balanceLine"),
                            QStringLiteral("余额查询失败，请稍后重试")));
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.account.balance")), QStringLiteral("--"));
        closeByEscape(app);

        // Neither key in a record of the app, a file of the engine's logs or
        // any command line.
        for (const LogEvent& e : app.log().events()) {
            for (const auto& [name, value] : e.fields) {
                QVERIFY2(!value.contains(kGoodKey) && !value.contains(kWrongKey), qPrintable(e.event));
            }
            QVERIFY(!e.event.contains(kGoodKey));
        }
        const QString logs = app.homePath() + QStringLiteral("/.local/state");
        QCOMPARE(filesHolding(logs, kGoodKey.toUtf8()), QStringList());
        QCOMPARE(filesHolding(logs, kWrongKey.toUtf8()), QStringList());
        QCOMPARE(commandLinesHolding(kGoodKey.toUtf8()), QStringList());
        QCOMPARE(commandLinesHolding(kWrongKey.toUtf8()), QStringList());
    }

    // The engine pane: both kinds and back, the launch figures, and a kind
    // that cannot start shows its error beside the last figures.
    void enginePaneSwitchesKinds() {
        AppHarness app(standIn());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        QVERIFY(openSettingsByKey(app));
        QVERIFY(app.ui().click(QStringLiteral("settings.nav.models")));
        QVERIFY(app.ui().waitForItem(QStringLiteral("settings.engine.pane")));
        auto* engine = app.session().engine();
        for (const auto& [button, choice] : {std::pair{QStringLiteral("settings.engine.mirel-server"),
                                                       app::EngineChoices::EngineChoice::mirelServer},
                                             std::pair{QStringLiteral("settings.engine.qex-base"),
                                                       app::EngineChoices::EngineChoice::qexBase}}) {
            QSignalSpy busy(engine, &app::EngineArea::engineBusyChanged);
            QVERIFY(revealAndClick(app, button));
            QVERIFY(app.waitForEngine());
            // Busy while it ran (a local engine may be up before the next frame).
            QVERIFY(busy.count() >= 2);
            QCOMPARE(engine->activeEngineValue(), choice);
            QVERIFY(app.ui().waitForItem(QStringLiteral("settings.engine.coldStart")));
            QVERIFY(
                textOf(app.ui(), QStringLiteral("settings.engine.coldStart")).startsWith("最近一次冷启动："));
            QVERIFY(textOf(app.ui(), QStringLiteral("settings.engine.coldStart")).endsWith(" ms"));
        }
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.engine.mirel-server")),
                 QStringLiteral("mirel-server（独立试验版）"));
        {
            mirel::testing::EnvVar broken("MIREL_SERVER_PATH", "/bin/false");
            QVERIFY(revealAndClick(app, QStringLiteral("settings.engine.mirel-server")));
            QVERIFY(WindowDriver::waitUntil([&] { return !engine->engineBusy(); }, std::chrono::seconds(30)));
        }
        QVERIFY(app.ui().waitForItem(QStringLiteral("settings.engine.error")));
        QVERIFY(!textOf(app.ui(), QStringLiteral("settings.engine.error")).isEmpty());
        QCOMPARE(engine->activeEngineValue(), app::EngineChoices::EngineChoice::qexBase);
        QVERIFY(app.ui().find(QStringLiteral("settings.engine.coldStart")));
        shoot(app, QStringLiteral("settings-engine-error"));
    }

    // A provider's live model list: its key saved under the provider's
    // variable, the list fetched with it, a chip picked and added; chosen
    // in the general pane it becomes the composer's model and the next turn
    // goes to the provider with that model id and key.
    void providerModelBecomesTheTurnsModel() {
        const std::string providerKey = "pk-provider-5566778899";
        LocalHttpServer provider([&](const HttpRequest& request, HttpResponder& response) {
            if (request.method == "GET" && request.path() == "/v1/models") {
                response.respondJson(
                    200, R"({"data":[{"id":"beta-2"},{"id":"alpha-1","display_name":"Alpha One"}]})");
                return;
            }
            if (request.method == "POST" && request.path() == "/v1/chat/completions") {
                response.respond(200, {{"Content-Type", "text/event-stream"}},
                                 "data: " + mirel::testing::sseDeltaEvent("from provider").substr(6) +
                                     "\n\ndata: [DONE]\n\n");
                return;
            }
            response.respond(404, "no such page");
        });
        AppHarness app(standIn());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        auto* section = openModelsSection(app);
        QVERIFY(section);
        section->setSelectedProviderId(QStringLiteral("custom"));
        QCOMPARE(section->apiKeyEnvName(), QStringLiteral("CUSTOM_API_KEY"));
        QVERIFY(waitForText(app.ui(), QStringLiteral("settings.models.suggestionsHeader"),
                            QStringLiteral("预设模型:")));
        section->setCustomBaseURL(QString::fromStdString(provider.baseUrl()) + QStringLiteral("/v1"));
        QVERIFY(revealAndClick(app, QStringLiteral("settings.models.providerKeyField")) &&
                app.ui().typeInto(QStringLiteral("settings.models.providerKeyField"),
                                  QString::fromStdString(providerKey)));
        // A key whose save fails stays in the field to be saved again.
        const QString credentials = app.homePath() + QStringLiteral("/.qex/.credentials.yaml");
        QVERIFY(QDir().mkpath(credentials));
        QVERIFY(revealAndClick(app, QStringLiteral("settings.models.saveAndFetch")));
        QVERIFY(waitForText(app.ui(), QStringLiteral("settings.models.fetchNote"),
                            QStringLiteral("Key 保存失败")));
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.models.providerKeyField")),
                 QString::fromStdString(providerKey));
        QVERIFY(QDir(credentials).removeRecursively());
        QVERIFY(revealAndClick(app, QStringLiteral("settings.models.saveAndFetch")));
        QVERIFY(waitForText(app.ui(), QStringLiteral("settings.models.fetchNote"),
                            QStringLiteral("已实时拉取 2 个最新模型")));
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.models.providerKeyField")), QString());
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.models.suggestionsHeader")),
                 QStringLiteral("最新可用模型:"));
        QVERIFY(textOf(app.ui(), QStringLiteral("settings.models.providerKeyStatus")).startsWith("已配置 "));
        QCOMPARE(provider.requests().front().header("Authorization").value_or(""), "Bearer " + providerKey);
        // Sorted by id: alpha-1 first, already filled in; pick beta-2.
        QCOMPARE(section->customModelId(), QStringLiteral("alpha-1"));
        const auto chips = app.ui().all(QStringLiteral("settings.models.chip"));
        QCOMPARE(chips.size(), 2);
        chips[1]->forceActiveFocus();
        app.ui().settle();
        QVERIFY(app.ui().click(chips[1]));
        QCOMPARE(section->customModelId(), QStringLiteral("beta-2"));
        section->setCustomName(QStringLiteral("Beta Two"));
        const int rowsBefore = int(app.ui().all(QStringLiteral("settings.models.row")).size());
        QVERIFY(revealAndClick(app, QStringLiteral("settings.models.add")));
        QVERIFY(WindowDriver::waitUntil([&] {
            return int(app.ui().all(QStringLiteral("settings.models.row")).size()) == rowsBefore + 1;
        }));
        shoot(app, QStringLiteral("settings-models-provider-light"));

        QVERIFY(app.ui().click(QStringLiteral("settings.nav.general")));
        QQuickItem* picker = app.ui().waitForItem(QStringLiteral("settings.general.model"));
        QVERIFY(picker);
        QVERIFY(picker->property("options").toList().size() >= 4);
        QMetaObject::invokeMethod(picker, "picked", Q_ARG(QVariant, QVariant(QStringLiteral("Beta Two"))));
        QCOMPARE(app.session().composer()->selectedModel(), QStringLiteral("Beta Two"));
        closeByEscape(app);

        app.send(QStringLiteral("hello provider"));
        QVERIFY2(waitForStreamedReply(app), replyState(app).constData());
        QCOMPARE(app.lastReply()->text, QStringLiteral("from provider"));
        const auto requests = provider.requests();
        const auto turn = std::find_if(requests.begin(), requests.end(), [](const HttpRequest& r) {
            return r.path() == "/v1/chat/completions";
        });
        QVERIFY(turn != requests.end());
        QCOMPARE(nlohmann::json::parse(turn->body).value("model", ""), "beta-2");
        QCOMPARE(turn->header("Authorization").value_or(""), "Bearer " + providerKey);
    }

    // A model of each wire style, added through the models pane with its
    // key and chosen in the general pane, gets its streamed reply through
    // the window from a service that speaks that style.
    void aModelOfEachWireStyleStreamsItsReply() {
        using mirel::testing::ModelStyle;
        const std::string providerKey = "pk-style-24681357";
        AppHarness app(standIn());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        struct Style {
            ModelStyle style;
            const char* base; // after the service's address
            const char* path; // where the turn's request goes
        };
        const Style styles[] = {
            {ModelStyle::completions, "/v1", "/v1/chat/completions"},
            {ModelStyle::responses, "/v1", "/v1/responses"},
            {ModelStyle::anthropic, "", "/v1/messages"},
            {ModelStyle::gemini, "/v1beta", "/v1beta/models/style-model:streamGenerateContent"},
            {ModelStyle::mistral, "", "/v1/conversations"},
        };
        bool keySaved = false;
        for (const auto& s : styles) {
            const QString name = QString::fromStdString(mirel::testing::styleName(s.style));
            const QString reply = QStringLiteral("from ") + name;
            mirel::testing::ScriptedModelServer service(s.style);
            service.setDefault(ModelScript::text({"from ", name.toStdString()}));

            auto* section = openModelsSection(app);
            QVERIFY(section);
            section->setSelectedProviderId(QStringLiteral("custom"));
            section->setSelectedProtocol(name);
            QCOMPARE(section->selectedProtocol(), name);
            section->setCustomBaseURL(QString::fromStdString(service.baseUrl()) +
                                      QString::fromLatin1(s.base));
            if (!keySaved) {
                QVERIFY(revealAndClick(app, QStringLiteral("settings.models.providerKeyField")) &&
                        app.ui().typeInto(QStringLiteral("settings.models.providerKeyField"),
                                          QString::fromStdString(providerKey)));
                QVERIFY(revealAndClick(app, QStringLiteral("settings.models.saveAndFetch")));
                QVERIFY(WindowDriver::waitUntil([&] {
                    return textOf(app.ui(), QStringLiteral("settings.models.providerKeyStatus"))
                        .startsWith("已配置 ");
                }));
                QVERIFY(WindowDriver::waitUntil([&] { return !section->fetching(); }));
                keySaved = true;
            }
            section->setCustomModelId(QStringLiteral("style-model"));
            section->setCustomName(QStringLiteral("Style ") + name);
            const int rowsBefore = int(app.ui().all(QStringLiteral("settings.models.row")).size());
            QVERIFY(revealAndClick(app, QStringLiteral("settings.models.add")));
            QVERIFY(WindowDriver::waitUntil([&] {
                return int(app.ui().all(QStringLiteral("settings.models.row")).size()) == rowsBefore + 1;
            }));

            QVERIFY(app.ui().click(QStringLiteral("settings.nav.general")));
            QQuickItem* picker = app.ui().waitForItem(QStringLiteral("settings.general.model"));
            QVERIFY(picker);
            QMetaObject::invokeMethod(picker, "picked",
                                      Q_ARG(QVariant, QVariant(QStringLiteral("Style ") + name)));
            QCOMPARE(app.session().composer()->selectedModel(), QStringLiteral("Style ") + name);
            closeByEscape(app);

            app.send(QStringLiteral("hello ") + name);
            QVERIFY2(waitForStreamedReply(app), replyState(app).constData());
            QCOMPARE(app.lastReply()->text, reply);
            const auto requests = service.requests();
            const auto turn = std::find_if(requests.begin(), requests.end(), [&](const HttpRequest& r) {
                return r.method == "POST" && r.path() == s.path;
            });
            QVERIFY2(turn != requests.end(), s.path);
            QVERIFY(turn->body.find("hello " + name.toStdString()) != std::string::npos);
            QVERIFY(turn->target.find(providerKey) == std::string::npos);
        }
    }

    // Each general preference is stored, all seven reach the stand-in engine
    // with every change, and they are still set after a restart.
    void generalPreferencesReachTheEngineAndLast() {
        AppHarness app(standIn());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        QVERIFY(openSettingsByKey(app));
        QVERIFY(app.ui().click(QStringLiteral("settings.nav.general")));
        QVERIFY(app.ui().waitForItem(QStringLiteral("settings.general.pane")));
        QVERIFY(!app.session().services().defaults()->contains(QStringLiteral("mirel.general.language")));
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.general.workspace")).left(9),
                 QStringLiteral("当前工作区根目录："));
        shoot(app, QStringLiteral("settings-general-light"));

        auto pick = [&](const char* name, const QVariant& value) {
            QQuickItem* picker = app.ui().waitForItem(QString::fromLatin1(name));
            QVERIFY(picker);
            QMetaObject::invokeMethod(picker, "picked", Q_ARG(QVariant, value));
            app.ui().settle();
        };
        pick("settings.general.language", QStringLiteral("en"));
        pick("settings.general.reasoningEffort", QStringLiteral("max"));
        pick("settings.general.approvalPolicy", QStringLiteral("always_ask"));
        pick("settings.general.compactionThreshold", 90);
        for (const char* name : {"settings.general.imageOffload", "settings.general.autoSessionTitle",
                                 "settings.general.autoCompaction"}) {
            QVERIFY(revealAndClick(app, QString::fromLatin1(name)));
        }
        // Compaction off hides its threshold.
        QVERIFY(WindowDriver::waitUntil(
            [&] { return !app.ui().find(QStringLiteral("settings.general.compactionThreshold")); }));

        const nlohmann::json expected = {
            {"language", "en"},         {"reasoningEffort", "max"},  {"approvalPolicy", "always_ask"},
            {"autoCompaction", false},  {"compactionThreshold", 90}, {"imageOffload", false},
            {"autoSessionTitle", false}};
        QString settingsFile;
        QVERIFY(WindowDriver::waitUntil(
            [&] {
                QDirIterator it(app.homePath(), {QStringLiteral("remote-settings.json")},
                                QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                if (!it.hasNext()) {
                    return false;
                }
                settingsFile = it.next();
                try {
                    const auto file = nlohmann::json::parse(fileBytes(settingsFile).toStdString());
                    const auto& stored = file.contains("settings") ? file["settings"] : file;
                    for (const auto& [key, value] : expected.items()) {
                        if (!stored.contains(key) || stored[key] != value) {
                            return false;
                        }
                    }
                    return true;
                } catch (const std::exception&) {
                    return false;
                }
            },
            std::chrono::seconds(15)));

        closeByEscape(app);
        QVERIFY(app.restart());
        QVERIFY(openSettingsByKey(app));
        QVERIFY(app.ui().click(QStringLiteral("settings.nav.general")));
        QQuickItem* language = app.ui().waitForItem(QStringLiteral("settings.general.language"));
        QCOMPARE(language->property("displayText").toString(), QStringLiteral("English"));
        QCOMPARE(app.ui()
                     .find(QStringLiteral("settings.general.reasoningEffort"))
                     ->property("displayText")
                     .toString(),
                 QStringLiteral("Max（深度）"));
        QCOMPARE(app.ui()
                     .find(QStringLiteral("settings.general.approvalPolicy"))
                     ->property("displayText")
                     .toString(),
                 QStringLiteral("每次工具调用询问"));
        QCOMPARE(
            app.ui().find(QStringLiteral("settings.general.autoCompaction"))->property("checked").toBool(),
            false);
        QCOMPARE(app.ui().find(QStringLiteral("settings.general.imageOffload"))->property("checked").toBool(),
                 false);
        QCOMPARE(
            app.ui().find(QStringLiteral("settings.general.autoSessionTitle"))->property("checked").toBool(),
            false);
        QCOMPARE(app.session()
                     .services()
                     .defaults()
                     ->value(QStringLiteral("mirel.general.compactionThreshold"))
                     .toInt(),
                 90);
    }

    // Theme, row height and code font act on the window at once and come
    // back after a restart; the layout pill switches the mode.
    void appearanceAppliesAndLasts() {
        AppHarness::Options options;
        options.engine = std::nullopt;
        AppHarness app(options);
        QVERIFY2(app.start(), qPrintable(app.failure()));
        QVERIFY(openSettingsByKey(app));
        QVERIFY(app.ui().find(QStringLiteral("settings.appearance.pane")));
        QObject* tokens = design::MirelTokensQml::shared();
        QVERIFY(app.ui().click(QStringLiteral("settings.theme.dark")));
        QCOMPARE(app.layout().windowAppearance()->appearanceText(), QStringLiteral("dark"));
        QVERIFY(tokens->property("dark").toBool());
        const QColor darkWindow = app.ui().grab().pixelColor(2, app.window()->height() / 2);
        QVERIFY(app.ui().click(QStringLiteral("settings.theme.light")));
        QVERIFY(!tokens->property("dark").toBool());
        QVERIFY(app.ui().grab().pixelColor(2, app.window()->height() / 2) != darkWindow);
        QVERIFY(app.ui().click(QStringLiteral("settings.theme.dark")));
        QVERIFY(app.ui().click(QStringLiteral("settings.rowHeight.28")));
        QCOMPARE(app.layout().sidebar()->botRowHeight(), 28.0);
        QVERIFY(app.ui().click(QStringLiteral("settings.codeFont.sfmono")));
        QCOMPARE(app.session().files()->codeFontValue(), app::CodeFonts::CodeFont::sfMono);
        const QString mode = app.layout().modeText();
        QVERIFY(app.ui().click(mode == "chat" ? QStringLiteral("settings.layout.ide")
                                              : QStringLiteral("settings.layout.chat")));
        QVERIFY(app.layout().modeText() != mode);
        closeByEscape(app);

        QVERIFY(app.restart());
        QCOMPARE(app.layout().windowAppearance()->appearanceText(), QStringLiteral("dark"));
        QVERIFY(tokens->property("dark").toBool());
        QCOMPARE(app.layout().sidebar()->botRowHeight(), 28.0);
        QCOMPARE(app.session().files()->codeFontValue(), app::CodeFonts::CodeFont::sfMono);
        QVERIFY(app.ui().click(QStringLiteral("sidebar.settings")) || openSettingsByKey(app));
        QVERIFY(app.ui().waitForItem(QStringLiteral("settings.modal")));
        QVERIFY(app.ui().click(QStringLiteral("settings.theme.system")));
        QCOMPARE(app.layout().windowAppearance()->appearanceText(), QStringLiteral("system"));
    }

    // Presets: created, edited, saved and deleted through the pane, and the
    // file carries them into the next run.
    void presetsAreKeptAcrossRestarts() {
        AppHarness::Options options;
        options.engine = std::nullopt;
        AppHarness app(options);
        QVERIFY2(app.start(), qPrintable(app.failure()));
        QVERIFY(openSettingsByKey(app));
        QVERIFY(app.ui().click(QStringLiteral("settings.nav.presets")));
        QVERIFY(app.ui().waitForItem(QStringLiteral("settings.presets.pane")));
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.presets.name")), QStringLiteral("标准模式"));
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.presets.temperature")),
                 QStringLiteral("Temperature 0.70"));
        QVERIFY(!app.ui().find(QStringLiteral("settings.presets.delete")));

        QVERIFY(app.ui().click(QStringLiteral("settings.presets.create")));
        QVERIFY(
            waitForText(app.ui(), QStringLiteral("settings.presets.notice"), QStringLiteral("已新建预设")));
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.presets.name")), QStringLiteral("新预设"));
        QVERIFY(app.ui().find(QStringLiteral("settings.presets.delete")));
        QQuickItem* name = app.ui().find(QStringLiteral("settings.presets.name"));
        QVERIFY(app.ui().click(name));
        app.ui().key(Qt::Key_A, Qt::ControlModifier);
        app.ui().type(QStringLiteral("我的预设"));
        QVERIFY(app.ui().click(QStringLiteral("settings.presets.save")));
        QVERIFY(waitForText(app.ui(), QStringLiteral("settings.presets.notice"),
                            QStringLiteral("已保存到 ~/.mirel/presets.json")));
        // The built-in "std" overridden, then its override deleted.
        // The row clicked at once after the save lands on the row shown.
        QVERIFY(app.ui().click(QStringLiteral("settings.presets.row.std")));
        QVERIFY(WindowDriver::waitUntil([&] {
            return app.ui().find(QStringLiteral("settings.presets.row.std"))->property("selected").toBool();
        }));
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.presets.name")), QStringLiteral("标准模式"));
        QVERIFY(app.ui().click(QStringLiteral("settings.presets.save")));
        QVERIFY(waitForText(app.ui(), QStringLiteral("settings.presets.notice"),
                            QStringLiteral("已保存到 ~/.mirel/presets.json")));
        QVERIFY(app.ui().click(QStringLiteral("settings.presets.delete")));
        QVERIFY(waitForText(app.ui(), QStringLiteral("settings.presets.notice"),
                            QStringLiteral("已删除自定义预设")));
        shoot(app, QStringLiteral("settings-presets-light"));
        closeByEscape(app);
        QVERIFY2(fileBytes(app.homePath() + QStringLiteral("/.mirel/presets.json")).contains("我的预设"),
                 "after close");

        QVERIFY(app.restart());
        QVERIFY2(fileBytes(app.homePath() + QStringLiteral("/.mirel/presets.json")).contains("我的预设"),
                 "after restart");
        QVERIFY(openSettingsByKey(app));
        QVERIFY(app.ui().click(QStringLiteral("settings.nav.presets")));
        QVERIFY(app.ui().waitForItem(QStringLiteral("settings.presets.pane")));
        const auto rows = app.ui().all(QStringLiteral("settings.presets.row.std"));
        QCOMPARE(rows.size(), 1);
        const auto file = nlohmann::json::parse(
            fileBytes(app.homePath() + QStringLiteral("/.mirel/presets.json")).toStdString());
        QVERIFY2(file.size() == 1, file.dump().c_str());
        QCOMPARE(QString::fromStdString(file[0]["name"].get<std::string>()), QStringLiteral("我的预设"));
        const QString id = QString::fromStdString(file[0]["id"].get<std::string>());
        QVERIFY(id.startsWith("preset-"));
        QVERIFY(app.ui().click(QStringLiteral("settings.presets.row.") + id));
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.presets.name")), QStringLiteral("我的预设"));
        QVERIFY(app.ui().click(QStringLiteral("settings.presets.delete")));
        QVERIFY(waitForText(app.ui(), QStringLiteral("settings.presets.notice"),
                            QStringLiteral("已删除自定义预设")));
        QCOMPARE(nlohmann::json::parse(
                     fileBytes(app.homePath() + QStringLiteral("/.mirel/presets.json")).toStdString())
                     .size(),
                 size_t(0));
    }

    // A presets file that did not read whole is set aside before the pane's
    // first write, and the app's log says so.
    void aPresetsFileThatDidNotReadIsSetAsideWithAWarning() {
        AppHarness::Options options;
        options.engine = std::nullopt;
        AppHarness app(options);
        const QString file = app.homePath() + QStringLiteral("/.mirel/presets.json");
        QVERIFY(QDir().mkpath(app.homePath() + QStringLiteral("/.mirel")));
        QFile presets(file);
        QVERIFY(presets.open(QIODevice::WriteOnly));
        presets.write(R"([{"id": 7}])");
        presets.close();
        QVERIFY2(app.start(), qPrintable(app.failure()));
        QVERIFY(openSettingsByKey(app));
        QVERIFY(app.ui().click(QStringLiteral("settings.nav.presets")));
        QVERIFY(app.ui().waitForItem(QStringLiteral("settings.presets.pane")));
        QVERIFY(app.ui().click(QStringLiteral("settings.presets.create")));
        QVERIFY(
            waitForText(app.ui(), QStringLiteral("settings.presets.notice"), QStringLiteral("已新建预设")));
        const auto aside = app.events(QStringLiteral("state.store"), QStringLiteral("state.set_aside"));
        QCOMPARE(aside.size(), size_t(1));
        QCOMPARE(aside[0].level, QStringLiteral("WARN"));
        QCOMPARE(aside[0].fields.at(QStringLiteral("file")), QStringLiteral("presets.json"));
    }

    // A mouse click on a preset row right after typing into the draft, and
    // right after saving what was typed, selects that row and loads it.
    void presetRowClickRightAfterTyping() {
        AppHarness::Options options;
        options.engine = std::nullopt;
        AppHarness app(options);
        QVERIFY2(app.start(), qPrintable(app.failure()));
        QVERIFY(openSettingsByKey(app));
        QVERIFY(app.ui().click(QStringLiteral("settings.nav.presets")));
        QQuickItem* pane = app.ui().waitForItem(QStringLiteral("settings.presets.pane"));
        QVERIFY(pane);
        auto* presets = pane->property("presets").value<app::AgentPresetsPane*>();
        QVERIFY(presets);
        // Saves change single rows: the rows on screen are never all rebuilt.
        QSignalSpy resets(presets->presets(), &QAbstractItemModel::modelReset);
        struct Case {
            const char* field;
            bool save;
            const char* row;
            const char* name;
        };
        for (const Case c : {Case{"settings.presets.name", false, "creative", "创造模式"},
                             Case{"settings.presets.prompt", false, "strict", "严谨编码"},
                             Case{"settings.presets.name", true, "std", "标准模式"},
                             Case{"settings.presets.prompt", true, "creative", "创造模式"}}) {
            const QByteArray what = QByteArray(c.field) + (c.save ? " saved, then " : ", then ") + c.row;
            QVERIFY(app.ui().typeInto(QString::fromLatin1(c.field), QStringLiteral("改动")));
            if (c.save) {
                QVERIFY(app.ui().click(QStringLiteral("settings.presets.save")));
                QVERIFY(waitForText(app.ui(), QStringLiteral("settings.presets.notice"),
                                    QStringLiteral("已保存到 ~/.mirel/presets.json")));
            }
            const QString row = QStringLiteral("settings.presets.row.") + QString::fromLatin1(c.row);
            QVERIFY(app.ui().click(row));
            QVERIFY2(
                WindowDriver::waitUntil([&] { return app.ui().find(row)->property("selected").toBool(); }),
                what.constData());
            QCOMPARE(textOf(app.ui(), QStringLiteral("settings.presets.name")), QString::fromUtf8(c.name));
        }
        QCOMPARE(resets.count(), 0);
        // By keyboard: a focused row takes Return; its saved override shows.
        app.ui().find(QStringLiteral("settings.presets.row.strict"))->forceActiveFocus();
        app.ui().key(Qt::Key_Return);
        QVERIFY(app.ui().find(QStringLiteral("settings.presets.row.strict"))->property("selected").toBool());
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.presets.name")), QStringLiteral("严谨编码改动"));
    }

    // The account pane, which no tab shows: switches and name survive a
    // restart; the sign-in has no service here and says so.
    void accountPaneKeepsSwitchesAndFailsSignIn() {
        AppHarness::Options options;
        options.engine = std::nullopt;
        AppHarness app(options);
        QVERIFY2(app.start(), qPrintable(app.failure()));
        QVERIFY(openSettingsByKey(app));
        for (const QString& tab : kTabs) {
            QVERIFY(app.ui().click(QStringLiteral("settings.nav.") + tab));
            QVERIFY2(!app.ui().find(QStringLiteral("settings.account.applePane")), qPrintable(tab));
        }
        closeByEscape(app);

        QVERIFY(hostAccountPane(app));
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.account.title")),
                 QStringLiteral("本地优先模式（未登录 Apple 账号）"));
        QVERIFY(!app.ui().find(QStringLiteral("settings.account.sync.syncBots")));
        QVERIFY(app.ui().click(QStringLiteral("settings.account.appleSignIn")));
        QVERIFY(textOf(app.ui(), QStringLiteral("settings.account.notice")).startsWith("当前为本地开发构建"));
        QVERIFY(app.ui().click(QStringLiteral("settings.account.icloudToggle")));
        QVERIFY(app.ui().waitForItem(QStringLiteral("settings.account.sync.syncMemory")));
        QCOMPARE(
            app.ui().find(QStringLiteral("settings.account.sync.syncBots"))->property("checked").toBool(),
            true);
        QCOMPARE(
            app.ui().find(QStringLiteral("settings.account.sync.syncMemory"))->property("checked").toBool(),
            false);
        QVERIFY(app.ui().click(QStringLiteral("settings.account.sync.syncMemory")));
        QVERIFY(app.ui().click(QStringLiteral("settings.account.sync.syncTags")));
        app.session().services().defaults()->setValue(app::AccountSyncPane::signedInNameKey,
                                                      QStringLiteral("林晓"));

        QVERIFY(app.restart());
        QVERIFY(hostAccountPane(app));
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.account.title")), QStringLiteral("林晓"));
        QVERIFY(!app.ui().find(QStringLiteral("settings.account.notice")));
        QCOMPARE(
            app.ui().find(QStringLiteral("settings.account.sync.syncMemory"))->property("checked").toBool(),
            true);
        QCOMPARE(
            app.ui().find(QStringLiteral("settings.account.sync.syncTags"))->property("checked").toBool(),
            false);
        QVERIFY(app.ui().click(QStringLiteral("settings.account.signOut")));
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.account.notice")),
                 QStringLiteral("已切换回纯本地模式。"));
        QVERIFY(!app.ui().find(QStringLiteral("settings.account.sync.syncMemory")));
    }

    // Each harness has its own home, and with it its own settings file: a
    // value one test stores is not what the next one finds.
    void eachHomeHasItsOwnSettingsFile() {
        AppHarness::Options options;
        options.engine = std::nullopt;
        options.window = false;
        const QString key = QStringLiteral("mirel.general.language");
        {
            AppHarness first(options);
            QVERIFY2(first.start(), qPrintable(first.failure()));
            first.session().services().defaults()->setValue(key, QStringLiteral("en"));
            first.session().services().flushPendingWrites();
        }
        AppHarness second(options);
        QVERIFY2(second.start(), qPrintable(second.failure()));
        QVERIFY(!second.session().services().defaults()->contains(key));
        second.session().services().defaults()->setValue(key, QStringLiteral("zh"));
        QVERIFY(second.restart());
        QCOMPARE(second.session().services().defaults()->stringValue(key), QStringLiteral("zh"));
    }

    // The phone tab: the introduction with the store button and the
    // embedded pairing panel, both at once, in either appearance. The panel
    // is built anew, and asks the plug-in again, whenever the tab is chosen;
    // the store button opens the store page and leaves the window as it was.
    void phonePaneShowsPairingAndTheStoreButton() {
        AppHarness::Options options;
        options.engine = std::nullopt;
        AppHarness app(options);
        QVERIFY2(app.start(), qPrintable(app.failure()));
        const auto plugin = startPhonePlugin(app);
        QVERIFY(plugin);
        BrowserSeam browser;
        size_t asked = 0;
        for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
            app.layout().windowAppearance()->setAppearance(appearance);
            QVERIFY(openSettingsByKey(app));
            QVERIFY(app.ui().click(QStringLiteral("settings.nav.mobile")));
            QCOMPARE(textOf(app.ui(), QStringLiteral("settings.header.title")), QStringLiteral("手机端连接"));
            QQuickItem* pane = app.ui().waitForItem(QStringLiteral("settings.mobile.pane"));
            QVERIFY(pane);
            QCOMPARE(textOf(app.ui(), QStringLiteral("settings.mobile.heading")),
                     QStringLiteral("用手机连接本机 Mirel / QEX"));
            QQuickItem* embedded = app.ui().find(QStringLiteral("pairing.qr.embedded"));
            QVERIFY(embedded && pane->isAncestorOf(embedded));
            QVERIFY(!app.ui().find(QStringLiteral("pairing.qr.close")));
            QVERIFY(!app.ui().find(QStringLiteral("settings.account.applePane")));
            QVERIFY(plugin->waitForRequests(++asked, std::chrono::seconds(15)));
            QVERIFY(waitForText(
                app.ui(), QStringLiteral("pairing.qr.link"),
                QStringLiteral("qexsorvan://connect?host=192.168.1.20&port=3091&pair=Zq81xL…&v=2")));
            QVERIFY(app.ui().find(QStringLiteral("pairing.qr.image")));
            shoot(app, QStringLiteral("settings-mobile-pairing-") + appearance);

            // Another tab and back: a new panel, a new offer.
            QVERIFY(app.ui().click(QStringLiteral("settings.nav.general")));
            QVERIFY(!app.ui().find(QStringLiteral("pairing.qr.embedded")));
            QVERIFY(app.ui().click(QStringLiteral("settings.nav.mobile")));
            QVERIFY(plugin->waitForRequests(++asked, std::chrono::seconds(15)));

            QVERIFY(app.ui().click(QStringLiteral("settings.mobile.appStore")));
            QVERIFY(WindowDriver::waitUntil([&] { return !browser.opened.isEmpty(); }));
            QCOMPARE(browser.opened.takeFirst(), QUrl(app::PairingPanel::qexSorvanAppStoreURL()));
            QVERIFY(app.layout().showsSettings());
            QVERIFY(app.ui().find(QStringLiteral("settings.nav.mobile"))->property("selected").toBool());
            QVERIFY(app.ui().find(QStringLiteral("pairing.qr.embedded")));
            closeByEscape(app);
        }
        QCOMPARE(plugin->requestCount(), asked);

        // The explanation keeps to two lines and ends in an ellipsis when
        // it needs more.
        QVERIFY(openSettingsByKey(app));
        QVERIFY(app.ui().click(QStringLiteral("settings.nav.mobile")));
        QQuickItem* explanation = app.ui().waitForItem(QStringLiteral("settings.mobile.explanation"));
        QVERIFY(explanation);
        QVERIFY(explanation->property("lineCount").toInt() <= 2);
        explanation->setWidth(90);
        app.ui().settle();
        QCOMPARE(explanation->property("lineCount").toInt(), 2);
        QVERIFY(explanation->property("truncated").toBool());
        closeByEscape(app);
    }

    // The accent ring marks where the keyboard is, not where the pointer
    // clicked: a control of the settings window looks the same after a click
    // as with the keyboard elsewhere, and shows the ring once the keyboard
    // reaches it (Tab, or the arrows through the side tabs).
    void aClickShowsNoFocusRingTheKeyboardDoes_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::newRow("side tab") << "appearance"
                                  << "settings.nav.models" << int(Qt::Key_Down);
        QTest::newRow("theme card") << "appearance"
                                    << "settings.theme.dark" << int(Qt::Key_Tab);
        QTest::newRow("row height pill") << "appearance"
                                         << "settings.rowHeight.28" << int(Qt::Key_Tab);
        QTest::newRow("layout pill") << "appearance"
                                     << "settings.layout.ide" << int(Qt::Key_Tab);
        QTest::newRow("preset row") << "presets"
                                    << "settings.presets.row.std" << int(Qt::Key_Tab);
        QTest::newRow("temperature slider") << "presets"
                                            << "settings.presets.temperatureSlider" << int(Qt::Key_Tab);
        QTest::newRow("switch") << "general"
                                << "settings.general.autoCompaction" << int(Qt::Key_Tab);
        // Panels of the inspector, not the settings window.
        QTest::newRow("plug-in switch") << "inspector:plugins"
                                        << "plugins.switch.markdown" << int(Qt::Key_Tab);
        QTest::newRow("button") << "inspector:profile"
                                << "profile.bot.summarize" << int(Qt::Key_Tab);
    }
    void aClickShowsNoFocusRingTheKeyboardDoes() {
        QFETCH(QString, tab);
        QFETCH(QString, control);
        QFETCH(int, key);
        AppHarness::Options options;
        options.engine = std::nullopt;
        AppHarness app(options);
        QVERIFY2(app.start(), qPrintable(app.failure()));
        if (tab == "inspector:plugins") {
            app.session().tabs()->openInspector(app::InspectorKind::plugins);
        } else if (tab == "inspector:profile") {
            app.session().tabs()->openBotProfile(app.session().roster()->currentBotID(), app.layout());
        } else {
            QVERIFY(openSettingsByKey(app));
            QVERIFY(app.ui().click(QStringLiteral("settings.nav.") + tab));
        }
        QQuickItem* item = app.ui().waitForItem(control);
        QVERIFY(item);
        // The control with a few points round it, where a ring would show
        // (found afresh each time: a row may be made again as it changes).
        auto look = [&] {
            app.ui().settle();
            item = app.ui().find(control);
            if (!item) {
                return QImage();
            }
            const QImage frame = app.ui().grab();
            const QRectF box = item->mapRectToScene(QRectF(-4, -4, item->width() + 8, item->height() + 8));
            return frame.copy(
                QRectF(box.topLeft() * frame.devicePixelRatio(), box.size() * frame.devicePixelRatio())
                    .toAlignedRect());
        };
        QVERIFY(app.ui().click(item));
        const QImage clicked = look();
        QVERIFY(item);
        // The keyboard elsewhere: on an item of its own beside the window's content.
        QQuickItem elsewhereItem(app.window()->contentItem());
        elsewhereItem.forceActiveFocus();
        QVERIFY(!item->hasActiveFocus());
        const QImage elsewhere = look();
        QVERIFY(!elsewhere.isNull());
        QVERIFY2(clicked == elsewhere, "a click drew a ring");

        // The keyboard reaches it from the item before it in the chain.
        QQuickItem* before = key == Qt::Key_Down ? app.ui().find(QStringLiteral("settings.nav.") + tab)
                                                 : item->nextItemInFocusChain(false);
        QVERIFY(before);
        before->forceActiveFocus();
        app.ui().key(key);
        QVERIFY(item->hasActiveFocus());
        QVERIFY2(look() != elsewhere, "the keyboard drew no ring");
        app.ui().screenshot(QStringLiteral("keyboard-on-") + control);
    }

    // A pane is there for the keyboard the moment it is on screen: with
    // nothing run in between but the events that finish the pane, Tab from
    // the close button lands on the new pane's first control, and Shift+Tab
    // from there goes back.
    void keyboardReachesAPaneRightAfterTheSwitch() {
        AppHarness app(standIn());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        QVERIFY(openSettingsByKey(app));
        app.ui().settle();
        QQuickItem* modal = app.ui().find(QStringLiteral("settings.modal"));
        QVERIFY(modal);
        const QList<std::pair<QString, QString>> firstControls = {
            {"general", "settings.general.language"}, {"models", "settings.models.keyField"},
            {"plugins", "plugins.switch.markdown"},   {"presets", "settings.presets.row.std"},
            {"mobile", "settings.mobile.appStore"},   {"appearance", "settings.theme.light"},
        };
        for (const auto& [tab, first] : firstControls) {
            app.ui().find(QStringLiteral("settings.nav.") + tab)->forceActiveFocus();
            QTest::keyClick(app.window(), Qt::Key_Return);
            QVERIFY(app.ui().find(QStringLiteral("settings.nav.") + tab)->property("selected").toBool());
            QVERIFY(WindowDriver::waitUntil([&] { return modal->property("paneTab").toString() == tab; }));
            QQuickItem* close = app.ui().find(QStringLiteral("settings.close"));
            close->forceActiveFocus();
            QTest::keyClick(app.window(), Qt::Key_Tab);
            QQuickItem* focused = app.window()->activeFocusItem();
            QVERIFY(focused);
            QCOMPARE(focused->objectName(), first);
            QTest::keyClick(app.window(), Qt::Key_Backtab);
            QCOMPARE(app.window()->activeFocusItem(), close);
            app.ui().settle();
        }
        closeByEscape(app);
    }

    // Tabs chosen faster than their panes are built: the pane on screen
    // stays until the last chosen tab's pane is complete, a pane chosen
    // away from is never shown, and going back to the tab on screen keeps
    // its pane as it is.
    void quickTabChoicesShowOnlyTheLastOne() {
        AppHarness::Options options;
        options.engine = std::nullopt;
        AppHarness app(options);
        QVERIFY2(app.start(), qPrintable(app.failure()));
        QVERIFY(openSettingsByKey(app));
        app.ui().settle();
        QQuickItem* modal = app.ui().find(QStringLiteral("settings.modal"));
        QQuickItem* appearancePane = app.ui().find(QStringLiteral("settings.appearance.pane"));
        QVERIFY(modal && appearancePane);
        const auto choose = [&](const QString& tab) {
            app.ui().find(QStringLiteral("settings.nav.") + tab)->forceActiveFocus();
            QTest::keyClick(app.window(), Qt::Key_Return);
        };
        int generalShown = 0;
        QQuickItem* shownPane = nullptr;
        const auto watch = connect(app.window(), &QQuickWindow::frameSwapped, this, [&] {
            generalShown += app.ui().find(QStringLiteral("settings.general.pane")) != nullptr;
        });

        // Away and straight back: the same appearance pane, nothing built.
        choose(QStringLiteral("general"));
        choose(QStringLiteral("appearance"));
        app.ui().settle();
        QCOMPARE(modal->property("paneTab").toString(), QStringLiteral("appearance"));
        QCOMPARE(app.ui().find(QStringLiteral("settings.appearance.pane")), appearancePane);

        // General, then models before general's pane is complete.
        choose(QStringLiteral("general"));
        QVERIFY(app.ui().find(QStringLiteral("settings.nav.general"))->property("selected").toBool());
        QCOMPARE(app.ui().find(QStringLiteral("settings.appearance.pane")), appearancePane);
        choose(QStringLiteral("models"));
        QVERIFY(WindowDriver::waitUntil([&] {
            shownPane = app.ui().find(QStringLiteral("settings.models.pane"));
            return shownPane != nullptr;
        }));
        app.ui().settle();
        disconnect(watch);
        QCOMPARE(modal->property("paneTab").toString(), QStringLiteral("models"));
        QCOMPARE(textOf(app.ui(), QStringLiteral("settings.header.title")), QStringLiteral("模型与引擎"));
        QCOMPARE(generalShown, 0);
        QVERIFY(!app.ui().find(QStringLiteral("settings.appearance.pane")));
        QVERIFY(!app.ui().find(QStringLiteral("settings.general.pane")));
        // Only one pane is left under the pane area once the old one is
        // released (after the frame that shows the new one has been drawn).
        QQuickItem* area = app.ui().find(QStringLiteral("settings.paneArea"));
        const auto panesLeft = [&] {
            QList<QQuickItem*> panes;
            for (const char* name :
                 {"settings.general.pane", "settings.appearance.pane", "settings.models.pane"}) {
                panes += area->findChildren<QQuickItem*>(QString::fromLatin1(name));
            }
            return panes;
        };
        QVERIFY(WindowDriver::waitUntil([&] { return panesLeft().size() == 1; }));
        QCOMPARE(panesLeft().front(), shownPane);
        closeByEscape(app);
    }

    // The window by keyboard alone, and a picture of every pane in both
    // appearances. Tab reaches the tabs, Return chooses one, Escape closes.
    void everyPaneByKeyboardAndInPictures() {
        AppHarness app(standIn());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
            app.layout().windowAppearance()->setAppearance(appearance);
            QVERIFY(openSettingsByKey(app));
            QCOMPARE(textOf(app.ui(), QStringLiteral("settings.header.title")), QStringLiteral("外观与布局"));
            QQuickItem* appearanceTab = app.ui().find(QStringLiteral("settings.nav.appearance"));
            QVERIFY(WindowDriver::waitUntil([&] { return appearanceTab->hasActiveFocus(); }));
            const QStringList tabs = {"appearance", "models", "plugins", "presets", "mobile", "general"};
            for (const QString& tab : tabs) {
                if (tab != "appearance") {
                    app.ui().key(tab == "general" ? Qt::Key_Down : Qt::Key_Down);
                    QVERIFY(app.ui().find(QStringLiteral("settings.nav.") + tab)->hasActiveFocus());
                    app.ui().key(Qt::Key_Return);
                }
                QQuickItem* selected = app.ui().find(QStringLiteral("settings.nav.") + tab);
                QVERIFY(selected->property("selected").toBool());
                WindowDriver::waitUntil([] { return false; }, std::chrono::milliseconds(300));
                shoot(app, QStringLiteral("settings-") + tab + QLatin1Char('-') + appearance);
            }
            // Tab walks from the tabs into the pane and back round.
            for (int i = 0; i < 12; ++i) {
                app.ui().key(Qt::Key_Tab);
            }
            QQuickItem* focused = app.window()->activeFocusItem();
            QVERIFY(focused);
            QQuickItem* modal = app.ui().find(QStringLiteral("settings.modal"));
            QVERIFY(modal->isAncestorOf(focused));
            closeByEscape(app);
        }
    }

    // The chips follow each fetched list: as many as its first 40 entries,
    // each with its entry's name and selected look, whether the list
    // before was longer, as long, or shorter.
    void chipsFollowEachFetchedList() {
        AppHarness app(AppHarness::offline());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        auto* section = openModelsSection(app);
        QVERIFY(section);
        const auto list = [](int count, const QString& tag) {
            std::vector<QexSuggestedModel> models;
            for (int i = 0; i < count; ++i) {
                models.push_back(
                    {QStringLiteral("%1 %2").arg(tag).arg(i), QStringLiteral("%1-%2").arg(tag).arg(i)});
            }
            return models;
        };
        const QList<std::pair<int, QString>> lists = {{55, "a"}, {55, "b"}, {3, "c"}, {12, "d"}};
        for (const auto& [count, tag] : lists) {
            section->setCustomModelId(tag + QStringLiteral("-1"));
            section->applyFetchedModels(list(count, tag));
            app.ui().settle();
            const QList<QQuickItem*> chips = app.ui().all(QStringLiteral("settings.models.chip"));
            QCOMPARE(chips.size(), std::min(count, 40));
            for (int i = 0; i < int(chips.size()); ++i) {
                const auto* label = chips[i]->property("contentItem").value<QQuickItem*>();
                QVERIFY(label);
                QCOMPARE(label->property("text").toString(), QStringLiteral("%1 %2").arg(tag).arg(i));
                QCOMPARE(chips[i]->property("selected").toBool(), i == 1);
            }
        }
        closeByEscape(app);
    }

    // The sheet washes the window as soon as it is asked for and shows its
    // content once that is complete, in a later frame: the frame that
    // repaints the whole window under the wash draws none of the content,
    // and the content comes with the keyboard on its first tab.
    void theWashComesBeforeTheContent() {
        AppHarness app(AppHarness::offline());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        int washFrame = -1;
        int contentFrame = -1;
        int frames = 0;
        const auto watch = connect(app.window(), &QQuickWindow::frameSwapped, this, [&] {
            if (washFrame < 0 && app.ui().find(QStringLiteral("sheet.wash"))) {
                washFrame = frames;
            }
            if (contentFrame < 0 && app.ui().find(QStringLiteral("settings.modal"))) {
                contentFrame = frames;
            }
            ++frames;
        });
        QVERIFY(openSettingsByKey(app));
        app.ui().settle();
        disconnect(watch);
        QVERIFY2(
            washFrame >= 0 && washFrame < contentFrame,
            qPrintable(
                QStringLiteral("wash in frame %1, content in frame %2").arg(washFrame).arg(contentFrame)));
        QQuickItem* appearanceTab = app.ui().find(QStringLiteral("settings.nav.appearance"));
        QVERIFY(WindowDriver::waitUntil([&] { return appearanceTab->hasActiveFocus(); }));
        closeByEscape(app);
    }

    // A window closed leaves nothing of itself: opened again and again by
    // its command, every tab shown, closed by Escape, neither the objects
    // made from the views nor the values in the QML heap grow with the
    // number of openings.
    void closedWindowsLeaveNothingBehind() {
        mirel::testing::QmlLeftovers leftovers;
        AppHarness app(AppHarness::offline());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        const auto openShowEveryTabAndClose = [&](int times) {
            for (int i = 0; i < times; ++i) {
                QVERIFY(openSettingsByKey(app));
                QQuickItem* modal = app.ui().find(QStringLiteral("settings.modal"));
                for (const QString& tab : kTabs) {
                    QVERIFY(app.ui().click(QStringLiteral("settings.nav.") + tab));
                    QVERIFY(WindowDriver::waitUntil(
                        [&] { return modal->property("paneTab").toString() == tab; }));
                }
                closeByEscape(app);
            }
        };
        // The first openings fill what is made once (types, images, fonts).
        openShowEveryTabAndClose(2);
        const auto before = leftovers.counts(app.qmlEngine());
        constexpr int openings = 8;
        openShowEveryTabAndClose(openings);
        const auto after = leftovers.counts(app.qmlEngine());
        QVERIFY2(after.objects - before.objects < openings,
                 qPrintable(QStringLiteral("%1 objects, then %2").arg(before.objects).arg(after.objects)));
        QVERIFY2(before.heap > 0, "the QML heap's statistics were not reported");
        QVERIFY2(after.heap - before.heap < openings,
                 qPrintable(QStringLiteral("%1 values, then %2").arg(before.heap).arg(after.heap)));
    }

    // The opaque stand-ins of translucent hairlines and tints (the cards'
    // sides, the outline, the side column's glass, the window's columns)
    // draw the very pixels their layers blend to: hidden, every pixel they
    // covered stays as it was, on every tab in both appearances.
    void opaqueStandInsDrawWhatTheirLayersBlendTo() {
        AppHarness::Options options;
        options.engine = std::nullopt;
        AppHarness app(options);
        QVERIFY2(app.start(), qPrintable(app.failure()));
        for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
            app.layout().windowAppearance()->setAppearance(appearance);
            QVERIFY(openSettingsByKey(app));
            QQuickItem* modal = app.ui().find(QStringLiteral("settings.modal"));
            for (const QString& tab : kTabs) {
                QVERIFY(app.ui().click(QStringLiteral("settings.nav.") + tab));
                QVERIFY(
                    WindowDriver::waitUntil([&] { return modal->property("paneTab").toString() == tab; }));
                const QList<QQuickItem*> standIns = app.ui().all(QStringLiteral("mirel.blendedFill"));
                QVERIFY2(standIns.size() >= 6, qPrintable(QString::number(standIns.size())));
                const QImage opaque = app.ui().grab();
                for (QQuickItem* standIn : standIns) {
                    standIn->setVisible(false);
                }
                const QImage blended = app.ui().grab();
                for (QQuickItem* standIn : standIns) {
                    standIn->setVisible(true);
                }
                QCOMPARE(opaque.size(), blended.size());
                for (QQuickItem* standIn : standIns) {
                    const QRect covered =
                        standIn->mapRectToScene(QRectF(0, 0, standIn->width(), standIn->height())).toRect() &
                        opaque.rect();
                    QPoint differs(-1, -1);
                    for (int y = covered.top(); y <= covered.bottom() && differs.x() < 0; ++y) {
                        for (int x = covered.left(); x <= covered.right(); ++x) {
                            if (opaque.pixel(x, y) != blended.pixel(x, y)) {
                                differs = QPoint(x, y);
                                break;
                            }
                        }
                    }
                    if (differs.x() >= 0) {
                        QFAIL(qPrintable(QStringLiteral("%1 %2 at %3,%4: %5 against %6")
                                             .arg(tab, appearance)
                                             .arg(differs.x())
                                             .arg(differs.y())
                                             .arg(opaque.pixel(differs), 8, 16)
                                             .arg(blended.pixel(differs), 8, 16)));
                    }
                }
            }
            closeByEscape(app);
        }
    }
};

QTEST_MAIN(SettingsWindowTest)
#include "tst_settings_window.moc"
