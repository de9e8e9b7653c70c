// The session's roster members: the local copy, the sends to a real engine
// and what happens when the engine refuses them or none is running.

#include "AppSessionTestSupport.h"
#include "EngineProcess.h"

using namespace mirel;
using namespace mirel::app;
using namespace mirel::app::testsupport;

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

} // namespace

class SessionRosterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutSocketEveryMutationIsSkippedAndTheLocalCopyChanges();
    void thePlainEngineRefusesTheMutationsAndTheLocalCopyStays();
    void theMigrationMovesOlderStateOnceAndItsMarkerFollowsSuccess();
    void newBotIDsNeverCollideWithTheRoster();
};

void SessionRosterTest::withoutSocketEveryMutationIsSkippedAndTheLocalCopyChanges() {
    SessionHome home;
    SessionUnderTest s;
    RosterArea& roster = *s->roster();
    roster.setEngineSocketProvider([] { return std::nullopt; });

    const QString id = roster.createBot(QStringLiteral("Writer"), false, {QStringLiteral("Docs")}, {},
                                        QString(), QStringLiteral("#34C759"));
    QCOMPARE(roster.currentBotID(), id);
    QVERIFY(roster.renameBot(id, QStringLiteral("  Editor  ")));
    QVERIFY(!roster.renameBot(id, QStringLiteral("   ")));
    QVERIFY(!roster.renameBot(QStringLiteral("nope"), QStringLiteral("x")));
    roster.setBotColor(id, QStringLiteral("#FF3B30"));
    QVERIFY(roster.createTag(QStringLiteral(" Research ")));
    QVERIFY(!roster.createTag(QStringLiteral("无标签")));
    QVERIFY(!roster.createTag(QStringLiteral("Research")));
    roster.moveBotToTag(id, QStringLiteral("Research"));
    roster.moveBotToWorkspace(id, QStringLiteral("site"));
    roster.renameTag(QStringLiteral("Research"), QStringLiteral("Study"));

    const DemoBot* bot = roster.botsModel()->find(id);
    QVERIFY(bot);
    QCOMPARE(bot->name, QStringLiteral("Editor"));
    QCOMPARE(bot->iconColorHex, QStringLiteral("#FF3B30"));
    QCOMPARE(bot->tags, std::vector<QString>{QStringLiteral("Study")});
    QCOMPARE(bot->workspace, QStringLiteral("site"));
    QCOMPARE(roster.customTags(), (QStringList{QStringLiteral("Docs"), QStringLiteral("Study")}));

    roster.moveBotToTag(id, QStringLiteral("无标签"));
    QVERIFY(roster.botsModel()->find(id)->tags.empty());
    roster.deleteTag(QStringLiteral("Docs"));
    QCOMPARE(roster.customTags(), QStringList{QStringLiteral("Study")});

    QVERIFY(roster.deleteBot(id));
    QVERIFY(!botIDs(roster).contains(id));
    QVERIFY(!roster.pinnedBotIDs().contains(id));
    QVERIFY(!roster.deleteBot(id));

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

void SessionRosterTest::thePlainEngineRefusesTheMutationsAndTheLocalCopyStays() {
    SessionHome home;
    mirel::testing::EngineProcess engine;
    SessionUnderTest s;
    RosterArea& roster = *s->roster();
    const QString socket = QString::fromStdString(engine.socketPath());
    roster.setEngineSocketProvider([socket] { return std::optional<QString>(socket); });

    const QString id = roster.createBot(QStringLiteral("Writer"), false, {}, {}, QStringLiteral("site"),
                                        QStringLiteral("#34C759"));
    QVERIFY(roster.renameBot(id, QStringLiteral("Editor")));
    roster.setBotColor(id, QStringLiteral("#FF3B30"));
    QVERIFY(roster.createTag(QStringLiteral("Research")));
    roster.moveBotToTag(id, QStringLiteral("Research"));
    roster.renameTag(QStringLiteral("Research"), QStringLiteral("Study"));
    roster.waitForRosterWork();

    const std::vector<LogEvent> failed = s.events(QStringLiteral("roster_mutation_failed"));
    QCOMPARE(fieldValues(failed, QStringLiteral("method")),
             (QStringList{"roster/upsertBot", "roster/upsertBot", "roster/upsertBot", "roster/createTag",
                          "roster/setBotTags", "roster/renameTag"}));
    QCOMPARE(fieldValues(failed, QStringLiteral("code")), QStringList(6, QStringLiteral("NOT_SUPPORTED")));
    QVERIFY(s.events(QStringLiteral("bot_upsert_ok")).empty());
    QVERIFY(s.events(QStringLiteral("roster_mutation_skipped")).empty());

    const DemoBot* bot = roster.botsModel()->find(id);
    QVERIFY(bot);
    QCOMPARE(bot->name, QStringLiteral("Editor"));
    QCOMPARE(bot->iconColorHex, QStringLiteral("#FF3B30"));
    QCOMPARE(bot->tags, std::vector<QString>{QStringLiteral("Study")});
    QCOMPARE(bot->workspace, QStringLiteral("site"));

    // The plain engine lists no bots: the session keeps its own list.
    roster.refreshRoster();
    roster.waitForRosterWork();
    QVERIFY(roster.rosterEmpty());
    QVERIFY(botIDs(roster).contains(id));

    QVERIFY(roster.deleteBot(id));
    roster.waitForRosterWork();
    QCOMPARE(fieldValues(s.events(QStringLiteral("roster_mutation_failed")), QStringLiteral("method")).last(),
             QStringLiteral("roster/deleteBot"));
    QVERIFY(!botIDs(roster).contains(id));
}

void SessionRosterTest::theMigrationMovesOlderStateOnceAndItsMarkerFollowsSuccess() {
    SessionHome home;
    home.write(QStringLiteral(".mirel/workspaces.json"),
               R"([{"id":"ws-1","name":"site","path":"/tmp/site"}])");
    home.write(QStringLiteral(".mirel/bot-names.json"), R"({"b-old":"Archivist"})");
    home.write(QStringLiteral(".mirel/bot-colors.json"), R"({"b-old":"#0EA5E9"})");
    home.write(QStringLiteral(".mirel/bot-tags.json"),
               R"({"customTags":["Notes"],"botTags":{"b-old":["Notes"]}})");
    home.write(QStringLiteral(".mirel/bot-workspaces.json"), R"({"b-old":"site"})");

    mirel::testing::EngineProcess engine;
    SessionUnderTest s;
    RosterArea& roster = *s->roster();
    const QString socket = QString::fromStdString(engine.socketPath());
    roster.setEngineSocketProvider([socket] { return std::optional<QString>(socket); });

    // The plain engine refuses the sends: no marker, so the next engine is
    // asked again.
    roster.refreshRoster();
    roster.waitForRosterWork();
    QVERIFY(!QFile::exists(roster.migrationMarkerPath()));
    const std::vector<LogEvent> failed = s.events(QStringLiteral("roster_migration_failed"));
    QCOMPARE(failed.size(), size_t(1));
    QCOMPARE(field(failed.front(), QStringLiteral("code")), QStringLiteral("NOT_SUPPORTED"));
    roster.refreshRoster();
    roster.waitForRosterWork();
    QCOMPARE(s.events(QStringLiteral("roster_migration_failed")).size(), size_t(2));
    QVERIFY(s.events(QStringLiteral("roster_migrated")).empty());
}

void SessionRosterTest::newBotIDsNeverCollideWithTheRoster() {
    SessionHome home;
    SessionUnderTest s;
    RosterArea& roster = *s->roster();
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = roster.makeNewBotID();
        QVERIFY(!roster.botsModel()->find(id));
        QVERIFY(id.startsWith(QStringLiteral("b-")));
        seen.insert(id);
        roster.appendBot(DemoBot(id, QStringLiteral("n"), false, MirelBotStatus::idle, QString(), {}, QString(),
                                 DemoBot::defaultColorHex));
    }
    QCOMPARE(seen.size(), 200);
}

QTEST_GUILESS_MAIN(SessionRosterTest)
#include "tst_session_roster.moc"
