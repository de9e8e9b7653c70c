// The bots' badges and the profiles in the real window: badges follow the
// bot statuses, avatars open profiles by layout, the profile pages store
// and show bios and the user's profile across a restart, the session's
// profile operations, and the empty inspector's launcher.
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QtTest>

#include "AppHarness.h"
#include "FileReplaceCounter.h"
#include "MirelBotBadge.h"
#include "MirelTokens.h"
#include "Persistence/BotBioSummarizer.h"
#include "Persistence/UserStatePersistenceStore.h"
#include "Views/InlineLauncherView.h"
#include "Views/ProfileInspectorViews.h"

using namespace mirel;
using app::DemoBot;
using app::InspectorItem;
using app::InspectorKind;
using app::MirelBotStatus;
using design::MirelTokensQml;
using testing::AppHarness;
using testing::FileReplaceCounter;
using testing::ModelScript;
using testing::StreamGate;
using testing::WindowDriver;

namespace {

AppHarness::Options headless() {
    AppHarness::Options options = AppHarness::offline();
    options.window = false;
    return options;
}

void addBot(AppHarness& app, const QString& id, const QString& name, const QString& workspace = QString(),
            std::vector<QString> tags = {}, bool isGroup = false, QString color = DemoBot::defaultColorHex) {
    app.session().roster()->appendBot(DemoBot(id, name, isGroup, MirelBotStatus::idle, QString(),
                                              std::move(tags), workspace, std::move(color),
                                              QDateTime(QDate(2025, 3, 4), QTime(9, 30), Qt::LocalTime)));
}

// The item named `name` inside `within`, visible or not.
QQuickItem* inside(QQuickItem* within, const char* name) {
    return within ? within->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
}

QQuickItem* sidebarBadge(AppHarness& app, const QString& botID) {
    return inside(app.ui().find(QStringLiteral("sidebar.bot.") + botID), "botRow.avatar");
}

QString textOf(QQuickItem* item) {
    return item ? item->property("text").toString() : QStringLiteral("<none>");
}

// A profile page's info row's value.
QString infoValue(AppHarness& app, const QString& row) {
    return textOf(inside(app.ui().find(row), "profile.info.value"));
}

std::vector<QString> tabIDs(AppHarness& app) {
    std::vector<QString> ids;
    for (const InspectorItem& tab : app.session().inspector()->inspectorTabs()) {
        ids.push_back(tab.id);
    }
    return ids;
}

// The window in light and then dark, as <name>-light.png and <name>-dark.png
// under $MIREL_SCREENSHOT_DIR.
void shoot(AppHarness& app, const QString& name) {
    for (const auto appearance : {MirelTokensQml::ForceLight, MirelTokensQml::ForceDark}) {
        MirelTokensQml::shared()->setAppearanceOverride(appearance);
        app.ui().settle();
        app.ui().screenshot(name + (appearance == MirelTokensQml::ForceDark ? "-dark" : "-light"));
    }
    MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::FollowSystem);
    app.ui().settle();
}

} // namespace

class ProfilesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() {
        MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::FollowSystem);
        MirelTokensQml::shared()->setReduceMotion(false);
    }

    // The sidebar badge runs while the reply streams; a finished reply the
    // user has not seen leaves it waiting until its bot is shown.
    void badgeFollowsTheBotStatus() {
        // The stand-in of the outside engine, which binds each bot a session.
        AppHarness::Options options;
        options.engine = EngineKind::qexBase;
        AppHarness app(options);
        QVERIFY2(app.start(), qPrintable(app.failure()));
        // Made through the session, so that the engine binds it a session.
        const QString writer = app.session().roster()->edits()->createBot(QStringLiteral("Writer"), false, {},
                                                                          {}, {}, QStringLiteral("#0A84FF"));
        const QString reader =
            app.session().roster()->edits()->createBot(QStringLiteral("Reader"), false, {}, {}, {}, {});
        app.settle();
        app.session().selectBot(writer);
        app.settle();
        // Looked up afresh each time: a roster change rebuilds the rows.
        auto badgeProperty = [&](const char* name) {
            QQuickItem* badge = sidebarBadge(app, writer);
            return badge ? badge->property(name) : QVariant();
        };
        auto status = [&] { return badgeProperty("statusText").toString(); };
        auto animating = [&] { return badgeProperty("animating").toBool(); };
        QVERIFY(app.ui().waitUntil([&] { return status() == "idle"; }));
        QVERIFY(!animating());

        app.model().enqueue(ModelScript::text({"one ", "two ", "three"}, std::chrono::milliseconds(150)));
        app.send(QStringLiteral("count"));
        QVERIFY(app.ui().waitUntil([&] { return status() == "running"; }));
        QVERIFY(animating());
        app.ui().screenshot(QStringLiteral("badge-running"));
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        app.ui().settle();
        // Seen as it ends: the shown bot is at rest.
        QCOMPARE(status(), QString("idle"));
        QVERIFY(!animating());

        // A reply that ends while its bot is not shown: running while it
        // streams on, then waiting, with the dot, until the bot is shown again.
        StreamGate gate;
        app.model().enqueue(ModelScript().delta("later, ").holdUntil(gate).delta("at last").done());
        app.send(QStringLiteral("and then?"));
        QVERIFY(app.ui().waitUntil(
            [&] { return app.lastReply() && app.lastReply()->text == QStringLiteral("later, "); }));
        app.session().selectBot(reader);
        app.settle();
        QCOMPARE(status(), QString("running"));
        gate.open();
        QVERIFY2(app.ui().waitUntil([&] { return status() == "waiting"; }), qPrintable(status()));
        QVERIFY(animating());
        shoot(app, QStringLiteral("badge-waiting"));
        app.session().selectBot(writer);
        QVERIFY(app.ui().waitUntil([&] { return status() == "idle"; }));
        QVERIFY(!animating());
        QCOMPARE(app.lastReply()->text, QStringLiteral("later, at last"));
        QCOMPARE(app.lastReply()->status, ChatMessageStatus::done);
    }

    // Avatars open profiles: in the chat layout as an inspector tab (one per
    // profile, replaced in place, the right pane expanded and kept), in the
    // IDE layout as the sheet's target only.
    void avatarClicksOpenProfiles() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        addBot(app, QStringLiteral("b2"), QStringLiteral("Writer"));
        app.layout().setRightCollapsed(true);
        app.layout().persist();
        app.ui().settle();
        FileReplaceCounter layoutWrites(app.layoutPath().toStdString());

        QVERIFY(app.ui().click(sidebarBadge(app, QStringLiteral("b2"))));
        QCOMPARE(app.session().roster()->currentBotID(), QString("b-default")); // the avatar took the click
        QVERIFY(!app.layout().rightCollapsed());
        QCOMPARE(layoutWrites.count(), 1);
        QCOMPARE(tabIDs(app), (std::vector<QString>{"insp.files", "insp.botProfile.b2"}));
        QCOMPARE(app.session().inspector()->activeInspectorID(), QString("insp.botProfile.b2"));
        QCOMPARE(app.session().inspector()->inspectorTabs().back().title, QString("Writer 简介"));
        QVERIFY(app.ui().waitForItem(QStringLiteral("profile.bot")));
        QCOMPARE(textOf(app.ui().find(QStringLiteral("profile.bot.name"))), QString("Writer"));

        // Renamed, then opened again from the files tab: the same tab, in its
        // place, with the new title; the pane was open, so nothing is written.
        std::vector<DemoBot> bots = app.session().roster()->bots();
        bots.back().name = QStringLiteral("Editor");
        app.session().roster()->setBots(bots);
        app.session().inspector()->setActiveInspectorID(QStringLiteral("insp.files"));
        app.ui().settle();
        QVERIFY(app.ui().click(sidebarBadge(app, QStringLiteral("b2"))));
        QCOMPARE(tabIDs(app), (std::vector<QString>{"insp.files", "insp.botProfile.b2"}));
        QCOMPARE(app.session().inspector()->inspectorTabs().back().title, QString("Editor 简介"));
        QCOMPARE(app.session().inspector()->activeInspectorID(), QString("insp.botProfile.b2"));
        QCOMPARE(layoutWrites.count(), 1);

        // The message blocks' avatars.
        app.model().enqueue(ModelScript::text({"hello"}));
        app.send(QStringLiteral("hi"));
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        app.ui().settle();
        QVERIFY(app.ui().click(QStringLiteral("chat.userAvatar")));
        QCOMPARE(app.session().inspector()->activeInspectorID(), QString("insp.userProfile"));
        QCOMPARE(app.session().inspector()->inspectorTabs().back().title, QString("我 的资料"));
        QVERIFY(app.ui().waitForItem(QStringLiteral("profile.user")));
        QVERIFY(app.ui().click(QStringLiteral("chat.botAvatar")));
        QCOMPARE(app.session().inspector()->activeInspectorID(), QString("insp.botProfile.b-default"));
        QCOMPARE(tabIDs(app).size(), size_t(4));

        // The IDE layout: only the sheet's target changes.
        app.layout().toggleMode();
        app.session().inspector()->setShowsLauncher(true);
        app.ui().settle();
        const std::vector<QString> tabs = tabIDs(app);
        QVERIFY(app.ui().click(QStringLiteral("chat.userAvatar")));
        QCOMPARE(app.session().profiles()->ideProfileTarget()->id, QString("insp.userProfile"));
        QVERIFY(app.ui().waitForItem(QStringLiteral("profile.user")));
        app.session().profiles()->clearIdeProfileTarget();
        app.ui().settle();
        QVERIFY(app.ui().click(QStringLiteral("chat.botAvatar")));
        QCOMPARE(app.session().profiles()->ideProfileTarget()->id, QString("insp.botProfile.b-default"));
        QCOMPARE(app.session().profiles()->ideProfileTarget()->targetID, std::optional<QString>("b-default"));
        QVERIFY(app.ui().waitForItem(QStringLiteral("profile.bot")));
        QCOMPARE(tabIDs(app), tabs);
        QCOMPARE(app.session().inspector()->activeInspectorID(), QString("insp.botProfile.b-default"));
        QVERIFY(app.session().inspector()->showsLauncher());
        app.session().profiles()->clearIdeProfileTarget();
        app.layout().toggleMode();
    }

    // A renamed bot's profile is titled with its new name, in the
    // inspector's tab of the chat layout and in the IDE layout's sheet.
    void aRenamedBotsProfileTakesTheNewName() {
        AppHarness app(AppHarness::offline());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        addBot(app, QStringLiteral("b2"), QStringLiteral("Writer"), QStringLiteral("site"));
        app.session().tabs()->openBotProfile(QStringLiteral("b2"), app.layout());
        auto tabTitle = [&] {
            for (const auto& tab : app.session().inspector()->inspectorTabs()) {
                if (tab.id == QLatin1String("insp.botProfile.b2")) {
                    return tab.title;
                }
            }
            return QString();
        };
        QCOMPARE(tabTitle(), QString("Writer 简介"));
        QVERIFY(app.session().roster()->edits()->renameBot(QStringLiteral("b2"), QStringLiteral("Editor")));
        QTRY_COMPARE(tabTitle(), QString("Editor 简介"));

        app.layout().toggleMode();
        app.ui().settle();
        app.session().tabs()->openBotProfile(QStringLiteral("b2"), app.layout());
        QCOMPARE(app.session().profiles()->ideProfileTarget()->title, QString("Editor 简介"));
        QVERIFY(app.session().roster()->edits()->renameBot(QStringLiteral("b2"), QStringLiteral("Critic")));
        QTRY_COMPARE(app.session().profiles()->ideProfileTarget()->title, QString("Critic 简介"));
        app.session().profiles()->clearIdeProfileTarget();
        app.layout().toggleMode();
    }

    // A bio summarised when the page first shows and one typed and saved by
    // hand are stored with their sources and shown after a restart; the page
    // shows the bot's facts.
    void biosAreStoredAndShownAfterARestart() {
        AppHarness app(AppHarness::offline());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        addBot(app, QStringLiteral("b2"), QStringLiteral("Writer"), QStringLiteral(" site "),
               {"写作", "评审"});
        const int revision = app.session().profiles()->profileRevision();
        app.session().tabs()->openBotProfile(QStringLiteral("b2"), app.layout());
        QVERIFY(app.ui().waitForItem(QStringLiteral("profile.bot")));
        const QString summary = QStringLiteral(
            "「Writer」是专属协作助手，服务于「site」工作区，随时准备协助代码阅读、文档梳理与日常任务执行。");
        QCOMPARE(textOf(app.ui().find(QStringLiteral("profile.bot.bio"))), summary);
        QCOMPARE(textOf(app.ui().find(QStringLiteral("profile.bot.notice"))), QString("已自动总结并保存"));
        QCOMPARE(app.session().profiles()->profileRevision(), revision + 1);
        QCOMPARE(app.session().profiles()->profileStore().botProfile("b2")->bioSource, BioSource::automatic);
        QCOMPARE(textOf(app.ui().find(QStringLiteral("profile.bot.kind"))), QString("专属 Bot"));
        QCOMPARE(textOf(app.ui().find(QStringLiteral("profile.bot.tags"))), QString("写作 · 评审"));
        QCOMPARE(infoValue(app, "profile.bot.createdAt"), QString("2025-03-04 09:30"));
        QCOMPARE(infoValue(app, "profile.bot.workspace"), QString("site"));
        QCOMPARE(infoValue(app, "profile.bot.messageCount"), QString("已记录 0 条消息"));
        shoot(app, QStringLiteral("profile-bot"));

        // The current bot's page: typed by hand and saved, trimmed by the store.
        app.session().tabs()->openBotProfile(QStringLiteral("b-default"), app.layout());
        app.ui().settle();
        QCOMPARE(infoValue(app, "profile.bot.workspace"), QString("默认工作区"));
        QVERIFY(app.ui().click(QStringLiteral("profile.bot.bio")));
        app.ui().key(Qt::Key_A, Qt::ControlModifier);
        app.ui().type(QStringLiteral("  负责发布说明  "));
        QVERIFY(app.ui().click(QStringLiteral("profile.bot.save")));
        QCOMPARE(textOf(app.ui().find(QStringLiteral("profile.bot.notice"))), QString("已保存"));
        QCOMPARE(textOf(app.ui().find(QStringLiteral("profile.bot.bio"))), QString("  负责发布说明  "));
        const auto manual = app.session().profiles()->profileStore().botProfile("b-default");
        QCOMPARE(manual->roleBio, QString("负责发布说明"));
        QCOMPARE(manual->bioSource, BioSource::manual);

        QVERIFY2(app.restart(), qPrintable(app.failure()));
        addBot(app, QStringLiteral("b2"), QStringLiteral("Writer"), QStringLiteral("site"));
        for (const auto& [bot, bio] :
             {std::pair{QStringLiteral("b2"), summary},
              std::pair{QStringLiteral("b-default"), QStringLiteral("负责发布说明")}}) {
            app.session().tabs()->openBotProfile(bot, app.layout());
            app.ui().settle();
            QVERIFY(app.ui().waitForItem(QStringLiteral("profile.bot")));
            QCOMPARE(textOf(app.ui().find(QStringLiteral("profile.bot.bio"))), bio);
            QVERIFY(!app.ui().find(QStringLiteral("profile.bot.notice"))); // nothing was written
        }
        QCOMPARE(app.session().profiles()->profileStore().botProfile("b-default")->bioSource,
                 BioSource::manual);

        // The summary button overwrites a bio written by hand.
        QVERIFY(app.ui().click(QStringLiteral("profile.bot.summarize")));
        QCOMPARE(textOf(app.ui().find(QStringLiteral("profile.bot.notice"))), QString("已基于对话更新总结"));
        QCOMPARE(app.session().profiles()->profileStore().botProfile("b-default")->bioSource,
                 BioSource::automatic);
    }

    // The user's name, self-introduction and colour are stored and shown: on
    // the page, in the profile tab's title and beside the user's messages;
    // after a restart too.
    void userProfileIsStoredAndShown() {
        AppHarness app(AppHarness::offline());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.session().tabs()->openUserProfile(app.layout());
        QVERIFY(app.ui().waitForItem(QStringLiteral("profile.user")));
        QCOMPARE(app.session().inspector()->inspectorTabs().back().title, QString("我 的资料"));
        QCOMPARE(textOf(app.ui().find(QStringLiteral("profile.user.name"))), QString("我"));
        QVERIFY(app.ui().find(QStringLiteral("profile.user.swatch.#2563EB"))->property("selected").toBool());
        QCOMPARE(infoValue(app, "profile.user.lastBot"), QString("Mirel"));
        QCOMPARE(infoValue(app, "profile.user.totalTurns"), QString("0 轮"));

        QVERIFY(app.ui().click(QStringLiteral("profile.user.nameField")));
        app.ui().key(Qt::Key_A, Qt::ControlModifier);
        app.ui().type(QStringLiteral(" Lin "));
        // A swatch stores the name being typed with its colour.
        QVERIFY(app.ui().click(QStringLiteral("profile.user.swatch.#10B981")));
        auto stored = app.session().profiles()->profileStore().userProfile();
        QCOMPARE(stored.displayName, QString("Lin"));
        QCOMPARE(stored.avatarColorHex, QString("#10B981"));
        QVERIFY(!app.ui().find(QStringLiteral("profile.user.notice")));
        QCOMPARE(textOf(app.ui().find(QStringLiteral("profile.user.name"))), QString("Lin"));
        QVERIFY(app.ui().click(QStringLiteral("profile.user.bio")));
        app.ui().type(QStringLiteral("写前端的"));
        QVERIFY(app.ui().click(QStringLiteral("profile.user.save")));
        QCOMPARE(textOf(app.ui().find(QStringLiteral("profile.user.notice"))), QString("已保存自我介绍"));
        QCOMPARE(app.session().profiles()->profileStore().userProfile().bio, QString("写前端的"));

        app.send(QStringLiteral("hi"));
        QVERIFY(app.ui().waitForItem(QStringLiteral("chat.userAvatar.badge")));
        app.ui().settle();
        QCOMPARE(infoValue(app, "profile.user.totalTurns"), QString("1 轮"));
        shoot(app, QStringLiteral("profile-user"));

        QVERIFY2(app.restart(), qPrintable(app.failure()));
        QVERIFY(app.ui().waitForItem(QStringLiteral("chat.userAvatar.badge")));
        QQuickItem* avatar = app.ui().find(QStringLiteral("chat.userAvatar.badge"));
        QCOMPARE(avatar->property("colorHex").toString(), QString("#10B981"));
        QCOMPARE(avatar->property("displayName").toString(), QString("Lin"));
        app.session().tabs()->openUserProfile(app.layout());
        QVERIFY(app.ui().waitForItem(QStringLiteral("profile.user")));
        QCOMPARE(app.session().inspector()->activeInspectorID(), QString("insp.userProfile"));
        const auto tabs = app.session().inspector()->inspectorTabs();
        QCOMPARE(std::count_if(tabs.begin(), tabs.end(),
                               [](const InspectorItem& t) { return t.id == "insp.userProfile"; }),
                 1);
        QCOMPARE(app.session().inspector()->inspectorTabs().back().title, QString("Lin 的资料"));
        QCOMPARE(textOf(app.ui().find(QStringLiteral("profile.user.bio"))), QString("写前端的"));
        QVERIFY(app.ui().find(QStringLiteral("profile.user.swatch.#10B981"))->property("selected").toBool());

        // A blank name is stored as "我"; the field stays empty.
        QVERIFY(app.ui().click(QStringLiteral("profile.user.nameField")));
        app.ui().key(Qt::Key_A, Qt::ControlModifier);
        app.ui().key(Qt::Key_Delete);
        QVERIFY(app.ui().click(QStringLiteral("profile.user.save")));
        QCOMPARE(app.session().profiles()->profileStore().userProfile().displayName, QString("我"));
        QCOMPARE(textOf(app.ui().find(QStringLiteral("profile.user.name"))), QString("我"));
        QCOMPARE(textOf(app.ui().find(QStringLiteral("profile.user.nameField"))), QString());
    }

    // The operations themselves, without a window: ids and titles, the
    // layout rules, the summary's inputs, the overview's figures, and the
    // revision raised by every write, also one whose file write failed.
    void sessionProfileOperations() {
        AppHarness app(headless());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        auto& session = app.session();
        auto& profiles = *session.profiles();

        session.tabs()->openBotProfile(QStringLiteral("nobody"), app.layout());
        QCOMPARE(session.inspector()->inspectorTabs().back(),
                 (InspectorItem{"insp.botProfile.nobody", InspectorKind::botProfile, "Bot 简介", std::nullopt,
                                QString("nobody")}));
        const QString lone =
            QStringLiteral("「Bot」是专属协作助手，随时准备协助代码阅读、文档梳理与日常任务执行。");
        QCOMPARE(profiles.autoSummarizeBotBio(QStringLiteral("nobody")), lone);
        QCOMPARE(profiles.profileStore().botProfile("nobody")->roleBio, lone);

        // The summary counts the current bot's shown messages, another bot's
        // cached transcript, and nothing for a bot with none cached.
        addBot(app, QStringLiteral("b2"), QStringLiteral("Writer"));
        addBot(app, QStringLiteral("b3"), QStringLiteral("Reader"));
        UserStatePersistenceStore(app.homePath() + QStringLiteral("/.mirel"), 500)
            .saveTranscript({ChatMessage("u1", ChatRole::user, ChatMessageStatus::sent, "写一份\n发布说明"),
                             ChatMessage("a1", ChatRole::assistant, ChatMessageStatus::done, "好的")},
                            session.conversation()->transcriptKey(QStringLiteral("b2")));
        session.selectBot(QStringLiteral("b2"));
        QVERIFY(WindowDriver::waitUntil([&] { return session.conversation()->messages().size() == 2; }));
        QCOMPARE(profiles.autoSummarizeBotBio(QStringLiteral("b2")),
                 QString("「Writer」已累计完成 1 轮对话响应。近期重点围绕「写一份 发布说明」展开协作。"));
        const UserInteractionSummary overview = profiles.userInteractionSummary();
        QCOMPARE(overview.totalUserTurns, 1);

        // Colour: none keeps the stored one, any text is stored as given.
        profiles.saveUserProfile(QStringLiteral("Lin"), QString(), std::optional<QString>("not a colour"));
        profiles.saveUserProfile(QStringLiteral("Lin"), QStringLiteral("bio"), std::nullopt);
        QCOMPARE(profiles.profileStore().userProfile().avatarColorHex, QString("not a colour"));

        // A write that fails still raises the revision; the value holds in memory.
        const QString file = profiles.profileStore().fileURL();
        QFile::remove(file);
        QVERIFY(QDir().mkpath(file + "/blocked"));
        const int before = profiles.profileRevision();
        profiles.saveManualBotBio(QStringLiteral("b3"), QStringLiteral("kept"));
        QCOMPARE(profiles.profileRevision(), before + 1);
        QCOMPARE(profiles.profileStore().botProfile("b3")->roleBio, QString("kept"));

        // IDE layout: the sheet's target only.
        app.layout().toggleMode();
        session.inspector()->setShowsLauncher(true);
        const auto tabs = session.inspector()->inspectorTabs();
        const QString active = session.inspector()->activeInspectorID();
        session.tabs()->openUserProfile(app.layout());
        QCOMPARE(profiles.ideProfileTarget()->title, QString("Lin 的资料"));
        QCOMPARE(session.inspector()->inspectorTabs(), tabs);
        QCOMPARE(session.inspector()->activeInspectorID(), active);
        QVERIFY(session.inspector()->showsLauncher());
        app.layout().toggleMode();

        // With no bots: no last bot, no time, no turns.
        session.roster()->setBots({});
        const UserInteractionSummary empty = profiles.userInteractionSummary();
        QVERIFY(!empty.lastBotName && !empty.lastInteractionAt);
        QCOMPARE(empty.totalUserTurns, 0);
    }

    // Each launcher tool opens the panel it names; other texts nothing.
    void launcherToolsOpenTheirPanels() {
        AppHarness app(headless());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        auto& session = app.session();
        for (const auto& [tool, kind] :
             {std::pair{"memory", InspectorKind::memory}, std::pair{"board", InspectorKind::board},
              std::pair{"files", InspectorKind::files}}) {
            session.inspector()->setShowsLauncher(true);
            session.tabs()->openInspectorTool(QString::fromLatin1(tool));
            const auto& tabs = session.inspector()->inspectorTabs();
            const auto shown = std::find_if(tabs.begin(), tabs.end(), [&](const InspectorItem& t) {
                return t.id == session.inspector()->activeInspectorID();
            });
            QVERIFY2(shown != tabs.end() && shown->kind == kind, tool);
            QVERIFY(!session.inspector()->showsLauncher());
        }
        const size_t count = session.inspector()->inspectorTabs().size();
        for (const char* other : {"Memory", " board", "plugins", ""}) {
            session.tabs()->openInspectorTool(QString::fromLatin1(other));
        }
        QCOMPARE(session.inspector()->inspectorTabs().size(), count);
    }

    // The launcher's rules: what a query leaves of the tools and the files.
    void launcherRules_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("empty");
        const QStringList all{"terminal", "files", "memory", "board"};
        const QStringList recent{"src/app/main.c", "notes.md"};
        QTest::newRow("empty") << "" << all << recent << "";
        QTest::newRow("blank") << " \n" << all << recent << "";
        QTest::newRow("capitals") << "MEM" << QStringList{"memory"} << QStringList{} << "无匹配文件";
        QTest::newRow("title") << "任务" << QStringList{"board"} << QStringList{} << "无匹配文件";
        QTest::newRow("hint digit") << "3" << QStringList{"board"} << QStringList{} << "无匹配文件";
        QTest::newRow("hint letter") << "j" << QStringList{"terminal"} << QStringList{} << "无匹配文件";
        QTest::newRow("e") << "e" << QStringList{"terminal", "files", "memory"} << QStringList{"notes.md"}
                           << "";
        QTest::newRow("folder only") << "app/" << QStringList{} << QStringList{"src/app/main.c"} << "";
        QTest::newRow("nothing") << "zzz" << QStringList{} << QStringList{} << "无匹配文件";
    }
    void launcherRules() {
        QFETCH(QString, query);
        QFETCH(QStringList, tools);
        QFETCH(QStringList, files);
        QFETCH(QString, empty);
        app::InlineLauncherRules rules;
        QStringList ids;
        for (const QVariant& tool : rules.filteredTools(query)) {
            ids.append(tool.toMap().value("id").toString());
        }
        QCOMPARE(ids, tools);
        QCOMPARE(rules.filteredFiles({"src/app/main.c", "notes.md"}, query), files);
        if (!empty.isEmpty()) {
            QCOMPARE(rules.emptyFilesText(query), empty);
        }
        QCOMPARE(rules.emptyFilesText(QString()), QString("暂无最近文件"));
        QCOMPARE(rules.emptyFilesText(QStringLiteral(" ")), QString("无匹配文件"));
        QCOMPARE(rules.shownName(QStringLiteral("src/app/main.c")), QString("main.c"));
        QCOMPARE(rules.shownName(QStringLiteral("notes.md")), QString("notes.md"));
    }

    void profileColourParser() {
        const QColor blue(0x25, 0x63, 0xEB);
        for (const char* text : {"#2563EB", "2563eb", "##2563EB##", "  #2563EB  "}) {
            QCOMPARE(app::ProfileInspectorRules::parseHex(QString::fromLatin1(text)), std::optional(blue));
        }
        for (const char* text : {"#2563E", "#2563EG", "#25 3EB", "#0x2563", "#2563EBA"}) {
            QVERIFY2(!app::ProfileInspectorRules::parseHex(QString::fromLatin1(text)), text);
        }
    }

    // The empty inspector shows the launcher; its search filters the tools
    // and the open files as typed, Return chooses nothing, and a choice
    // opens its panel or its file in the inspector.
    void inlineLauncherSearchesAndOpens() {
        AppHarness app(AppHarness::offline());
        QVERIFY2(app.start(), qPrintable(app.failure()));
        const QString folder = app.homePath() + QStringLiteral("/proj");
        QVERIFY(QDir().mkpath(folder));
        for (const char* name : {"notes.md", "main.c"}) {
            QFile f(folder + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("text\n");
        }
        app.session().workspaces()->ingestWorkspace(folder, false);
        QVERIFY(app.ui().waitUntil([&] {
            const auto& roots = app.session().workspaces()->workspaces();
            return !roots.empty() && roots.front().children.size() == 2;
        }));
        app.session().tabs()->openFile("file:" + folder + "/notes.md", false);
        app.session().tabs()->openFile("file:" + folder + "/main.c", false);
        app.session().tabs()->closeInspectorTab(QStringLiteral("insp.files"));
        QVERIFY(app.ui().waitForItem(QStringLiteral("inspector.inlineLauncher.v2")));
        QVERIFY(app.ui().find(QStringLiteral("inspector.inlineLauncher.recent.notes.md")));
        QVERIFY(app.ui().find(QStringLiteral("inspector.inlineLauncher.tool.board")));
        shoot(app, QStringLiteral("inline-launcher"));

        QVERIFY(
            app.ui().typeInto(QStringLiteral("inspector.inlineLauncher.search.field"), QStringLiteral("e")));
        for (const char* tool : {"terminal", "files", "memory"}) {
            QVERIFY2(app.ui().find(QStringLiteral("inspector.inlineLauncher.tool.") + tool), tool);
        }
        QVERIFY(!app.ui().find(QStringLiteral("inspector.inlineLauncher.tool.board")));
        QVERIFY(app.ui().find(QStringLiteral("inspector.inlineLauncher.recent.notes.md")));
        QVERIFY(!app.ui().find(QStringLiteral("inspector.inlineLauncher.recent.main.c")));
        app.ui().type(QStringLiteral("zz"));
        QVERIFY(!app.ui().find(QStringLiteral("inspector.inlineLauncher.tool.terminal")));
        QCOMPARE(textOf(app.ui().find(QStringLiteral("inspector.inlineLauncher.recent.empty"))),
                 QString("无匹配文件"));
        app.ui().key(Qt::Key_Return);
        QVERIFY(app.session().inspector()->inspectorTabs().empty());
        shoot(app, QStringLiteral("inline-launcher-no-match"));
        for (int i = 0; i < 3; ++i) {
            app.ui().key(Qt::Key_Backspace);
        }
        app.ui().type(QStringLiteral("MAIN"));
        QVERIFY(app.ui().find(QStringLiteral("inspector.inlineLauncher.recent.main.c")));
        QVERIFY(app.ui().click(QStringLiteral("inspector.inlineLauncher.recent.main.c")));
        QCOMPARE(app.session().inspector()->activeInspectorID(), "insp.file:" + folder + "/main.c");

        // Memory and the board open their own panels.
        for (const auto& [tool, kind] :
             {std::pair{"memory", InspectorKind::memory}, std::pair{"board", InspectorKind::board}}) {
            app.session().inspector()->setInspectorTabs({});
            app.session().inspector()->setActiveInspectorID(QString());
            QVERIFY(app.ui().waitForItem(QStringLiteral("inspector.inlineLauncher.v2")));
            QVERIFY(app.ui().click(QStringLiteral("inspector.inlineLauncher.tool.") + tool));
            QCOMPARE(app.session().inspector()->inspectorTabs().size(), size_t(1));
            QCOMPARE(app.session().inspector()->inspectorTabs().front().kind, kind);
        }
    }
};

QTEST_MAIN(ProfilesTest)
#include "tst_profiles.moc"
