// Managing bots in the whole app against the qex-base stand-in engine: the
// bot context menu (rename, colour, move to tag, copy path, delete) from a
// sidebar row and from an IDE pill, each change read back from the engine's
// roster; the group strip and its members popover; the all-bots popover's
// search, tabs, rows and drops; the inspector launcher.
#include <QClipboard>
#include <QGuiApplication>
#include <QtConcurrent>
#include <QtTest>

#include "AppHarness.h"
#include "AppSessionTestSupport.h"
#include "Chat/RosterBotProjector.h"
#include "Engine/EngineLaunch.h"
#include "L10n.h"
#include "ListModelWatch.h"
#include "MirelTokens.h"
#include "Models/SidebarListModel.h"
#include "SidebarRowsAfresh.h"
#include "Transport/PersistentUDSClient.h"
#include "Views/PaneLayout.h"
#include "Views/SidebarLayout.h"

using namespace mirel;
using mirel::app::DemoBot;
using mirel::app::InspectorItem;
using mirel::app::InspectorKind;
using mirel::testing::AppHarness;
using mirel::testing::ModelScript;
using mirel::testing::StreamGate;
using mirel::testing::WindowDriver;

namespace {

AppHarness::Options qexBase(std::map<std::string, std::optional<std::string>> env = {}) {
    AppHarness::Options options;
    options.engine = EngineKind::qexBase;
    options.env = std::move(env);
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
    return RosterBotProjector::parseSnapshot(RosterBotProjector::fetchListPayload(*uds));
}

std::optional<RosterBotSidebarItem> engineBot(const QString& id) {
    for (const RosterBotSidebarItem& bot : engineRoster().bots) {
        if (bot.id == id) {
            return bot;
        }
    }
    return std::nullopt;
}

// The engine's copy of the bot once the session's requests so far have run.
std::optional<RosterBotSidebarItem> storedBot(AppHarness& app, const QString& id) {
    app.session().roster()->waitForRosterWork();
    return engineBot(id);
}

const DemoBot* sessionBot(AppHarness& app, const QString& id) {
    return app.session().roster()->botsModel()->find(id);
}

// A bot made the way the new-bot sheet makes it, stored in the engine.
QString makeBot(AppHarness& app, const QString& name, bool isGroup = false, const QStringList& members = {}) {
    const QString id = app.session().roster()->edits()->createBot(name, isGroup, {}, members, QString(),
                                                                  DemoBot::defaultColorHex);
    app.session().roster()->waitForRosterWork();
    app.settle();
    return id;
}

// The visible item named `name` once the lists have caught up with the
// last change and it has come to rest (a rebuilt list moves its rows).
QQuickItem* settledItem(AppHarness& app, const QString& name) {
    app.ui().settle();
    QQuickItem* item = app.ui().waitForItem(name);
    if (!item) {
        return nullptr;
    }
    QPointF last(-1, -1);
    WindowDriver::waitUntil([&] {
        app.ui().settle();
        item = app.ui().find(name);
        const QPointF now = item ? WindowDriver::centerOf(item) : QPointF();
        const bool still = item && now == last;
        last = now;
        return still;
    });
    return item;
}

// Shows the bot and sends it a message whose reply streams "partial" and
// then waits forever; true once that much is shown.
bool startStalledReply(AppHarness& app, const QString& botID) {
    app.session().selectBot(botID);
    app.settle();
    app.model().enqueue(ModelScript().delta("partial").stall());
    app.send(QStringLiteral("go on"));
    return WindowDriver::waitUntil([&] {
        const ChatMessage* reply = app.lastReply();
        return reply && reply->text == QStringLiteral("partial");
    });
}

bool clickSettled(AppHarness& app, const QString& name) {
    QQuickItem* item = settledItem(app, name);
    return item && app.ui().click(item);
}

// Opens the context menu of the item named `host` with a right-click.
bool openMenu(AppHarness& app, const QString& host) {
    QQuickItem* item = settledItem(app, host);
    return item && app.ui().click(item, Qt::RightButton) && app.ui().waitForItem("bot.contextMenu.rename");
}

bool chooseFromMenu(AppHarness& app, const QString& host, const QString& entry) {
    return openMenu(app, host) && app.ui().click(entry);
}

// Opens the host's menu, points at "移动到标签" (which opens its submenu)
// and clicks the submenu's entry once it has come to rest where it opens.
bool moveToTagFromMenu(AppHarness& app, const QString& host, const QString& entry) {
    if (!openMenu(app, host) || !app.ui().click("bot.contextMenu.moveToTag")) {
        return false;
    }
    return clickSettled(app, entry);
}

// The window with a property of the launcher or popover on show, saved.
void shoot(AppHarness& app, const QString& name, const char* appearance) {
    app.ui().settle();
    app.ui().screenshot(name + QLatin1Char('-') + QLatin1String(appearance));
}

} // namespace

class BotManagementTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void contextMenuActsOnTheSessionAndTheEngine_data();
    void contextMenuActsOnTheSessionAndTheEngine();
    void theSidebarsRowsShareOneMenuThatActsOnTheRowItOpenedFrom();
    void deletingABotWhileItsReplyStreamsStopsTheTurnFirst();
    void deletingABotLeftWhileItsReplyStreamsStopsOnlyItsTurn();
    void withEveryBotDeletedNothingIsSent();
    void aNewBotsGreetingLandsInItsOwnConversation_data();
    void aNewBotsGreetingLandsInItsOwnConversation();
    void groupStripListsTheGroupsOwnMembers();
    void groupStripBoardButtonShowsTheBoard_data();
    void groupStripBoardButtonShowsTheBoard();
    void allBotsPopoverFiltersGroupsAndOpensABot();
    void theAllBotsShortcutActsOnlyWhereThePopoverIs();
    void anAllBotsSearchTakesOutTheSectionsItEmpties();
    void botDraggedOntoATagInTheAllBotsListLandsThere();
    void launcherOpensEachPanelAndAnOpenFile();
    void screenshots();
};

void BotManagementTest::contextMenuActsOnTheSessionAndTheEngine_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("hostPrefix");
    QTest::newRow("sidebar row") << "chat"
                                 << "sidebar.bot.";
    QTest::newRow("ide pill") << "ide"
                              << "panel.mode2.activeBot.";
}

void BotManagementTest::contextMenuActsOnTheSessionAndTheEngine() {
    QFETCH(QString, mode);
    QFETCH(QString, hostPrefix);
    AppHarness app(qexBase({{"MIREL_FORCE_MODE", mode.toStdString()}}));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const QString ada = makeBot(app, "Ada");
    const QString bob = makeBot(app, "Bob");
    app.session().selectBot(ada);
    app.ui().settle();
    const QString host = hostPrefix + ada;

    // With no custom tag there is no submenu; the separator before "删除" stays.
    QVERIFY(openMenu(app, host));
    QVERIFY(!app.ui().find("bot.contextMenu.moveToTag"));
    QVERIFY(app.ui().find("bot.contextMenu.delete"));
    app.ui().key(Qt::Key_Escape);
    QVERIFY(app.session().sidebar()->createTag("研究"));
    app.ui().settle();

    // Rename: the field starts with the name; a blank name changes nothing.
    QVERIFY(chooseFromMenu(app, host, "bot.contextMenu.rename"));
    QQuickItem* field = app.ui().waitForItem("bot.renameAlert.field");
    QVERIFY(field);
    QCOMPARE(field->property("text").toString(), QStringLiteral("Ada"));
    QCOMPARE(app.ui().find("bot.renameAlert.message")->property("text").toString(),
             QStringLiteral("将「Ada」重命名为："));
    app.ui().key(Qt::Key_A, Qt::ControlModifier);
    app.ui().type("   ");
    QVERIFY(app.ui().click("bot.renameAlert.confirm"));
    QCOMPARE(sessionBot(app, ada)->name, QStringLiteral("Ada"));
    QVERIFY(chooseFromMenu(app, host, "bot.contextMenu.rename"));
    QVERIFY(app.ui().waitForItem("bot.renameAlert.field"));
    app.ui().key(Qt::Key_A, Qt::ControlModifier);
    app.ui().type("  Ada Lovelace ");
    QVERIFY(app.ui().click("bot.renameAlert.confirm"));
    QCOMPARE(sessionBot(app, ada)->name, QStringLiteral("Ada Lovelace"));
    QCOMPARE(storedBot(app, ada)->name, QStringLiteral("Ada Lovelace"));
    app.ui().settle();

    // Colour: opening the popover writes nothing; a bot without a colour of
    // its own shows the first swatch marked; a chosen swatch is stored and
    // the popover stays open.
    QVERIFY(chooseFromMenu(app, host, "bot.contextMenu.color"));
    QVERIFY(app.ui().waitForItem("bot.colorPopover"));
    app.settle();
    QCOMPARE(sessionBot(app, ada)->iconColorHex, DemoBot::defaultColorHex);
    QCOMPARE(storedBot(app, ada)->iconColorHex, DemoBot::defaultColorHex);
    QVERIFY(app.ui().find("bot.colorPopover.swatch.#22C98A")->property("chosen").toBool());
    QVERIFY(app.ui().click("bot.colorPopover.swatch.#5856D6"));
    QCOMPARE(sessionBot(app, ada)->iconColorHex, QStringLiteral("#5856D6"));
    QVERIFY(app.ui().find("bot.colorPopover"));
    QVERIFY(app.ui().find("bot.colorPopover.swatch.#5856D6")->property("chosen").toBool());
    QVERIFY(!app.ui().find("bot.colorPopover.swatch.#22C98A")->property("chosen").toBool());
    QCOMPARE(storedBot(app, ada)->iconColorHex, QStringLiteral("#5856D6"));

    // The colour well opens a picker drawn by the window's own renderer: its
    // field shows white at the top left, the well colour's hue at the top
    // right and black along the bottom (not one flat grey). Cancel hands
    // on nothing; a typed hex and 好 store that colour.
    QVERIFY(app.ui().click("bot.colorPopover.well"));
    QQuickItem* fieldItem = app.ui().waitForItem("bot.colorPopover.picker.field");
    QVERIFY(fieldItem && fieldItem->isVisible());
    app.ui().settle();
    {
        const QImage shot = app.ui().grab();
        const qreal dpr = app.ui().window()->devicePixelRatio();
        const auto at = [&](qreal fx, qreal fy) {
            const QPointF p =
                fieldItem->mapToScene(QPointF(fieldItem->width() * fx, fieldItem->height() * fy));
            return shot.pixelColor(int(p.x() * dpr), int(p.y() * dpr));
        };
        const QColor topLeft = at(0.04, 0.04), topRight = at(0.96, 0.04), bottom = at(0.5, 0.96);
        QVERIFY2(topLeft.lightness() > 220, qPrintable(topLeft.name()));
        QVERIFY2(bottom.lightness() < 30, qPrintable(bottom.name()));
        const QColor well = app.ui().find("bot.colorPopover")->property("customColor").value<QColor>();
        QVERIFY2(topRight.hsvSaturation() > 200 && std::abs(topRight.hsvHue() - well.hsvHue()) < 8,
                 qPrintable(topRight.name() + QLatin1Char('/') + well.name()));
    }
    QVERIFY(app.ui().click("bot.colorPopover.picker.cancel"));
    QVERIFY(WindowDriver::waitUntil([&] { return !fieldItem->isVisible(); }));
    QCOMPARE(sessionBot(app, ada)->iconColorHex, QStringLiteral("#5856D6"));
    QVERIFY(app.ui().click("bot.colorPopover.well"));
    QVERIFY(app.ui().click("bot.colorPopover.picker.hex"));
    app.ui().key(Qt::Key_A, Qt::ControlModifier);
    app.ui().type("12ab9f");
    QVERIFY(app.ui().click("bot.colorPopover.picker.ok"));
    QCOMPARE(sessionBot(app, ada)->iconColorHex, QStringLiteral("#12AB9F"));
    QCOMPARE(storedBot(app, ada)->iconColorHex, QStringLiteral("#12AB9F"));
    QVERIFY(app.ui().find("bot.colorPopover"));
    QVERIFY(!fieldItem->isVisible());
    app.ui().key(Qt::Key_Escape);
    QVERIFY(WindowDriver::waitUntil([&] { return !app.ui().find("bot.colorPopover"); }));

    // Move to a tag, then out of every tag.
    QVERIFY(moveToTagFromMenu(app, host, "bot.contextMenu.tag.研究"));
    QCOMPARE(sessionBot(app, ada)->tags, std::vector<QString>{"研究"});
    QCOMPARE(storedBot(app, ada)->tags, std::vector<QString>{"研究"});
    QVERIFY(moveToTagFromMenu(app, host, "bot.contextMenu.untagged"));
    QVERIFY(sessionBot(app, ada)->tags.empty());
    QVERIFY(storedBot(app, ada)->tags.empty());

    // Copy the transcript's path, whether or not the file exists yet.
    QGuiApplication::clipboard()->clear();
    QVERIFY(chooseFromMenu(app, host, "bot.contextMenu.copyPath"));
    const QString path = app.session().conversation()->transcriptFilePath(ada);
    QCOMPARE(QGuiApplication::clipboard()->text(), path);

    // Delete: "取消" keeps the bot; "删除" removes it, its transcript file and
    // its session binding, here and in the engine.
    app.model().enqueue(ModelScript::text({"Hi ", "there"}));
    app.send(QStringLiteral("hello"));
    QVERIFY(app.waitForReply(ChatMessageStatus::done));
    app.session().conversation()->turns().waitForTurns();
    app.settle();
    const QString transcript = app.session().conversation()->transcriptFilePath(ada);
    QVERIFY(QFileInfo::exists(transcript));
    QVERIFY(!app.session().services().bindings().sessionIdForTurn(ada).isEmpty());
    QVERIFY(chooseFromMenu(app, host, "bot.contextMenu.delete"));
    QVERIFY(app.ui().waitForItem("bot.deleteConfirm.message"));
    QCOMPARE(app.ui().find("bot.deleteConfirm.message")->property("text").toString(),
             QStringLiteral("确定删除「Ada Lovelace」吗？删除后将移除该会话及其本地聊天记录。"));
    QVERIFY(app.ui().click("bot.deleteConfirm.cancel"));
    QVERIFY(sessionBot(app, ada));
    QVERIFY(chooseFromMenu(app, host, "bot.contextMenu.delete"));
    QVERIFY(app.ui().waitForItem("bot.deleteConfirm.confirm"));
    QVERIFY(app.ui().click("bot.deleteConfirm.confirm"));
    QVERIFY(!sessionBot(app, ada));
    QCOMPARE(app.session().roster()->currentBotID(), app.session().roster()->bots().front().id);
    QVERIFY(!storedBot(app, ada));
    QVERIFY(storedBot(app, bob));
    app.settle();
    QVERIFY(!QFileInfo::exists(transcript));
    QVERIFY(app.session().services().bindings().sessionIdForTurn(ada).isEmpty());
    QVERIFY(
        !app.session().conversation()->transcriptKeys().contains(QFileInfo(transcript).completeBaseName()));
}

// The sidebar's bot rows open one menu between them: each opening acts on
// the bot of the row it was opened from, also after a search has handed the
// rows' items to other bots, and the colour popover opens beside that row.
void BotManagementTest::theSidebarsRowsShareOneMenuThatActsOnTheRowItOpenedFrom() {
    AppHarness app(qexBase({{"MIREL_FORCE_MODE", "chat"}}));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const QString ada = makeBot(app, "Ada");
    const QString bob = makeBot(app, "Bob");
    const QString cy = makeBot(app, "Cy");
    app.ui().settle();

    QVERIFY(openMenu(app, "sidebar.bot." + ada));
    app.ui().key(Qt::Key_Escape);
    QVERIFY(chooseFromMenu(app, "sidebar.bot." + bob, "bot.contextMenu.rename"));
    QCOMPARE(app.ui().find("bot.renameAlert.message")->property("text").toString(),
             QStringLiteral("将「Bob」重命名为："));
    app.ui().key(Qt::Key_A, Qt::ControlModifier);
    app.ui().type("Bobby");
    QVERIFY(app.ui().click("bot.renameAlert.confirm"));
    QCOMPARE(sessionBot(app, bob)->name, QStringLiteral("Bobby"));
    QCOMPARE(sessionBot(app, ada)->name, QStringLiteral("Ada"));
    app.ui().settle();

    // A search shows Cy alone, in an item another bot's row had; then all
    // of them again.
    app.layout().sidebar()->setSearchText(QStringLiteral("Cy"));
    app.ui().settle();
    QVERIFY(chooseFromMenu(app, "sidebar.bot." + cy, "bot.contextMenu.rename"));
    QCOMPARE(app.ui().find("bot.renameAlert.field")->property("text").toString(), QStringLiteral("Cy"));
    app.ui().key(Qt::Key_Escape);
    app.layout().sidebar()->setSearchText(QString());
    app.ui().settle();
    QVERIFY(chooseFromMenu(app, "sidebar.bot." + ada, "bot.contextMenu.color"));
    QQuickItem* popover = app.ui().waitForItem("bot.colorPopover");
    QVERIFY(popover);
    app.ui().settle();
    QQuickItem* row = app.ui().find("sidebar.bot." + ada);
    const QPointF rowAt = row->mapToScene(QPointF(0, 0));
    const QPointF popoverAt = popover->mapToScene(QPointF(0, 0));
    QVERIFY2(popoverAt.x() >= rowAt.x() + row->width() - 8 && popoverAt.y() + popover->height() > rowAt.y() &&
                 popoverAt.y() < rowAt.y() + row->height(),
             qPrintable(QStringLiteral("row at %1,%2; popover at %3,%4")
                            .arg(rowAt.x())
                            .arg(rowAt.y())
                            .arg(popoverAt.x())
                            .arg(popoverAt.y())));
    QVERIFY(app.ui().click("bot.colorPopover.swatch.#5856D6"));
    QCOMPARE(sessionBot(app, ada)->iconColorHex, QStringLiteral("#5856D6"));
    QCOMPARE(sessionBot(app, cy)->iconColorHex, DemoBot::defaultColorHex);
}

void BotManagementTest::deletingABotWhileItsReplyStreamsStopsTheTurnFirst() {
    AppHarness app(qexBase());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const QString ada = makeBot(app, "Ada");
    makeBot(app, "Bob");
    QVERIFY(startStalledReply(app, ada));
    const QString transcript = app.session().conversation()->transcriptFilePath(ada);
    const size_t requestsBefore =
        app.events(QStringLiteral("ui.session"), QStringLiteral("bot.deleted")).size();
    QVERIFY(app.session().roster()->edits()->deleteBot(ada));
    // The turn ends (stopped, not left streaming) and nothing writes the
    // deleted bot's transcript again.
    app.session().conversation()->turns().waitForTurns();
    app.session().roster()->waitForRosterWork();
    app.settle();
    QVERIFY(!app.session().conversation()->isStreaming());
    QVERIFY(!QFileInfo::exists(transcript));
    QVERIFY(!engineBot(ada));
    QCOMPARE(app.events(QStringLiteral("ui.session"), QStringLiteral("bot.deleted")).size(),
             requestsBefore + 1);
    // The next bot's conversation works as before.
    app.model().enqueue(ModelScript::text({"ok"}));
    app.send(QStringLiteral("still there?"));
    QVERIFY(app.waitForReply(ChatMessageStatus::done));
}

void BotManagementTest::deletingABotLeftWhileItsReplyStreamsStopsOnlyItsTurn() {
    AppHarness app(qexBase());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const QString ada = makeBot(app, "Ada");
    const QString bob = makeBot(app, "Bob");
    QVERIFY(startStalledReply(app, ada));
    const QString transcript = app.session().conversation()->transcriptFilePath(ada);
    // Bob is shown with a turn of his own while Ada's still runs.
    app.session().selectBot(bob);
    StreamGate gate;
    app.model().enqueue(ModelScript().delta("first, ").holdUntil(gate).delta("then").done());
    app.send(QStringLiteral("and you?"));
    QVERIFY(WindowDriver::waitUntil([&] {
        const ChatMessage* reply = app.lastReply();
        return reply && reply->text == QStringLiteral("first, ");
    }));

    QVERIFY(app.session().roster()->edits()->deleteBot(ada));
    app.session().roster()->waitForRosterWork();
    QVERIFY(!engineBot(ada));
    // Bob's reply streams on to its end; Ada's turn has ended, so every turn
    // is over once Bob's is.
    QVERIFY(app.session().conversation()->isStreaming());
    gate.open();
    QVERIFY(app.waitForReply(ChatMessageStatus::done));
    QCOMPARE(app.lastReply()->text, QStringLiteral("first, then"));
    QFuture<void> turnsOver =
        QtConcurrent::run([&] { app.session().conversation()->turns().waitForTurns(); });
    QVERIFY(WindowDriver::waitUntil([&] { return turnsOver.isFinished(); }));
    app.settle();
    QVERIFY(!QFileInfo::exists(transcript));
}

// "看板" of the group strip shows the board wherever the window is: in the
// IDE layout, which has no inspector, and with the inspector folded away,
// the window brings the chat layout's inspector on screen with the board.
void BotManagementTest::groupStripBoardButtonShowsTheBoard_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("rightCollapsed");
    QTest::newRow("chat, inspector shown") << "chat" << false;
    QTest::newRow("chat, inspector folded") << "chat" << true;
    QTest::newRow("ide") << "ide" << false;
}

void BotManagementTest::groupStripBoardButtonShowsTheBoard() {
    QFETCH(QString, mode);
    QFETCH(bool, rightCollapsed);
    AppHarness app(qexBase({{"MIREL_FORCE_MODE", mode.toStdString()}}));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const QString ada = makeBot(app, "ada");
    const QString team = makeBot(app, "Team", true, {ada});
    app.session().selectBot(team);
    if (rightCollapsed && !app.layout().panes()->rightCollapsed()) {
        app.layout().panes()->toggleRight();
    }
    app.ui().settle();
    QVERIFY(app.ui().waitForItem("chat.groupStrip"));
    QVERIFY(!app.ui().find("panel.board.shell"));
    QVERIFY(app.ui().click("chat.groupStrip.board"));
    QQuickItem* board = app.ui().waitForItem("panel.board.shell");
    QVERIFY(board);
    QTRY_VERIFY(board->isVisible() && board->width() > 0 && board->height() > 0);
    QCOMPARE(app.layout().modeText(), QStringLiteral("chat"));
    QVERIFY(!app.layout().panes()->rightCollapsed());
}

void BotManagementTest::withEveryBotDeletedNothingIsSent() {
    AppHarness app(qexBase());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const QString ada = makeBot(app, "Ada");
    app.session().selectBot(ada);
    app.settle();
    const QStringList ids = [&] {
        QStringList all;
        for (const DemoBot& bot : app.session().roster()->bots()) {
            all.append(bot.id);
        }
        return all;
    }();
    for (const QString& id : ids) {
        QVERIFY(app.session().roster()->edits()->deleteBot(id));
    }
    app.session().roster()->waitForRosterWork();
    app.settle();
    QVERIFY(app.session().roster()->bots().empty());

    // Neither the send button nor Return sends; the draft stays, nothing is
    // shown that no transcript keeps and the model is never asked.
    const size_t requestsBefore = app.model().requests().size();
    QVERIFY(app.ui().typeInto("chat.composer.input.field", "anyone?"));
    QQuickItem* send = app.ui().find("chat.composer.send");
    QVERIFY(send);
    QVERIFY(!send->isEnabled());
    app.ui().key(Qt::Key_Return);
    app.session().composer()->sendDraft();
    app.settle();
    QCOMPARE(app.session().composer()->draft(), QStringLiteral("anyone?"));
    QVERIFY(app.session().conversation()->messages().empty());
    QCOMPARE(app.model().requests().size(), requestsBefore);
    QVERIFY(!app.session().conversation()->isStreaming());
    for (const auto look : {design::MirelTokensQml::ForceLight, design::MirelTokensQml::ForceDark}) {
        design::MirelTokensQml::shared()->setAppearanceOverride(look);
        shoot(app, "no-bot-composer", look == design::MirelTokensQml::ForceDark ? "dark" : "light");
    }
    design::MirelTokensQml::shared()->setAppearanceOverride(design::MirelTokensQml::FollowSystem);
}

void BotManagementTest::aNewBotsGreetingLandsInItsOwnConversation_data() {
    QTest::addColumn<bool>("isGroup");
    QTest::newRow("bot") << false;
    QTest::newRow("group") << true;
}

// The greeting of a new bot or group is written into the conversation it
// is bound to and shown there, never into a file of the bot's own id.
void BotManagementTest::aNewBotsGreetingLandsInItsOwnConversation() {
    QFETCH(bool, isGroup);
    AppHarness app(qexBase());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const QString ada = makeBot(app, "Ada");
    const QString bob = makeBot(app, "Bob");
    app.session().conversation()->turns().waitForTurns();
    app.settle();
    app.model().enqueue(ModelScript::text({"Hello, ", "team"}));
    const QString id = app.session().roster()->edits()->createBot(
        "Crew", isGroup, {}, isGroup ? QStringList{ada, bob} : QStringList{}, QString(),
        DemoBot::defaultColorHex);
    QCOMPARE(app.session().roster()->currentBotID(), id);
    QVERIFY(app.waitForReply(ChatMessageStatus::done));
    app.session().conversation()->turns().waitForTurns();
    app.session().roster()->waitForRosterWork();
    app.settle();
    QCOMPARE(app.lastReply()->text, QStringLiteral("Hello, team"));
    const QString sessionKey = app.session().services().bindings().sessionIdForTurn(id);
    QVERIFY(!sessionKey.isEmpty());
    QCOMPARE(app.session().conversation()->transcriptFilePath(id).section(QLatin1Char('/'), -1),
             sessionKey + QStringLiteral(".jsonl"));
    QVERIFY(QFileInfo::exists(app.session().conversation()->transcriptFilePath(id)));
    const QString orphan =
        QFileInfo(app.session().conversation()->transcriptFilePath(id)).absolutePath() + '/' + id + ".jsonl";
    QVERIFY2(!QFileInfo::exists(orphan), qPrintable(orphan));
    // Shown again, the conversation still holds its greeting.
    app.session().selectBot(ada);
    app.settle();
    app.session().selectBot(id);
    app.settle();
    QVERIFY(WindowDriver::waitUntil(
        [&] { return app.lastReply() && app.lastReply()->text == QStringLiteral("Hello, team"); }));
}

void BotManagementTest::groupStripListsTheGroupsOwnMembers() {
    AppHarness app(qexBase());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const QString ada = makeBot(app, "ada");
    const QString bob = makeBot(app, "Bob");
    const QString cy = makeBot(app, "Cy");
    const QString team = makeBot(app, "Team", true, {cy, ada});
    // The members come back from the engine's roster, in the group's order.
    app.session().roster()->setGroupMembers(team, {});
    app.session().roster()->refreshRoster();
    app.session().roster()->waitForRosterWork();
    QTRY_COMPARE(app.session().roster()->groupMemberIDs(team), (QStringList{cy, ada}));
    app.session().selectBot(team);
    app.ui().settle();

    QVERIFY(app.ui().waitForItem("chat.groupStrip"));
    QCOMPARE(app.ui().find("chat.groupStrip.name")->property("text").toString(), QStringLiteral("Team"));
    QCOMPARE(app.ui().find("chat.groupStrip.count")->property("text").toString(), QStringLiteral("2 位成员"));
    QVERIFY(app.ui().click("chat.groupStrip.members"));
    QVERIFY(app.ui().waitForItem("group.members.popover"));
    QVERIFY(app.ui().find("group.members.row." + cy));
    QVERIFY(app.ui().find("group.members.row." + ada));
    QVERIFY(!app.ui().find("group.members.row." + bob));
    QVERIFY(!app.ui().find("group.members.row." + team));
    QCOMPARE(app.ui().find("group.members.count")->property("text").toString(), QStringLiteral("2"));
    QVERIFY(app.ui().find("group.members.default." + cy));
    QVERIFY(!app.ui().find("group.members.default." + ada));
    QCOMPARE(app.ui().find("group.members.initial." + ada)->property("text").toString(), QStringLiteral("A"));
    QVERIFY(!app.ui().find("group.members.add"));
    QVERIFY(!app.ui().find("group.members.remove." + cy));

    // A deleted member leaves the group.
    QVERIFY(app.session().roster()->edits()->deleteBot(ada));
    app.ui().settle();
    QVERIFY(!app.ui().find("group.members.row." + ada));
    QCOMPARE(app.ui().find("chat.groupStrip.count")->property("text").toString(), QStringLiteral("1 位成员"));

    // The board button opens the task board in the inspector.
    app.session().inspector()->setShowsLauncher(false);
    QVERIFY(app.ui().click("chat.groupStrip.board"));
    const auto& tabs = app.session().inspector()->inspectorTabs();
    const auto board = std::find_if(
        tabs.begin(), tabs.end(), [](const InspectorItem& tab) { return tab.kind == InspectorKind::board; });
    QVERIFY(board != tabs.end());
    QCOMPARE(app.session().inspector()->activeInspectorID(), board->id);

    // A direct message makes the member current: no strip, no popover.
    QVERIFY(app.ui().click("chat.groupStrip.members"));
    QVERIFY(app.ui().waitForItem("group.members.dm." + cy));
    QVERIFY(clickSettled(app, "group.members.dm." + cy));
    QCOMPARE(app.session().roster()->currentBotID(), cy);
    QVERIFY(WindowDriver::waitUntil([&] { return !app.ui().find("group.members.popover"); }));
    QVERIFY(!app.ui().find("chat.groupStrip"));

    // A group without members shows the count for 0 and "暂无群成员".
    const QString empty = makeBot(app, "Empty", true, {});
    app.session().selectBot(empty);
    app.ui().settle();
    QCOMPARE(app.ui().waitForItem("chat.groupStrip.count")->property("text").toString(),
             QStringLiteral("0 位成员"));
    QVERIFY(app.ui().click("chat.groupStrip.members"));
    QVERIFY(app.ui().waitForItem("group.members.empty"));
    QCOMPARE(app.ui().find("group.members.count")->property("text").toString(), QStringLiteral("0"));
}

// Ctrl+Shift+B opens the all-bots popover of the IDE layout at once; in the
// chat layout, which has none, it does nothing, now or at the next switch.
void BotManagementTest::theAllBotsShortcutActsOnlyWhereThePopoverIs() {
    AppHarness app(qexBase({{"MIREL_FORCE_MODE", "chat"}}));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    app.ui().settle();
    QCOMPARE(app.layout().modeText(), QStringLiteral("chat"));
    app.ui().key(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    app.ui().settle();
    QVERIFY(!app.session().sidebar()->showsAllBots());
    app.layout().toggleMode();
    app.ui().settle();
    QTest::qWait(200);
    QVERIFY(!app.session().sidebar()->showsAllBots());
    QVERIFY(!app.ui().find("allBots.popover"));

    app.ui().key(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(app.ui().waitForItem("allBots.popover"));
    QVERIFY(app.session().sidebar()->showsAllBots());
    // Back to the chat layout: the popover goes and stays gone.
    app.layout().toggleMode();
    app.ui().settle();
    QVERIFY(!app.session().sidebar()->showsAllBots());
    app.layout().toggleMode();
    app.ui().settle();
    QTest::qWait(200);
    QVERIFY(!app.ui().find("allBots.popover"));
}

void BotManagementTest::allBotsPopoverFiltersGroupsAndOpensABot() {
    AppHarness app(qexBase({{"MIREL_FORCE_MODE", "ide"}}));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const QString alpha = makeBot(app, "my alpha bot");
    const QString beta = makeBot(app, "Beta");
    const QString gamma = makeBot(app, "Gamma");
    app.session().roster()->edits()->moveBotToTag(gamma, "Research");
    app.session().selectBot(beta);
    app.ui().settle();
    QVERIFY(app.ui().click("panel.mode2.allBots"));
    QVERIFY(app.ui().waitForItem("allBots.popover"));
    auto shownRows = [&] {
        QStringList ids;
        for (const QString& id : {alpha, beta, gamma}) {
            if (app.ui().find("allBots.row." + id)) {
                ids << id;
            }
        }
        return ids;
    };
    QCOMPARE(shownRows(), (QStringList{alpha, beta, gamma}));
    QVERIFY(app.ui().find("allBots.row." + beta)->findChild<QQuickItem*>()); // the row's content
    // A row that stays through a narrower and a wider search keeps its item.
    const QPointer<QQuickItem> alphaRow = app.ui().find("allBots.row." + alpha);
    for (const char* query : {"al", ""}) {
        app.session().sidebar()->setAllBotsQuery(QString::fromLatin1(query));
        app.ui().settle();
        QVERIFY(alphaRow);
        QCOMPARE(app.ui().find("allBots.row." + alpha), alphaRow.data());
    }
    QCOMPARE(shownRows(), (QStringList{alpha, beta, gamma}));

    // Text: trimmed, any case, a substring of the name or of a tag.
    struct Case {
        QString query;
        QStringList shown;
    };
    const std::vector<Case> cases = {
        {"  Alpha ", {alpha}}, {"sea", {gamma}}, {"zzz", {}}, {"   ", {alpha, beta, gamma}}};
    for (const Case& c : cases) {
        auto* input = app.ui().find("allBots.search")->property("input").value<QQuickItem*>();
        QVERIFY(input);
        app.ui().click(input);
        input->forceActiveFocus();
        app.ui().key(Qt::Key_A, Qt::ControlModifier);
        app.ui().key(Qt::Key_Backspace);
        app.ui().type(c.query);
        QCOMPARE(app.session().sidebar()->allBotsQuery(), c.query);
        QTRY_COMPARE(shownRows(), c.shown);
    }
    // A query that matches nothing shows nothing, sections included.
    app.session().sidebar()->setAllBotsQuery("zzz");
    app.ui().settle();
    QTRY_VERIFY(!app.ui().find("allBots.section.Research"));
    app.session().sidebar()->setAllBotsQuery(QString());
    app.ui().settle();

    // The tabs arrange the list by the chosen kind and store it in the session.
    QVERIFY(app.ui().click("allBots.groupSwitcher.workspace"));
    QCOMPARE(app.session().sidebar()->allBotsGroup(), SidebarGroupKind::workspace);
    QTRY_VERIFY(app.ui().find("allBots.section." + design::L10n::Sidebar::defaultWorkspace()));
    QVERIFY(app.ui().click("allBots.groupSwitcher.tag"));
    QTRY_VERIFY(app.ui().find("allBots.section.Research"));
    QCOMPARE(shownRows(), (QStringList{alpha, beta, gamma}));

    // The current bot's row is the selected one; a click opens another bot
    // and closes the popover. The query survives a reopening.
    app.session().sidebar()->setAllBotsQuery("gam");
    app.ui().settle();
    const QPointer<QQuickItem> gammaRow = app.ui().find("allBots.row." + gamma);
    QVERIFY(clickSettled(app, "allBots.row." + gamma));
    QCOMPARE(app.session().roster()->currentBotID(), gamma);
    QVERIFY(WindowDriver::waitUntil([&] { return !app.ui().find("allBots.popover"); }));
    QVERIFY(app.ui().click("panel.mode2.allBots"));
    QVERIFY(app.ui().waitForItem("allBots.popover"));
    QCOMPARE(app.ui().find("allBots.search")->property("text").toString(), QStringLiteral("gam"));
    QCOMPARE(shownRows(), QStringList{gamma});
    // Reopened, the popover shows the rows it kept.
    QVERIFY(gammaRow);
    QCOMPARE(app.ui().find("allBots.row." + gamma), gammaRow.data());
    // The rows carry the context menu too; the right-click that opens it
    // on another bot's row neither opens that bot nor closes the popover.
    app.session().sidebar()->setAllBotsQuery(QString());
    QTRY_COMPARE(shownRows(), (QStringList{alpha, beta, gamma}));
    QVERIFY(openMenu(app, "allBots.row." + alpha));
    QCOMPARE(app.session().roster()->currentBotID(), gamma);
    QVERIFY(app.session().sidebar()->showsAllBots());
    QVERIFY(app.ui().find("allBots.popover"));
    // Its entries act on the row's bot.
    QVERIFY(app.ui().click("bot.contextMenu.rename"));
    QQuickItem* field = app.ui().waitForItem("bot.renameAlert.field");
    QVERIFY(field);
    QCOMPARE(field->property("text").toString(), QStringLiteral("my alpha bot"));
    app.ui().key(Qt::Key_Escape);
}

// A search in the all-bots popover takes out the sections it leaves without
// a bot, header and empty line, and puts them back as it widens: after
// every step the rows are those a list built afresh from the same inputs
// has, told as ranges (a reset only for a new grouping or where no row
// stays) under Qt's model tester; a bot row that stays keeps its item.
void BotManagementTest::anAllBotsSearchTakesOutTheSectionsItEmpties() {
    AppHarness::Options options;
    options.engine = std::nullopt;
    options.env = {{"MIREL_FORCE_MODE", "ide"}};
    AppHarness app(options);
    QVERIFY2(app.start(), qPrintable(app.failure()));
    auto bot = [](const char* id, const char* name, std::vector<QString> tags) {
        return DemoBot(QString::fromLatin1(id), QString::fromUtf8(name), false, app::MirelBotStatus::idle,
                       QString(), std::move(tags), QString(), DemoBot::defaultColorHex);
    };
    app.session().roster()->setBots({bot("b-a", "Ada", {"Research", "写作"}), bot("b-b", "Bob", {}),
                                     bot("b-c", "Cy", {"运维"}), bot("b-d", "Dee", {"写作"})});
    app.session().sidebar()->setCustomTags({QStringLiteral("归档"), QStringLiteral("Research")});
    app.session().sidebar()->setShowsAllBots(true);
    QQuickItem* popover = app.ui().waitForItem("allBots.popover");
    QVERIFY(popover);
    auto* model = popover->property("listModel").value<app::SidebarListModel*>();
    QVERIFY(model);
    apptest::ListModelWatch watch(model);
    int resets = 0;
    connect(model, &QAbstractItemModel::modelReset, this, [&] { ++resets; });
    auto afresh = [&] { return apptest::rowsAfresh(app.session().sidebar()->listInputs(), *model); };
    // The sections by title, an empty one marked "title (empty)".
    auto sections = [&] {
        QStringList out;
        for (const app::SidebarRow& row : model->rows()) {
            if (row.kind == QLatin1String("header")) {
                out << row.sectionTitle;
            } else if (row.kind == QLatin1String("empty")) {
                out.last() += QStringLiteral(" (empty)");
            }
        }
        return out;
    };
    const QString defaultWorkspace = design::L10n::Sidebar::defaultWorkspace();
    struct Step {
        const char* query;
        SidebarGroupKind grouping;
        QStringList sections;
        bool keepsAda = false;
    };
    const std::vector<Step> steps = {
        {"", SidebarGroupKind::tag, {"归档 (empty)", "Research", "写作", "运维", "无标签"}},
        {"ada", SidebarGroupKind::tag, {"Research", "写作"}, true},
        {"d", SidebarGroupKind::tag, {"Research", "写作"}, true},
        {"zzz", SidebarGroupKind::tag, {}},
        {"", SidebarGroupKind::tag, {"归档 (empty)", "Research", "写作", "运维", "无标签"}},
        {"b", SidebarGroupKind::tag, {"无标签"}},
        // A new grouping: the default workspace's section goes too.
        {"zzz", SidebarGroupKind::workspace, {}},
        {"", SidebarGroupKind::workspace, {defaultWorkspace}},
    };
    QPointer<QQuickItem> ada = app.ui().find("allBots.row.b-a");
    QVERIFY(ada);
    for (const Step& step : steps) {
        const QString label = QString::fromLatin1(step.query) + QLatin1Char('/') + rawValue(step.grouping);
        const bool regrouped = app.session().sidebar()->allBotsGroup() != step.grouping;
        const int resetsBefore = resets;
        app.session().sidebar()->setAllBotsGroup(step.grouping);
        app.session().sidebar()->setAllBotsQuery(QString::fromLatin1(step.query));
        app.ui().settle();
        QVERIFY2(model->rows() == afresh(), qPrintable(label));
        QVERIFY2(sections() == step.sections, qPrintable(label + ": " + sections().join(',')));
        QVERIFY2(model->sectionCount() == step.sections.size(), qPrintable(label));
        // Where no row stays, a reset says so.
        QVERIFY2((resets > resetsBefore) == (regrouped || step.sections.isEmpty()), qPrintable(label));
        QVERIFY2(watch.fault().isEmpty(), qPrintable(label + ": " + watch.fault()));
        // What the list shows follows the rows.
        QVERIFY2(bool(app.ui().find("allBots.emptySection.归档")) == step.sections.contains("归档 (empty)"),
                 qPrintable(label));
        if (step.keepsAda) {
            QVERIFY2(ada, qPrintable(label));
            QCOMPARE(app.ui().find("allBots.row.b-a"), ada.data());
        }
    }
}

void BotManagementTest::botDraggedOntoATagInTheAllBotsListLandsThere() {
    AppHarness app(qexBase({{"MIREL_FORCE_MODE", "ide"}}));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const QString ada = makeBot(app, "Ada");
    makeBot(app, "Bob");
    QVERIFY(app.session().sidebar()->createTag("研究"));
    app.ui().settle();
    QVERIFY(app.ui().click("panel.mode2.allBots"));
    QVERIFY(app.ui().waitForItem("allBots.emptySection.研究"));

    auto dragOnto = [&](const QString& target) {
        QQuickItem* source = app.ui().find("allBots.row." + ada);
        QQuickItem* to = app.ui().find(target);
        if (!source || !to) {
            return false;
        }
        const QPointF delta = WindowDriver::centerOf(to) - WindowDriver::centerOf(source);
        return app.ui().drag(source, delta.x(), delta.y());
    };
    QVERIFY(dragOnto("allBots.emptySection.研究"));
    QTRY_COMPARE(sessionBot(app, ada)->tags, std::vector<QString>{"研究"});
    QCOMPARE(storedBot(app, ada)->tags, std::vector<QString>{"研究"});
    // The popover stays open; back out of every tag.
    QVERIFY(app.ui().find("allBots.popover"));
    QTRY_VERIFY(app.ui().find("allBots.section.无标签"));
    QVERIFY(dragOnto("allBots.section.无标签"));
    QTRY_VERIFY(sessionBot(app, ada)->tags.empty());
    QVERIFY(storedBot(app, ada)->tags.empty());
}

void BotManagementTest::launcherOpensEachPanelAndAnOpenFile() {
    AppHarness app(qexBase());
    QVERIFY2(app.start(), qPrintable(app.failure()));
    auto& inspector = *app.session().inspector();
    auto activeKind = [&] {
        for (const InspectorItem& tab : inspector.inspectorTabs()) {
            if (tab.id == inspector.activeInspectorID()) {
                return std::optional<InspectorKind>(tab.kind);
            }
        }
        return std::optional<InspectorKind>();
    };
    const std::vector<std::pair<QString, InspectorKind>> panels = {{"files", InspectorKind::files},
                                                                   {"board", InspectorKind::board},
                                                                   {"plugins", InspectorKind::plugins},
                                                                   {"memory", InspectorKind::memory},
                                                                   {"terminal", InspectorKind::terminal}};
    for (const auto& [kind, expected] : panels) {
        inspector.setShowsLauncher(true);
        QVERIFY(app.ui().waitForItem("inspector.launcher"));
        // Without open files: the title and the five panel rows only.
        QVERIFY(!app.ui().find("inspector.launcher.separator"));
        QVERIFY(app.ui().click("inspector.launcher." + kind));
        QVERIFY(!inspector.showsLauncher());
        QVERIFY(WindowDriver::waitUntil([&] { return !app.ui().find("inspector.launcher"); }));
        QVERIFY2(activeKind() == expected, qPrintable(kind));
    }

    // Open files follow a separator; an id no root holds has no row.
    const QString root = app.homePath() + "/proj";
    QDir().mkpath(root);
    QFile readme(root + "/README.md");
    QVERIFY(readme.open(QIODevice::WriteOnly));
    readme.write("# hi\n");
    readme.close();
    const QString readmeID = "file:" + root + "/README.md";
    app.session().workspaces()->setWorkspaces({app::testsupport::rootNode(
        "ws-real:1", "proj", {app::testsupport::fileNode(root + "/README.md", "proj")})});
    app.session().workspaces()->workspaceURLs()["ws-real:1"] = root;
    app.session().files()->setOpenFileIDs({"file:/nowhere/gone.txt", readmeID});
    inspector.setShowsLauncher(true);
    QVERIFY(app.ui().waitForItem("inspector.launcher.separator"));
    QVERIFY(!app.ui().find("inspector.launcher.file.file:/nowhere/gone.txt"));
    QVERIFY(app.ui().click("inspector.launcher.file." + readmeID));
    QVERIFY(!inspector.showsLauncher());
    QCOMPARE(activeKind(), std::optional<InspectorKind>(InspectorKind::preview));
    QCOMPARE(inspector.activeInspectorID(), "insp." + readmeID);
}

void BotManagementTest::screenshots() {
    if (qEnvironmentVariableIsEmpty("MIREL_SCREENSHOT_DIR")) {
        QSKIP("MIREL_SCREENSHOT_DIR is not set");
    }
    for (const char* appearance : {"light", "dark"}) {
        AppHarness app(qexBase({{"MIREL_APPEARANCE", appearance}}));
        QVERIFY2(app.start(), qPrintable(app.failure()));
        const QString ada = makeBot(app, "Ada");
        const QString bob = makeBot(app, "Bob");
        const QString cy = makeBot(app, "Cy");
        const QString team = makeBot(app, "设计评审", true, {ada, bob, cy});
        app.session().roster()->edits()->setBotColor(bob, "#FF9F0A");
        QVERIFY(app.session().sidebar()->createTag("研究"));
        app.session().selectBot(ada);
        app.ui().settle();

        QVERIFY(openMenu(app, "sidebar.bot." + ada));
        QVERIFY(app.ui().click("bot.contextMenu.moveToTag"));
        QVERIFY(app.ui().waitForItem("bot.contextMenu.tag.研究"));
        shoot(app, "bot-menu", appearance);
        app.ui().key(Qt::Key_Escape);
        app.ui().key(Qt::Key_Escape);
        QVERIFY(chooseFromMenu(app, "sidebar.bot." + ada, "bot.contextMenu.rename"));
        QVERIFY(app.ui().waitForItem("bot.renameAlert.field"));
        shoot(app, "bot-rename-dialog", appearance);
        app.ui().click("bot.renameAlert.cancel");
        QVERIFY(chooseFromMenu(app, "sidebar.bot." + ada, "bot.contextMenu.delete"));
        QVERIFY(app.ui().waitForItem("bot.deleteConfirm.confirm"));
        shoot(app, "bot-delete-dialog", appearance);
        app.ui().click("bot.deleteConfirm.cancel");
        QVERIFY(chooseFromMenu(app, "sidebar.bot." + bob, "bot.contextMenu.color"));
        QVERIFY(app.ui().waitForItem("bot.colorPopover"));
        shoot(app, "bot-color-popover", appearance);
        QVERIFY(app.ui().click("bot.colorPopover.well"));
        QVERIFY(app.ui().waitForItem("bot.colorPopover.picker.field"));
        shoot(app, "bot-color-picker", appearance);
        app.ui().key(Qt::Key_Escape);

        app.session().selectBot(team);
        app.ui().settle();
        QVERIFY(app.ui().click("chat.groupStrip.members"));
        QVERIFY(app.ui().waitForItem("group.members.popover"));
        shoot(app, "group-strip-members", appearance);
        app.ui().key(Qt::Key_Escape);

        app.session().inspector()->setShowsLauncher(true);
        QVERIFY(app.ui().waitForItem("inspector.launcher"));
        shoot(app, "inspector-launcher", appearance);
        app.session().inspector()->setShowsLauncher(false);
        app.ui().settle();

        app.layout().toggleMode();
        app.ui().settle();
        app.session().sidebar()->setShowsAllBots(true);
        QVERIFY(app.ui().waitForItem("allBots.popover"));
        shoot(app, "all-bots-popover", appearance);
        // Filtered: the sections the search leaves without a bot go.
        app.session().sidebar()->setAllBotsQuery("a");
        shoot(app, "all-bots-popover-filtered", appearance);
    }
}

QTEST_MAIN(BotManagementTest)
#include "tst_bot_management.moc"
