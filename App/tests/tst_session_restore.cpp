// Restoring the saved panel state and transcripts when the session is built,
// and keeping transcripts while the user moves between bots.
#include <QJsonArray>

#include "AppSessionTestSupport.h"

using namespace mirel;
using namespace mirel::app;
using namespace mirel::app::testsupport;

namespace {

ChatMessage line(const QString& id, ChatRole role, const QString& text,
                 ChatMessageStatus status = ChatMessageStatus::done) {
    return ChatMessage(id, role, status, text);
}

DemoBot bot(const QString& id) {
    return DemoBot(id, id, false, MirelBotStatus::idle, QString(), {}, QString(), DemoBot::defaultColorHex,
                   QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC),
                   QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
}

QStringList ids(const std::vector<ChatMessage>& messages) {
    QStringList out;
    for (const ChatMessage& m : messages) {
        out.append(m.id);
    }
    return out;
}

} // namespace

class SessionRestoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionHome> home;

    UserStatePersistenceStore store() const { return UserStatePersistenceStore(home->stateDir(), 500); }

private Q_SLOTS:
    void init() { home = std::make_unique<SessionHome>(); }
    void cleanup() { home.reset(); }

    void restoresThePanelStateSavedBefore() {
        const QString a = "file:" + home->make(".mirel/default-workspace/a.md");
        PersistedUIState saved;
        saved.openFileIDs = {a, "file:/gone.txt", a, ""};
        saved.selectedFileID = a;
        saved.expandedIDs = {"dir:/x", "ws-real:7"};
        saved.inspectorTabs = {
            {"insp.files", "files", "文件", std::nullopt},
            {"insp." + a, "preview", "a.md", a},
            {"insp.botProfile.b-42", "botProfile", "Ada 简介", std::nullopt},
            {"insp.userProfile", "userProfile", "我 的资料", std::nullopt},
            {"insp.terminal", "terminal", "zsh", std::nullopt},
            {"insp.future.1", "timeline", "from a newer build", std::nullopt},
            {"insp.files", "files", "duplicate id", std::nullopt},
        };
        saved.activeInspectorID = "insp.terminal";
        saved.previewMode = "source";
        saved.acknowledgedMessageIDByBot = {{"b-42", "m9"}};
        store().saveUIState(saved);

        SessionUnderTest s;
        AppSession& session = *s.session;
        QCOMPARE(session.files()->openFileIDs(), QStringList({a, "file:/gone.txt"}));
        QCOMPARE(session.files()->selectedFileIDText(), a);
        QCOMPARE(session.files()->selectedFile()->name, QStringLiteral("a.md"));
        QCOMPARE(session.workspaces()->expandedIDList(), QStringList({"dir:/x", "ws-real:7"}));
        QCOMPARE(tabIDs(session), QStringList({"insp.files", "insp." + a, "insp.botProfile.b-42",
                                               "insp.userProfile", "insp.terminal"}));
        QCOMPARE(session.inspector()->inspectorTabs()[1].fileID, a);
        QCOMPARE(session.inspector()->inspectorTabs()[1].kind, InspectorKind::preview);
        QCOMPARE(session.inspector()->inspectorTabs()[2].targetID, QStringLiteral("b-42"));
        QVERIFY(!session.inspector()->inspectorTabs()[3].targetID);
        QCOMPARE(session.inspector()->inspectorTabs()[4].kind, InspectorKind::terminal);
        QCOMPARE(session.inspector()->activeInspectorID(), QStringLiteral("insp.terminal"));
        QCOMPARE(session.files()->previewMode(), PreviewMode::source);
        QCOMPARE(session.roster()->acknowledgedMessageIDs().at("b-42"), QStringLiteral("m9"));
        // The terminal's shells are not restored.
        QVERIFY(session.terminal()->terminals().sessions().empty());

        // Saving again writes back what was restored, in the store's form.
        session.saveUIState();
        session.services().flushPendingWrites();
        const std::optional<PersistedUIState> again = store().loadUIState();
        QVERIFY(again);
        QCOMPARE(again->inspectorTabs.size(), size_t(5));
        QCOMPARE(again->acknowledgedMessageIDByBot, saved.acknowledgedMessageIDByBot);
        QCOMPARE(again->previewMode, QStringLiteral("source"));
    }

    void startsFreshFromMissingEmptyOrBrokenFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("active");
        QTest::addColumn<int>("corruptWarnings");
        QTest::newRow("no file") << QByteArray() << QStringList{"insp.files"} << "insp.files" << 0;
        QTest::newRow("not JSON") << QByteArray("{oops") << QStringList{"insp.files"} << "insp.files" << 1;
        QTest::newRow("tab without title")
            << QByteArray(R"({"inspectorTabs":[{"id":"insp.x","kind":"board"}]})")
            << QStringList{"insp.files"} << "insp.files" << 1;
        // An empty object is a state with no tabs at all: the user closed them.
        QTest::newRow("empty object") << QByteArray("{}") << QStringList{} << "" << 0;
        QTest::newRow("unknown preview mode")
            << QByteArray(R"({"previewMode":"fancy","activeInspectorID":"insp.files",)"
                          R"("inspectorTabs":[{"id":"insp.files","kind":"files","title":"文件"}]})")
            << QStringList{"insp.files"} << "insp.files" << 0;
    }
    void startsFreshFromMissingEmptyOrBrokenFiles() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, tabs);
        QFETCH(QString, active);
        QFETCH(int, corruptWarnings);
        if (!content.isEmpty()) {
            home->write(".mirel/ui-state.json", content);
        }
        SessionUnderTest s;
        AppSession& session = *s.session;
        QCOMPARE(tabIDs(session), tabs);
        QCOMPARE(session.inspector()->activeInspectorID(), active);
        QCOMPARE(session.files()->previewMode(), PreviewMode::rendered);
        QCOMPARE(int(s.events("state.corrupt").size()), corruptWarnings);
        QCOMPARE(session.roster()->bots().front().id, RosterArea::placeholderBotID);
        // A broken file is left as it was until the session saves.
        session.services().flushPendingWrites();
        if (!content.isEmpty()) {
            QFile file(home->uiStatePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);
        }
    }

    void persistenceSwitchedOffReadsAndWritesNothing() {
        PersistedUIState saved;
        saved.inspectorTabs = {{"insp.board.AAAAAA", "board", "任务看板", std::nullopt}};
        saved.activeInspectorID = "insp.board.AAAAAA";
        store().saveUIState(saved);
        store().saveTranscript({line("m1", ChatRole::user, "hi")}, RosterArea::placeholderBotID);
        const QByteArray before = [&] {
            QFile f(home->uiStatePath());
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();

        qputenv("MIREL_DISABLE_STATE_PERSISTENCE", "1");
        SessionUnderTest s;
        AppSession& session = *s.session;
        QVERIFY(!session.services().isStatePersistenceEnabled());
        QCOMPARE(tabIDs(session), QStringList{"insp.files"});
        QVERIFY(session.conversation()->messages().empty());
        session.tabs()->openInspector(InspectorKind::memory);
        session.conversation()->transcriptStore().replaceMessages({line("m2", ChatRole::user, "new")});
        session.roster()->appendBot(bot("b2"));
        session.selectBot("b2");
        session.services().flushPendingWrites();
        QFile f(home->uiStatePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(ids(store().loadTranscript(RosterArea::placeholderBotID)), QStringList{"m1"});
        // The conversation is still kept in memory.
        session.selectBot(RosterArea::placeholderBotID);
        QCOMPARE(ids(session.conversation()->messages()), QStringList{"m2"});
    }

    void restoresTheCurrentTranscriptInTheBackground() {
        store().saveTranscript({line("m1", ChatRole::user, "hi"), line("m2", ChatRole::assistant, "hello")},
                               RosterArea::placeholderBotID);
        SessionUnderTest s;
        AppSession& session = *s.session;
        QTRY_COMPARE(ids(session.conversation()->messages()), QStringList({"m1", "m2"}));
        QCOMPARE(session.conversation()->messagesModel()->get(1).value("role").toString(), QStringLiteral("assistant"));
        QCOMPARE(session.conversation()->transcriptKeys(), QStringList{RosterArea::placeholderBotID});
        QCOMPARE(session.conversation()->transcriptFilePath(RosterArea::placeholderBotID),
                 home->stateDir() + "/transcripts/" + RosterArea::placeholderBotID + ".jsonl");
        QVERIFY(!session.conversation()->isStreaming());
    }

    // Moving between bots keeps each conversation: changed ones are saved,
    // unchanged ones are not rewritten, and one that is still being read is
    // never saved over.
    void selectingBotsKeepsEachConversation() {
        store().saveTranscript({line("b2-1", ChatRole::user, "old question")}, "b2");
        SessionUnderTest s;
        AppSession& session = *s.session;
        session.roster()->appendBot(bot("b2"));
        QTRY_COMPARE(session.conversation()->transcriptKeys(), QStringList{RosterArea::placeholderBotID});
        session.conversation()->transcriptStore().replaceMessages({line("p-1", ChatRole::user, "for the placeholder")});

        session.sidebar()->setShowsAllBots(true);
        QSignalSpy pinned(session.roster(), &RosterArea::pinnedBotIDsChanged);
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        session.selectBot("b2");
        QCOMPARE(session.roster()->currentBotID(), QStringLiteral("b2"));
        QCOMPARE(session.roster()->currentBotIDBox()->get(), QStringLiteral("b2"));
        QCOMPARE(session.roster()->pinnedBotIDs(), QStringList{"b2"});
        QVERIFY(session.roster()->bots()[1].lastActiveAt >= before);
        QVERIFY(!session.sidebar()->showsAllBots());
        QTRY_COMPARE(ids(session.conversation()->messages()), QStringList{"b2-1"});
        session.services().flushPendingWrites();
        QCOMPARE(ids(store().loadTranscript(RosterArea::placeholderBotID)), QStringList{"p-1"});

        // Back and forth without changes rewrites nothing; pins stay unique.
        const QString b2File = session.conversation()->transcriptFilePath("b2");
        const QDateTime b2Written = QFileInfo(b2File).lastModified();
        QFile::setPermissions(b2File, QFile::ReadOwner); // a rewrite would replace it with a 0600 file
        session.selectBot(RosterArea::placeholderBotID);
        QCOMPARE(ids(session.conversation()->messages()), QStringList{"p-1"}); // from memory, at once
        session.selectBot("b2");
        session.services().flushPendingWrites();
        QCOMPARE(QFileInfo(b2File).permissions() & QFile::WriteOwner, QFile::Permissions());
        QCOMPARE(QFileInfo(b2File).lastModified(), b2Written);
        QCOMPARE(session.roster()->pinnedBotIDs(), QStringList({"b2", RosterArea::placeholderBotID}));
        QCOMPARE(pinned.count(), 2);

        // An unknown bot changes nothing.
        session.selectBot("nobody");
        QCOMPARE(session.roster()->currentBotID(), QStringLiteral("b2"));
    }

    void aTranscriptStillBeingReadIsNotSavedOver() {
        // Many lines, so the read is likely still running when the user
        // leaves the bot; whatever the timing, the file must stay whole.
        std::vector<ChatMessage> long_;
        for (int i = 0; i < 500; ++i) {
            long_.push_back(line(QString("m%1").arg(i), ChatRole::user, QString(2000, QChar('x'))));
        }
        store().saveTranscript(long_, "b2");
        SessionUnderTest s;
        AppSession& session = *s.session;
        session.roster()->appendBot(bot("b2"));
        session.selectBot("b2");
        session.selectBot(RosterArea::placeholderBotID);
        session.selectBot("b2");
        QTRY_COMPARE(session.conversation()->messages().size(), size_t(500));
        session.selectBot(RosterArea::placeholderBotID);
        session.services().flushPendingWrites();
        QCOMPARE(store().loadTranscript("b2").size(), size_t(500));
    }

    // A line added while the file is still being read (a turn that started
    // at once) stays after the loaded lines, also when the bot is selected
    // again before the read ends.
    void linesAddedDuringTheReadAreKept() {
        std::vector<ChatMessage> history;
        for (int i = 0; i < 500; ++i) {
            history.push_back(line(QString("m%1").arg(i), ChatRole::user, QString(2000, QChar('y'))));
        }
        store().saveTranscript(history, "b2");
        SessionUnderTest s;
        AppSession& session = *s.session;
        session.roster()->appendBot(bot("b2"));
        session.selectBot("b2");
        const QString added = session.conversation()->transcriptStore().beginUserMessage("typed at once");
        session.selectBot("b2");
        QTRY_COMPARE(session.conversation()->messages().size(), size_t(501));
        QCOMPARE(session.conversation()->messages().front().id, QStringLiteral("m0"));
        QCOMPARE(session.conversation()->messages().back().id, added);
        session.selectBot(RosterArea::placeholderBotID);
        session.services().flushPendingWrites();
        const std::vector<ChatMessage> saved = store().loadTranscript("b2", 1000);
        QCOMPARE(saved.size(), size_t(501));
        QCOMPARE(saved.back().text, QStringLiteral("typed at once"));
    }

    void aFailedTranscriptSaveIsLogged() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        session.roster()->appendBot(bot("b2"));
        QTRY_COMPARE(session.conversation()->transcriptKeys(), QStringList{RosterArea::placeholderBotID});
        // The transcripts folder cannot be made: a file holds its place.
        home->write(".mirel/transcripts", "not a folder");
        session.conversation()->transcriptStore().replaceMessages({line("p-1", ChatRole::user, "hi")});
        session.selectBot("b2");
        session.services().flushPendingWrites();
        const auto failed = s.events("transcript_save_failed");
        QCOMPARE(failed.size(), size_t(1));
        QCOMPARE(failed[0].level, QStringLiteral("WARN"));
        QCOMPARE(failed[0].module, QStringLiteral("ui.session"));
        QVERIFY(!failed[0].fields.at("reason").isEmpty());
    }
};

QTEST_MAIN(SessionRestoreTest)
#include "tst_session_restore.moc"
