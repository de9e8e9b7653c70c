// The session's roster members: the local copy, the sends to a real engine
// and what happens when the engine refuses them or none is running.

#include "AppHarness.h"
#include "AppSessionTestSupport.h"
#include "Engine/EngineLaunch.h"
#include "L10n.h"
#include "ListModelWatch.h"
#include "Models/SidebarListModel.h"
#include "OutsideEngineConnection.h"
#include "Session/WorkspaceArea.h"

using namespace mirel;
using namespace mirel::app;
using namespace mirel::app::testsupport;
using mirel::design::L10n;
using mirel::testing::AppHarness;
using mirel::testing::ModelScript;
using mirel::testing::WindowDriver;

namespace {

QStringList botIDs(RosterArea& roster) {
    QStringList ids;
    for (const DemoBot& bot : roster.bots()) {
        ids.append(bot.id);
    }
    return ids;
}

QString field(const LogEvent& event, const QString& key) {
    for (const auto& [k, v] : event.fields) {
        if (k == key) {
            return v;
        }
    }
    return QString();
}

QStringList fieldValues(const std::vector<LogEvent>& events, const QString& key) {
    QStringList out;
    for (const LogEvent& e : events) {
        out.append(field(e, key));
    }
    return out;
}

// What the running engine itself lists in "roster/list".
RosterSnapshot engineRoster(AppHarness& app) {
    const std::optional<QString> socket = EngineLaunch::currentSocketPath();
    if (!socket) {
        return {};
    }
    return RosterBotProjector::parseSnapshot(
        mirel::testing::onOutsideEngineConnection(*socket, app.logSink(), [](PersistentUDSClient& c) {
            return RosterBotProjector::fetchListPayload(c);
        }));
}

const RosterBotSidebarItem* listedBot(const RosterSnapshot& roster, const QString& id) {
    for (const RosterBotSidebarItem& bot : roster.bots) {
        if (bot.id == id) {
            return &bot;
        }
    }
    return nullptr;
}

QStringList tagNames(const RosterSnapshot& roster) {
    QStringList names;
    for (const RosterTagWire& tag : roster.tags) {
        names.append(tag.name);
    }
    return names;
}

AppHarness::Options headless(EngineKind kind) {
    AppHarness::Options options;
    options.engine = kind;
    options.window = false;
    return options;
}

// The session's records of `event` (module "ui.session").
std::vector<LogEvent> sessionEvents(AppHarness& app, const char* event) {
    return app.events(QStringLiteral("ui.session"), QString::fromUtf8(event));
}

bool waitForBot(AppHarness& app, const QString& id) {
    return WindowDriver::waitUntil([&] { return app.session().roster()->botsModel()->find(id) != nullptr; });
}

// Waits for the roster's worker and for what its results start on the
// main thread (the bindings read after each roster read).
void settleRoster(AppHarness& app) {
    for (int round = 0; round < 2; ++round) {
        app.session().roster()->waitForRosterWork();
        app.settle();
    }
}

} // namespace

class SessionRosterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutSocketEveryMutationIsSkippedAndTheLocalCopyChanges();
    void theStandInStoresEveryMutationAndARestartReadsItBack();
    void theStartingBotIsStoredInAnEmptyRosterAndStaysUntilDeleted();
    void theRosterIsReadAgainAfterASwitchAndOnSessionUpdates();
    void aRereadReportsOnlyWhatChangedAndBindsTheListedSessions();
    void thePlainEngineRefusesEveryMutationAndTheLocalCopyStays();
    void theMigrationMovesOlderStateOnceAndItsMarkerFollowsSuccess();
    void aNewBotIDThatCollidesIsDrawnAgain();
    void aRenamedRootLeavesNoSectionUnderItsOldName();
};

void SessionRosterTest::withoutSocketEveryMutationIsSkippedAndTheLocalCopyChanges() {
    SessionHome home;
    SessionUnderTest s;
    RosterArea& roster = *s->roster();
    s->services().engineClient().setSocketProvider([] { return std::nullopt; });

    const QString id = roster.edits()->createBot(QStringLiteral("Writer"), false, {QStringLiteral("Docs")},
                                                 {}, QString(), QStringLiteral("#34C759"));
    QCOMPARE(roster.currentBotID(), id);
    QVERIFY(roster.edits()->renameBot(id, QStringLiteral("  Editor  ")));
    QVERIFY(!roster.edits()->renameBot(id, QStringLiteral("   ")));
    QVERIFY(!roster.edits()->renameBot(QStringLiteral("nope"), QStringLiteral("x")));
    roster.edits()->setBotColor(id, QStringLiteral("#FF3B30"));
    QVERIFY(roster.session().sidebar()->createTag(QStringLiteral(" Research ")));
    QVERIFY(!roster.session().sidebar()->createTag(QStringLiteral("无标签")));
    QVERIFY(!roster.session().sidebar()->createTag(QStringLiteral("Research")));
    roster.edits()->moveBotToTag(id, QStringLiteral("Research"));
    roster.edits()->moveBotToWorkspace(id, QStringLiteral("site"));
    roster.session().sidebar()->renameTag(QStringLiteral("Research"), QStringLiteral("Study"));

    const DemoBot* bot = roster.botsModel()->find(id);
    QVERIFY(bot);
    QCOMPARE(bot->name, QStringLiteral("Editor"));
    QCOMPARE(bot->iconColorHex, QStringLiteral("#FF3B30"));
    QCOMPARE(bot->tags, std::vector<QString>{QStringLiteral("Study")});
    QCOMPARE(bot->workspace, QStringLiteral("site"));
    QCOMPARE(roster.session().sidebar()->customTags(),
             (QStringList{QStringLiteral("Docs"), QStringLiteral("Study")}));

    roster.edits()->moveBotToTag(id, QStringLiteral("无标签"));
    QVERIFY(roster.botsModel()->find(id)->tags.empty());
    roster.session().sidebar()->deleteTag(QStringLiteral("Docs"));
    QCOMPARE(roster.session().sidebar()->customTags(), QStringList{QStringLiteral("Study")});

    QVERIFY(roster.edits()->deleteBot(id));
    QVERIFY(!botIDs(roster).contains(id));
    QVERIFY(!roster.pinnedBotIDs().contains(id));
    QVERIFY(!roster.edits()->deleteBot(id));

    QCOMPARE(fieldValues(s.events(QStringLiteral("roster_mutation_skipped")), QStringLiteral("method")),
             (QStringList{"roster/upsertBot", "roster/upsertBot", "roster/upsertBot", "roster/createTag",
                          "roster/setBotTags", "roster/upsertBot", "roster/renameTag", "roster/setBotTags",
                          "roster/deleteTag", "roster/deleteBot"}));
    for (const char* event : {"bot.renamed", "bot.color_changed", "tag.created", "bot.tag_moved",
                              "bot.workspace_moved", "bot.deleted"}) {
        QVERIFY2(!s.events(QString::fromUtf8(event)).empty(), event);
    }
    QCOMPARE(field(s.events(QStringLiteral("bot.deleted")).front(), QStringLiteral("remaining")),
             QString::number(roster.bots().size()));
}

// Against the stand-in engine every change the user makes is in the
// engine's roster, and a new session on a new engine reads it all back; a
// new group's members reach the roster too.
void SessionRosterTest::theStandInStoresEveryMutationAndARestartReadsItBack() {
    AppHarness app(headless(EngineKind::qexBase));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    settleRoster(app);
    RosterArea& roster = *app.session().roster();
    const QString site = app.homePath() + QStringLiteral("/site");
    QVERIFY(QDir().mkpath(site));
    app.session().workspaces()->ingestWorkspace(site, true);

    QVERIFY(roster.session().sidebar()->createTag(QStringLiteral("Research")));
    const QString writer =
        roster.edits()->createBot(QStringLiteral("Writer"), false, {}, {}, QString(), "#34C759");
    const QString reviewer =
        roster.edits()->createBot(QStringLiteral("Reviewer"), false, {}, {}, QString(), "#0EA5E9");
    const QString temp =
        roster.edits()->createBot(QStringLiteral("Temp"), false, {}, {}, QString(), "#8E8E93");
    const QString team =
        roster.edits()->createBot(QStringLiteral("Team"), true, {}, {writer, reviewer}, QString(), "#5856D6");
    QVERIFY(roster.edits()->renameBot(writer, QStringLiteral("Editor")));
    roster.edits()->setBotColor(writer, QStringLiteral("#FF3B30"));
    roster.edits()->moveBotToTag(writer, QStringLiteral("Research"));
    roster.edits()->moveBotToWorkspace(writer, QStringLiteral("site"));
    QVERIFY(roster.edits()->deleteBot(temp));
    settleRoster(app);
    QCOMPARE(sessionEvents(app, "roster_mutation_failed").size(), size_t(0));
    // The four new bots, and the starting bot stored into the empty roster
    // at start.
    QCOMPARE(fieldValues(sessionEvents(app, "bot_upsert_ok"), QStringLiteral("botId")).size(), 5);

    {
        const RosterSnapshot listed = engineRoster(app);
        const RosterBotSidebarItem* bot = listedBot(listed, writer);
        QVERIFY(bot);
        QCOMPARE(bot->name, QStringLiteral("Editor"));
        QCOMPARE(bot->iconColorHex, QStringLiteral("#FF3B30"));
        QCOMPARE(bot->tags, std::vector<QString>{QStringLiteral("Research")});
        QCOMPARE(bot->workspace, QStringLiteral("site"));
        QVERIFY(!listedBot(listed, temp));
        QVERIFY(listedBot(listed, team) && listedBot(listed, team)->isGroup);
        QVERIFY(tagNames(listed).contains(QStringLiteral("Research")));
        const auto group = std::ranges::find(listed.groups, team, &RosterGroupWire::groupId);
        QVERIFY(group != listed.groups.end());
        QStringList members;
        for (const RosterGroupMemberWire& m : group->members) {
            members.append(m.botId);
        }
        QCOMPARE(members, (QStringList{writer, reviewer}));
        QVERIFY(std::ranges::any_of(listed.workspaces, [&](const RosterWorkspaceWire& w) {
            return w.name == QStringLiteral("site") && w.path == site;
        }));
    }

    // A new session on a new engine shows what the engine kept.
    QVERIFY2(app.restart(), qPrintable(app.failure()));
    QVERIFY(waitForBot(app, writer));
    settleRoster(app);
    RosterArea& again = *app.session().roster();
    const DemoBot* local = again.botsModel()->find(writer);
    QVERIFY(local);
    QCOMPARE(local->name, QStringLiteral("Editor"));
    QCOMPARE(local->iconColorHex, QStringLiteral("#FF3B30"));
    QCOMPARE(local->tags, std::vector<QString>{QStringLiteral("Research")});
    QCOMPARE(local->workspace, QStringLiteral("site"));
    QVERIFY(!again.botsModel()->find(temp));
    QVERIFY(again.botsModel()->find(RosterArea::placeholderBotID));
    QVERIFY(again.botsModel()->find(team) && again.botsModel()->find(team)->isGroup);
    QVERIFY(again.session().sidebar()->customTags().contains(QStringLiteral("Research")));
    WorkspaceArea& area = *app.session().workspaces();
    const auto root = std::ranges::find(area.workspaces(), QStringLiteral("site"), &FileNode::name);
    QVERIFY(root != area.workspaces().end());
    const QString rootID = root->id;

    // Tags renamed and deleted and the folder removed: the engine follows.
    again.session().sidebar()->renameTag(QStringLiteral("Research"), QStringLiteral("Study"));
    settleRoster(app);
    {
        const RosterSnapshot listed = engineRoster(app);
        QVERIFY(tagNames(listed).contains(QStringLiteral("Study")));
        QVERIFY(!tagNames(listed).contains(QStringLiteral("Research")));
        QCOMPARE(listedBot(listed, writer)->tags, std::vector<QString>{QStringLiteral("Study")});
    }
    again.session().sidebar()->deleteTag(QStringLiteral("Study"));
    app.session().removeWorkspace(rootID);
    settleRoster(app);
    {
        const RosterSnapshot listed = engineRoster(app);
        QVERIFY(!tagNames(listed).contains(QStringLiteral("Study")));
        QVERIFY(listedBot(listed, writer)->tags.empty());
        QCOMPARE(listedBot(listed, writer)->workspace, QString());
        QVERIFY(std::ranges::none_of(listed.workspaces,
                                     [&](const RosterWorkspaceWire& w) { return w.path == site; }));
    }
    QCOMPARE(again.botsModel()->find(writer)->workspace, QString());
    QVERIFY(again.botsModel()->find(writer)->tags.empty());
    QCOMPARE(sessionEvents(app, "roster_mutation_failed").size(), size_t(0));
}

// The starting bot "Mirel" becomes a bot of the stand-in's empty roster:
// its conversation survives the user's first new bot and a restart, once
// only, until the user deletes it. (The plain engine, which keeps no
// roster, is not sent it: its refusals are counted below.)
void SessionRosterTest::theStartingBotIsStoredInAnEmptyRosterAndStaysUntilDeleted() {
    AppHarness app(headless(EngineKind::qexBase));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    settleRoster(app);
    const QString mirel = RosterArea::placeholderBotID;
    {
        const RosterSnapshot listed = engineRoster(app);
        QCOMPARE(listed.bots.size(), size_t(1));
        QCOMPARE(listed.bots.front().id, mirel);
        QCOMPARE(listed.bots.front().name, RosterArea::placeholderBotName);
    }
    QCOMPARE(app.session().roster()->currentBotID(), mirel);
    app.model().enqueue(ModelScript::text({"hello back"}));
    app.send(QStringLiteral("first words"));
    QVERIFY(app.waitForReply(ChatMessageStatus::done));
    const QString writer = app.session().roster()->edits()->createBot(QStringLiteral("Writer"), false, {}, {},
                                                                      QString(), "#34C759");
    settleRoster(app);
    QCOMPARE(botIDs(*app.session().roster()), (QStringList{mirel, writer}));
    const QStringList stored = fieldValues(sessionEvents(app, "bot_upsert_ok"), QStringLiteral("botId"));
    // The log shortens the ids: Mirel's first, then the new bot's.
    QCOMPARE(stored.size(), 2);
    QVERIFY2(stored.front().startsWith(mirel.left(6)), qPrintable(stored.join(QLatin1Char(' '))));

    // A second launch: both bots, and Mirel's conversation where it was.
    QVERIFY2(app.restart(), qPrintable(app.failure()));
    QVERIFY(waitForBot(app, writer));
    settleRoster(app);
    RosterArea& again = *app.session().roster();
    QCOMPARE(botIDs(again), (QStringList{mirel, writer}));
    app.session().selectBot(mirel);
    QVERIFY(WindowDriver::waitUntil([&] {
        const auto& rows = app.session().conversation()->messages();
        return rows.size() == 2 && rows.front().text == QStringLiteral("first words");
    }));
    // It is not stored again.
    QCOMPARE(sessionEvents(app, "bot_upsert_ok").size(), size_t(2));

    // Deleted, it stays deleted while the roster holds another bot.
    QVERIFY(again.edits()->deleteBot(mirel));
    settleRoster(app);
    QVERIFY2(app.restart(), qPrintable(app.failure()));
    QVERIFY(waitForBot(app, writer));
    settleRoster(app);
    QCOMPARE(botIDs(*app.session().roster()), QStringList{writer});
    QVERIFY(!listedBot(engineRoster(app), mirel));
    QCOMPARE(sessionEvents(app, "bot_upsert_ok").size(), size_t(2));
}

// The roster is read after each engine switch and whenever the engine
// announces a session: a bot another client stores shows up on its own.
void SessionRosterTest::theRosterIsReadAgainAfterASwitchAndOnSessionUpdates() {
    AppHarness app(headless(EngineKind::qexBase));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    settleRoster(app);
    RosterArea& roster = *app.session().roster();
    QSignalSpy refreshed(&roster, &RosterArea::rosterRefreshed);

    mirel::testing::onOutsideEngineConnection(
        *EngineLaunch::currentSocketPath(), app.logSink(), [](PersistentUDSClient& c) {
            RosterBotProjector::upsertBot(c, QStringLiteral("b-outside"), QStringLiteral("Outsider"), false,
                                          std::nullopt, true, std::nullopt, QStringLiteral("#EC4899"),
                                          std::nullopt, std::nullopt);
        });
    QVERIFY(waitForBot(app, QStringLiteral("b-outside")));
    QCOMPARE(roster.botsModel()->find(QStringLiteral("b-outside"))->name, QStringLiteral("Outsider"));
    QVERIFY(!roster.rosterEmpty());

    // A read that began before a rename cannot put the old name back.
    roster.refreshRoster();
    QVERIFY(roster.edits()->renameBot(QStringLiteral("b-outside"), QStringLiteral("Insider")));
    settleRoster(app);
    QCOMPARE(roster.botsModel()->find(QStringLiteral("b-outside"))->name, QStringLiteral("Insider"));
    QCOMPARE(listedBot(engineRoster(app), QStringLiteral("b-outside"))->name, QStringLiteral("Insider"));

    // The plain engine lists nobody: the list the session has stays.
    refreshed.clear();
    QVERIFY(app.switchEngine(EngineKind::mirelServer));
    QVERIFY(WindowDriver::waitUntil([&] { return roster.rosterEmpty(); }));
    QVERIFY(roster.botsModel()->find(QStringLiteral("b-outside")));
    QVERIFY(refreshed.count() >= 1);

    refreshed.clear();
    QVERIFY(app.switchEngine(EngineKind::qexBase));
    QVERIFY(WindowDriver::waitUntil([&] { return !roster.rosterEmpty(); }));
    QVERIFY(refreshed.count() >= 1);
    QVERIFY(roster.botsModel()->find(QStringLiteral("b-outside")));
}

// A read of an unchanged roster leaves the bots' list alone (no reset, no
// notice); a read after one bot changed reports that one row; each read
// binds the sessions it lists, with no second read for them.
void SessionRosterTest::aRereadReportsOnlyWhatChangedAndBindsTheListedSessions() {
    AppHarness app(headless(EngineKind::qexBase));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    settleRoster(app);
    RosterArea& roster = *app.session().roster();
    const QString socket = *EngineLaunch::currentSocketPath();
    const auto store = [&](const QString& id, const QString& name) {
        mirel::testing::onOutsideEngineConnection(socket, app.logSink(), [&](PersistentUDSClient& c) {
            RosterBotProjector::upsertBot(c, id, name, false, std::nullopt, true, std::nullopt,
                                          QStringLiteral("#EC4899"),
                                          std::vector<QString>{QStringLiteral("t")}, 1700000000000LL);
        });
    };
    for (const char* id : {"b-one", "b-two", "b-three"}) {
        store(QString::fromLatin1(id), QString::fromLatin1(id).toUpper());
    }
    QVERIFY(WindowDriver::waitUntil([&] { return botIDs(roster).contains(QStringLiteral("b-three")); }));
    settleRoster(app);

    apptest::ListModelWatch watch(roster.botsModel());
    QSignalSpy reset(roster.botsModel(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(roster.botsModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(roster.botsModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy replaced(roster.botsModel(), &RowListModel::rowsReplaced);
    QSignalSpy refreshed(&roster, &RosterArea::rosterRefreshed);
    roster.refreshRoster();
    QVERIFY(refreshed.wait());
    settleRoster(app);
    QCOMPARE(replaced.count(), 0);
    QCOMPARE(watch.changes(), 0);

    store(QStringLiteral("b-two"), QStringLiteral("Second"));
    roster.refreshRoster();
    settleRoster(app);
    QCOMPARE(roster.botsModel()->find(QStringLiteral("b-two"))->name, QStringLiteral("Second"));
    QCOMPARE(watch.changes(), 1);
    QCOMPARE(reset.count() + inserted.count() + removed.count(), 0);
    QVERIFY2(watch.fault().isEmpty(), qPrintable(watch.fault()));

    // The sessions the engine lists are the session's bindings.
    const RosterBotProjector::ListRead listed = mirel::testing::onOutsideEngineConnection(
        socket, app.logSink(), [](PersistentUDSClient& c) { return RosterBotProjector::fetchListRead(c); });
    QVERIFY(!listed.sessions.empty());
    for (const RosterBotSessionRow& row : listed.sessions) {
        QCOMPARE(app.session().services().bindings().sessionIdForTurn(row.botId), *row.currentSessionId);
    }
}

// The plain engine answers every roster change with NOT_SUPPORTED: each
// refusal is logged with its method and code, and what the user changed
// stays in the session's copy.
void SessionRosterTest::thePlainEngineRefusesEveryMutationAndTheLocalCopyStays() {
    AppHarness app(headless(EngineKind::mirelServer));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    settleRoster(app);
    RosterArea& roster = *app.session().roster();
    WorkspaceArea& area = *app.session().workspaces();
    const QString site = app.homePath() + QStringLiteral("/site");
    QVERIFY(QDir().mkpath(site));
    area.ingestWorkspace(site, true);
    const QString siteID = area.workspaces().back().id;

    QVERIFY(roster.session().sidebar()->createTag(QStringLiteral("Research")));
    const QString id = roster.edits()->createBot(QStringLiteral("Writer"), false, {}, {},
                                                 QStringLiteral("site"), QStringLiteral("#34C759"));
    QVERIFY(roster.edits()->renameBot(id, QStringLiteral("Editor")));
    roster.edits()->setBotColor(id, QStringLiteral("#FF3B30"));
    roster.edits()->moveBotToTag(id, QStringLiteral("Research"));
    roster.session().sidebar()->renameTag(QStringLiteral("Research"), QStringLiteral("Study"));
    settleRoster(app);

    const DemoBot* bot = roster.botsModel()->find(id);
    QVERIFY(bot);
    QCOMPARE(bot->name, QStringLiteral("Editor"));
    QCOMPARE(bot->iconColorHex, QStringLiteral("#FF3B30"));
    QCOMPARE(bot->tags, std::vector<QString>{QStringLiteral("Study")});
    QCOMPARE(bot->workspace, QStringLiteral("site"));
    QCOMPARE(roster.session().sidebar()->customTags(), QStringList{QStringLiteral("Study")});
    // The plain engine lists no bots: the session keeps its own list.
    QVERIFY(roster.rosterEmpty());

    roster.edits()->moveBotToWorkspace(id, L10n::Sidebar::defaultWorkspace());
    roster.session().sidebar()->deleteTag(QStringLiteral("Study"));
    app.session().removeWorkspace(siteID);
    QVERIFY(roster.edits()->deleteBot(id));
    settleRoster(app);
    QVERIFY(!roster.botsModel()->find(id));
    QVERIFY(roster.session().sidebar()->customTags().isEmpty());

    const std::vector<LogEvent> failed = sessionEvents(app, "roster_mutation_failed");
    QCOMPARE(
        fieldValues(failed, QStringLiteral("method")),
        (QStringList{"roster/upsertWorkspace", "roster/createTag", "roster/upsertBot", "roster/upsertBot",
                     "roster/upsertBot", "roster/setBotTags", "roster/renameTag", "roster/upsertBot",
                     "roster/deleteTag", "roster/deleteWorkspace", "roster/deleteBot"}));
    QCOMPARE(fieldValues(failed, QStringLiteral("code")),
             QStringList(failed.size(), QStringLiteral("NOT_SUPPORTED")));
    QCOMPARE(failed.front().level, QStringLiteral("WARN"));
    QVERIFY(sessionEvents(app, "bot_upsert_ok").empty());
    QVERIFY(sessionEvents(app, "roster_mutation_skipped").empty());
}

// The older per-kind files move into the engine roster once: an engine
// that refuses the move leaves no marker and is asked again; the stand-in
// takes it, its entries show in the sidebar, and later engines are not
// sent them again.
void SessionRosterTest::theMigrationMovesOlderStateOnceAndItsMarkerFollowsSuccess() {
    AppHarness app(headless(EngineKind::mirelServer));
    const QString state = app.homePath() + QStringLiteral("/.mirel/");
    const QString site = app.homePath() + QStringLiteral("/site");
    QVERIFY(QDir().mkpath(site));
    auto write = [&](const char* name, const QByteArray& text) {
        QDir().mkpath(state);
        QFile f(state + QString::fromUtf8(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("workspaces.json", R"([{"id":"ws-1","name":"site","path":")" + site.toUtf8() + R"("}])");
    write("bot-names.json", R"({"b-old":"Archivist"})");
    write("bot-colors.json", R"({"b-old":"#0EA5E9"})");
    write("bot-tags.json", R"({"customTags":["Notes"],"botTags":{"b-old":["Notes"]}})");
    write("bot-workspaces.json", R"({"b-old":"site"})");

    QVERIFY2(app.start(), qPrintable(app.failure()));
    settleRoster(app);
    RosterArea& roster = *app.session().roster();
    const QString marker = app.session().services().rosterSync().migrationMarkerPath();
    QVERIFY(!QFile::exists(marker));
    const std::vector<LogEvent> failed = sessionEvents(app, "roster_migration_failed");
    QCOMPARE(failed.size(), size_t(1));
    QCOMPARE(field(failed.front(), QStringLiteral("code")), QStringLiteral("NOT_SUPPORTED"));

    QVERIFY(app.switchEngine(EngineKind::qexBase));
    QVERIFY(waitForBot(app, QStringLiteral("b-old")));
    settleRoster(app);
    QVERIFY(QFile::exists(marker));
    QCOMPARE(sessionEvents(app, "roster_migrated").size(), size_t(1));
    const DemoBot* old = roster.botsModel()->find(QStringLiteral("b-old"));
    QCOMPARE(old->name, QStringLiteral("Archivist"));
    QCOMPARE(old->iconColorHex, QStringLiteral("#0EA5E9"));
    QCOMPARE(old->tags, std::vector<QString>{QStringLiteral("Notes")});
    QCOMPARE(old->workspace, QStringLiteral("site"));
    QVERIFY(roster.session().sidebar()->customTags().contains(QStringLiteral("Notes")));
    const RosterSnapshot listed = engineRoster(app);
    QVERIFY(std::ranges::any_of(listed.workspaces, [&](const RosterWorkspaceWire& w) {
        return w.id == QStringLiteral("ws-1") && w.path == site;
    }));
    // The roster's folder is a workspace root of the session now.
    QVERIFY(std::ranges::any_of(app.session().workspaces()->workspaces(),
                                [](const FileNode& root) { return root.name == QStringLiteral("site"); }));

    // Renamed in the engine, then the engines switched again: the marker
    // stops a second move, which would have put the old name back.
    QVERIFY(roster.edits()->renameBot(QStringLiteral("b-old"), QStringLiteral("Curator")));
    settleRoster(app);
    QVERIFY(app.switchEngine(EngineKind::mirelServer));
    QVERIFY(app.switchEngine(EngineKind::qexBase));
    settleRoster(app);
    QCOMPARE(sessionEvents(app, "roster_migrated").size(), size_t(1));
    QCOMPARE(sessionEvents(app, "roster_migration_failed").size(), size_t(1));
    QCOMPARE(listedBot(engineRoster(app), QStringLiteral("b-old"))->name, QStringLiteral("Curator"));
}

void SessionRosterTest::aNewBotIDThatCollidesIsDrawnAgain() {
    SessionHome home;
    SessionUnderTest s;
    RosterArea& roster = *s->roster();
    roster.appendBot(DemoBot(QStringLiteral("b-0000002a"), QStringLiteral("n"), false, MirelBotStatus::idle,
                             QString(), {}, QString(), DemoBot::defaultColorHex));
    std::vector<quint32> draws{0x2a, 0x2a, 0xbeef};
    size_t next = 0;
    QCOMPARE(roster.edits()->makeNewBotID([&] { return draws.at(next++); }), QStringLiteral("b-0000beef"));
    QCOMPARE(next, size_t(3));
    QVERIFY(QRegularExpression(QStringLiteral("^b-[0-9a-f]{8}$"))
                .match(roster.edits()->makeNewBotID())
                .hasMatch());
}

// The workspace sections are named by the roots as they are now: a root
// renamed in place leaves no section under its old name, keeps its pin, and
// a removed root takes its pin along.
void SessionRosterTest::aRenamedRootLeavesNoSectionUnderItsOldName() {
    SessionHome home;
    SessionUnderTest s;
    RosterArea& roster = *s->roster();
    s->services().engineClient().setSocketProvider([] { return std::nullopt; });
    WorkspaceArea& area = *s->workspaces();
    area.ingestWorkspace(home.make(QStringLiteral("proj/")), false);
    area.ingestWorkspace(home.make(QStringLiteral("keep/")), false);
    const QString keepID = area.workspaces().back().id;

    SidebarListModel model;
    apptest::ListModelWatch watch(&model);
    model.setInputs(s->sidebar()->listInputs());
    model.setGroupKind(QStringLiteral("workspace"));
    model.setDefaultWorkspaceTitle(L10n::Sidebar::defaultWorkspace());
    auto headers = [&] {
        QStringList titles;
        for (const SidebarRow& row : model.rows()) {
            if (row.kind == QStringLiteral("header")) {
                titles.append(row.sectionTitle);
            }
        }
        return titles;
    };
    QTRY_COMPARE(headers(), (QStringList{"proj", "keep", L10n::Sidebar::defaultWorkspace()}));
    roster.session().sidebar()->toggleWorkspacePinned(keepID);
    QTRY_COMPARE(headers(), (QStringList{"keep", "proj", L10n::Sidebar::defaultWorkspace()}));

    std::vector<FileNode> roots = area.workspaces();
    roots.front().name = QStringLiteral("project");
    area.setWorkspaces(roots);
    QCOMPARE(model.workspaceNames(), (QStringList{"keep", "project"}));
    QTRY_COMPARE(headers(), (QStringList{"keep", "project", L10n::Sidebar::defaultWorkspace()}));

    s->removeWorkspace(keepID);
    QVERIFY(roster.session().sidebar()->pinnedWorkspaceIDs().isEmpty());
    QTRY_COMPARE(headers(), (QStringList{"project", L10n::Sidebar::defaultWorkspace()}));
    QVERIFY(watch.fault().isEmpty());
}

QTEST_MAIN(SessionRosterTest)
#include "tst_session_roster.moc"
