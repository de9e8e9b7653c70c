// The sidebar as its user works with it, in the whole app against the
// qex-base stand-in engine: the new-bot sheet, the grouped list, search,
// the tag and workspace menus and drag and drop.
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QtTest>

#include "AppHarness.h"
#include "Chat/RosterBotProjector.h"
#include "EngineLaunch.h"
#include "Layout/BotDraftValidator.h"
#include "MirelTokens.h"
#include "Transport/PersistentUDSClient.h"

using namespace mirel;
using mirel::app::DemoBot;
using mirel::testing::AppHarness;

namespace {

AppHarness::Options qexBase() {
    AppHarness::Options options;
    options.engine = EngineKind::qexBase;
    return options;
}

// What the running engine's roster holds now.
RosterSnapshot engineRoster() {
    const std::optional<QString> socket = app::EngineLaunch::currentSocketPath();
    if (!socket) {
        return {};
    }
    auto uds = PersistentUDSClient::make(*socket, nullptr);
    uds->connect();
    RosterSnapshot snapshot = RosterBotProjector::parseSnapshot(RosterBotProjector::fetchListPayload(*uds));
    return snapshot;
}

const RosterBotSidebarItem* findBot(const RosterSnapshot& snapshot, const QString& id) {
    for (const RosterBotSidebarItem& bot : snapshot.bots) {
        if (bot.id == id) {
            return &bot;
        }
    }
    return nullptr;
}

// Thirty bots over three workspace folders and the default one, four tags
// (one of them custom and unused), groups, every status and key dates
// from now to a month back.
void addThirtyBots(AppHarness& app) {
    using mirel::app::MirelBotStatus;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QStringList workspaces = {"site", "kernel", "docs"};
    for (const QString& name : workspaces) {
        QDir(app.homePath()).mkpath(QStringLiteral("work/") + name);
        app.session().workspaces()->ingestWorkspace(app.homePath() + QStringLiteral("/work/") + name, false);
    }
    const QStringList names = {"Ada", "Linus", "Grace", "发布小组", "Margaret", "Ken", "Barbara", "调研助手",
                               "Edsger", "Donald", "Frances", "代码审查", "Alan", "Radia", "Tim", "文档写手",
                               "Dennis", "Hedy", "Katherine", "运维值班", "Guido", "Bjarne", "Anders", "测试小组",
                               "Niklaus", "John", "Leslie", "数据分析", "Shafi", "Whitfield"};
    const std::vector<std::vector<QString>> tags = {{"写作"}, {"研究"}, {}, {"写作", "运维"}, {"运维"}, {}};
    const QStringList colors = BotDraftValidator::allowedColorHexes();
    std::vector<DemoBot> bots;
    for (int i = 0; i < names.size(); ++i) {
        const MirelBotStatus status =
            i % 7 == 1 ? MirelBotStatus::running : i % 7 == 4 ? MirelBotStatus::waiting : MirelBotStatus::idle;
        const QString workspace = i % 4 == 3 ? QString() : workspaces[i % 4 % 3];
        bots.emplace_back(QStringLiteral("b-%1").arg(i, 2, 10, QLatin1Char('0')), names[i], i % 4 == 3, status,
                          i % 3 == 0 ? QStringLiteral("整理发布说明") : QString(), tags[i % tags.size()], workspace,
                          colors[i % colors.size()], now.addDays(-i - 2), now.addSecs(-i * 86400 - 120));
    }
    app.session().roster()->setBots(std::move(bots));
    app.session().roster()->setCustomTags({"研究", "归档"});
    app.session().selectBot(QStringLiteral("b-02"));
    app.ui().settle();
}

// The window and, cut out and doubled, the sidebar, into
// $MIREL_SCREENSHOT_DIR.
void shootSidebar(AppHarness& app, const QString& name) {
    const QString path = app.ui().screenshot(name);
    QQuickItem* pane = app.ui().find(QStringLiteral("panel.mode1.left"));
    if (path.isEmpty() || !pane) {
        return;
    }
    const QRectF rect = pane->mapRectToScene(QRectF(0, 0, pane->width(), pane->height()));
    const QImage frame = app.ui().grab();
    const qreal scale = frame.width() / app.window()->width();
    const QRect cut(int(rect.x() * scale), int(rect.y() * scale), int(rect.width() * scale), int(rect.height() * scale));
    frame.copy(cut).scaled(cut.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .save(QFileInfo(path).dir().filePath(name + QStringLiteral("-sidebar.png")));
}

const DemoBot* sessionBot(AppHarness& app, const QString& id) {
    return app.session().roster()->botsModel()->find(id);
}

QString validationText(AppHarness& app) {
    QQuickItem* line = app.ui().find(QStringLiteral("bot.editor.validation"));
    return line ? line->property("text").toString() : QString();
}

} // namespace

class SidebarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() {
        design::MirelTokensQml::shared()->setAppearanceOverride(design::MirelTokensQml::FollowSystem);
    }

    void newBotSheetRefusesBadDraftsWithTheirMessages();
    void newBotSheetRefusesAColourOutsideThePalette();
    void newBotSheetStoresAValidBotThatSurvivesARestart();
    void screenshotsOfThirtyBotsInEachGrouping();
};

// Opened from the IDE header's "+": an empty name, blanks only and 41
// characters are refused with their messages, each edit clears the message.
void SidebarTest::newBotSheetRefusesBadDraftsWithTheirMessages() {
    AppHarness app(qexBase());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const size_t botsBefore = app.session().roster()->bots().size();
    app.layout().toggleMode();
    app.ui().settle();
    QVERIFY(app.ui().click(QStringLiteral("panel.mode2.newBot")));
    QVERIFY(app.ui().waitForItem(QStringLiteral("bot.editor.modal")));

    QVERIFY(app.ui().click(QStringLiteral("bot.editor.save")));
    QCOMPARE(validationText(app), QStringLiteral("名称不能为空"));

    QVERIFY(app.ui().typeInto(QStringLiteral("bot.editor.name"), QStringLiteral("   ")));
    QVERIFY(!app.ui().find(QStringLiteral("bot.editor.validation")));
    app.ui().key(Qt::Key_Return);
    QCOMPARE(validationText(app), QStringLiteral("名称不能为空"));

    app.ui().type(QString(41, QLatin1Char('a')));
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.save")));
    QCOMPARE(validationText(app), QStringLiteral("名称不能超过 40 个字符"));

    // Forty characters and the blanks around them pass.
    app.ui().key(Qt::Key_Backspace);
    app.ui().type(QStringLiteral("  "));
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.kind.group")));
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.save")));
    QCOMPARE(validationText(app), QStringLiteral("建群至少选择 2 个成员 Bot"));
    QCOMPARE(app.session().roster()->bots().size(), botsBefore);

    // Cancel closes the sheet and changes nothing.
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.cancel")));
    QVERIFY(app.ui().waitUntil([&] { return !app.ui().find(QStringLiteral("bot.editor.modal")); }));
    QCOMPARE(app.session().roster()->bots().size(), botsBefore);
}

// The sheet always starts inside the palette, so an outside colour comes
// from a draft handed to the editor; it shows no swatch selected and saves
// only once a swatch is picked.
void SidebarTest::newBotSheetRefusesAColourOutsideThePalette() {
    AppHarness app(qexBase());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QQmlComponent component(&app.qmlEngine());
    component.setData(R"(
        import QtQuick
        import Mirel.App
        BotEditorModalView {
            property var savedDraft: null
            title: "t"
            initial: ({ name: "Painter", kind: "single", rawTags: [], memberIDs: [],
                        workspace: "", iconColorHex: "#123456" })
            onSaved: draft => savedDraft = draft
        })",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto* editor = qobject_cast<QQuickItem*>(object.get());
    editor->setParentItem(app.window()->contentItem());
    app.ui().settle();

    for (const QString& hex : BotDraftValidator::allowedColorHexes()) {
        QQuickItem* swatch = app.ui().find(QStringLiteral("bot.editor.color.") + hex);
        QVERIFY(swatch);
        QVERIFY(!swatch->property("selected").toBool());
    }
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.save")));
    QCOMPARE(validationText(app), QStringLiteral("请选择白名单内的图标颜色"));
    QVERIFY(editor->property("savedDraft").isNull());

    QVERIFY(app.ui().click(QStringLiteral("bot.editor.color.#8E8E93")));
    QVERIFY(!app.ui().find(QStringLiteral("bot.editor.validation")));
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.save")));
    const QVariantMap draft = editor->property("savedDraft").toMap();
    QCOMPARE(draft.value("name").toString(), QStringLiteral("Painter"));
    QCOMPARE(draft.value("iconColorHex").toString(), QStringLiteral("#8E8E93"));
}

// A valid bot from the sheet: last of the roster, current, "刚刚", its tag
// and colour, stored in the engine's roster and back after a restart of
// the app and its engine.
void SidebarTest::newBotSheetStoresAValidBotThatSurvivesARestart() {
    AppHarness app(qexBase());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    app.layout().toggleMode();
    app.ui().settle();
    QVERIFY(app.ui().click(QStringLiteral("panel.mode2.newBot")));
    QVERIFY(app.ui().waitForItem(QStringLiteral("bot.editor.modal")));

    QVERIFY(app.ui().typeInto(QStringLiteral("bot.editor.name"), QStringLiteral("  Writer ")));
    QVERIFY(app.ui().typeInto(QStringLiteral("bot.editor.tagEntry"), QStringLiteral("Docs,,Drafts  Docs")));
    app.ui().key(Qt::Key_Return);
    QVERIFY(app.ui().find(QStringLiteral("bot.editor.tag.Docs")));
    QVERIFY(app.ui().find(QStringLiteral("bot.editor.tag.Drafts")));
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.tag.Drafts")));
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.color.#34C759")));
    app.ui().screenshot(QStringLiteral("sidebar-new-bot-sheet"));
    QVERIFY(app.ui().click(QStringLiteral("bot.editor.save")));
    QVERIFY(app.ui().waitUntil([&] { return !app.ui().find(QStringLiteral("bot.editor.modal")); }));

    const DemoBot bot = app.session().roster()->bots().back();
    QCOMPARE(bot.name, QStringLiteral("Writer"));
    QCOMPARE(bot.tags, std::vector<QString>{QStringLiteral("Docs")});
    QCOMPARE(bot.iconColorHex, QStringLiteral("#34C759"));
    QCOMPARE(bot.workspace, QString());
    QVERIFY(!bot.isGroup);
    QCOMPARE(bot.meta, QStringLiteral("刚刚"));
    QCOMPARE(app.session().roster()->currentBotID(), bot.id);

    app.session().roster()->waitForRosterWork();
    QVERIFY(!app.events(QStringLiteral("ui.session"), QStringLiteral("bot_upsert_ok")).empty());
    const RosterSnapshot stored = engineRoster();
    const RosterBotSidebarItem* inEngine = findBot(stored, bot.id);
    QVERIFY(inEngine);
    QCOMPARE(inEngine->name, QStringLiteral("Writer"));
    QCOMPARE(inEngine->tags, std::vector<QString>{QStringLiteral("Docs")});
    QCOMPARE(inEngine->iconColorHex, QStringLiteral("#34C759"));

    QVERIFY2(app.restart(), qPrintable(app.failure()));
    app.session().roster()->refreshRoster();
    QVERIFY(app.ui().waitUntil([&] { return sessionBot(app, bot.id) != nullptr; }));
    QCOMPARE(sessionBot(app, bot.id)->name, QStringLiteral("Writer"));
    QCOMPARE(sessionBot(app, bot.id)->tags, std::vector<QString>{QStringLiteral("Docs")});
}

void SidebarTest::screenshotsOfThirtyBotsInEachGrouping() {
    if (qEnvironmentVariableIsEmpty("MIREL_SCREENSHOT_DIR")) {
        QSKIP("MIREL_SCREENSHOT_DIR is not set");
    }
    for (const char* appearance : {"light", "dark"}) {
        AppHarness::Options options;
        options.engine = std::nullopt;
        options.env = {{"MIREL_APPEARANCE", appearance}};
        AppHarness app(options);
        QVERIFY2(app.start(), qPrintable(app.failure()));
        addThirtyBots(app);
        for (const char* grouping : {"tag", "time", "workspace"}) {
            app.layout().setSidebarGroupText(QString::fromLatin1(grouping));
            app.ui().settle();
            shootSidebar(app, QStringLiteral("sidebar-%1-%2").arg(grouping, appearance));
        }
    }
}

QTEST_MAIN(SidebarTest)
#include "tst_sidebar.moc"
