// Inspector tabs: opening by kind, selecting, the tab bar's close and the
// terminal's close, each leaving the panel state file behind.
#include <QJsonArray>

#include "AppSessionTestSupport.h"

using namespace mirel;
using namespace mirel::app;
using namespace mirel::app::testsupport;

namespace {

QStringList savedTabIDs(const QJsonObject& state) {
    QStringList ids;
    for (const QJsonValue& tab : state.value("inspectorTabs").toArray()) {
        ids.append(tab.toObject().value("id").toString());
    }
    return ids;
}

InspectorItem tab(const QString& id, InspectorKind kind, std::optional<QString> fileID = std::nullopt) {
    return InspectorItem{id, kind, id, std::move(fileID), std::nullopt};
}

} // namespace

class SessionInspectorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionHome> home;

private Q_SLOTS:
    void init() { home = std::make_unique<SessionHome>(); }
    void cleanup() { home.reset(); }

    void opensANewTabPerKindWithItsTitle_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("preview") << "preview" << QStringLiteral("预览");
        QTest::newRow("board") << "board" << QStringLiteral("任务看板");
        QTest::newRow("plugins") << "plugins" << QStringLiteral("插件");
        QTest::newRow("memory") << "memory" << QStringLiteral("记忆");
        QTest::newRow("botProfile") << "botProfile" << QStringLiteral("Bot 简介");
        QTest::newRow("userProfile") << "userProfile" << QStringLiteral("用户资料");
    }
    void opensANewTabPerKindWithItsTitle() {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        SessionUnderTest s;
        AppSession& session = *s.session;
        session.inspector()->setShowsLauncher(true);
        session.tabs()->openInspector(*fromRawValue<InspectorKind>(kind));
        QVERIFY(!session.inspector()->showsLauncher());
        QCOMPARE(session.inspector()->inspectorTabs().size(), size_t(2));
        const InspectorItem& opened = session.inspector()->inspectorTabs().back();
        const QRegularExpression idForm("^insp\\." + kind + "\\.[0-9A-F]{6}$");
        QVERIFY2(idForm.match(opened.id).hasMatch(), qPrintable(opened.id));
        QCOMPARE(rawValue(opened.kind), kind);
        QCOMPARE(opened.title, title);
        QVERIFY(!opened.fileID && !opened.targetID);
        QCOMPARE(session.inspector()->activeInspectorID(), opened.id);

        const QJsonObject saved = savedUIState(session, *home);
        QCOMPARE(savedTabIDs(saved), tabIDs(session));
        QCOMPARE(saved.value("activeInspectorID").toString(), opened.id);
        QCOMPARE(saved.value("inspectorTabs").toArray().at(1).toObject().value("kind").toString(), kind);
        QCOMPARE(saved.value("inspectorTabs").toArray().at(1).toObject().value("title").toString(), title);
    }

    void reusesTheFirstTabOfAKindThatShowsNoFile() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        session.inspector()->setInspectorTabs({tab("insp.files", InspectorKind::files),
                                               tab("insp.file:/a", InspectorKind::preview, "file:/a"),
                                               tab("insp.preview.AAAAAA", InspectorKind::preview),
                                               tab("insp.preview.BBBBBB", InspectorKind::preview)});
        session.tabs()->openInspector(InspectorKind::preview);
        QCOMPARE(session.inspector()->activeInspectorID(), QStringLiteral("insp.preview.AAAAAA"));
        session.tabs()->openInspector(InspectorKind::files);
        QCOMPARE(session.inspector()->activeInspectorID(), QStringLiteral("insp.files"));
        QCOMPARE(session.inspector()->inspectorTabs().size(), size_t(4));
        // A kind given as text is no kind: it changes nothing, not even the
        // launcher.
        session.inspector()->setShowsLauncher(true);
        QVERIFY(!QMetaObject::invokeMethod(session.tabs(), "openInspector",
                                           Q_ARG(QString, QStringLiteral("Files"))));
        QVERIFY(session.inspector()->showsLauncher());
        QCOMPARE(session.inspector()->inspectorTabs().size(), size_t(4));
    }

    void terminalKindRevealsTheTerminalInItsTab() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        session.inspector()->setShowsLauncher(true);
        session.tabs()->openInspector(InspectorKind::terminal);
        QVERIFY(!session.inspector()->showsLauncher());
        QCOMPARE(tabIDs(session), (QStringList{"insp.files", "insp.terminal"}));
        QCOMPARE(session.inspector()->activeInspectorID(), QStringLiteral("insp.terminal"));
        QCOMPARE(session.terminal()->terminals().sessions().size(), size_t(1));
        QVERIFY(session.terminal()->terminals().activeID().has_value());
    }

    // The tab bar's close: which tab becomes active, what happens to the
    // file it showed, and its log record.
    void tabBarCloseMovesActiveTabAndFileSelection() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        const QString a = home->make(".mirel/default-workspace/a.txt");
        const QString b = home->make(".mirel/default-workspace/b.txt");
        const QString c = home->make(".mirel/default-workspace/c.txt");
        for (const QString& path : {a, b, c}) {
            session.tabs()->openFile("file:" + path, true);
        }
        QCOMPARE(session.files()->openFileIDs(), QStringList({"file:" + a, "file:" + b, "file:" + c}));
        QCOMPARE(session.inspector()->activeInspectorID(), "insp.file:" + c);

        // Closing an inactive tab keeps the active one; its file leaves the
        // open files, and the selection (c) stays.
        session.tabs()->closeInspectorTab("insp.file:" + a);
        QCOMPARE(session.inspector()->activeInspectorID(), "insp.file:" + c);
        QCOMPARE(session.files()->openFileIDs(), QStringList({"file:" + b, "file:" + c}));
        QCOMPARE(session.files()->selectedFileIDText(), "file:" + c);

        // Closing the active tab of the selected file: the last remaining tab
        // becomes active, the selection moves to the last open file.
        session.tabs()->closeInspectorTab("insp.file:" + c);
        QCOMPARE(session.inspector()->activeInspectorID(), "insp.file:" + b);
        QCOMPARE(session.files()->selectedFileIDText(), "file:" + b);

        session.tabs()->closeInspectorTab("insp.file:" + b);
        QCOMPARE(session.inspector()->activeInspectorID(), QStringLiteral("insp.files"));
        QVERIFY(session.files()->openFileIDs().isEmpty());
        QVERIFY(!session.files()->selectedFileID());

        // With no tab left nothing is active, even when the active id named
        // some other tab.
        session.inspector()->setActiveInspectorID("insp.stale");
        session.tabs()->closeInspectorTab("insp.files");
        QCOMPARE(session.inspector()->activeInspectorID(), QString());
        QVERIFY(session.inspector()->inspectorTabs().empty());

        const auto closed = s.events("tab_closed");
        QCOMPARE(closed.size(), size_t(4));
        QStringList remaining;
        for (const LogEvent& e : closed) {
            QCOMPARE(e.level, QStringLiteral("INFO"));
            QCOMPARE(e.module, QStringLiteral("ui.tabs"));
            remaining.append(e.fields.at("remaining"));
        }
        QCOMPARE(remaining, QStringList({"3", "2", "1", "0"}));

        // An unknown id changes nothing and logs nothing.
        session.tabs()->closeInspectorTab("insp.none");
        QCOMPARE(s.events("tab_closed").size(), size_t(4));

        const QJsonObject saved = savedUIState(session, *home);
        QVERIFY(saved.value("inspectorTabs").toArray().isEmpty());
        QCOMPARE(saved.value("activeInspectorID").toString(), QString());
        QVERIFY(saved.value("openFileIDs").toArray().isEmpty());
    }

    void terminalCloseFallsBackToFilesAndRedrawsTerminals() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        session.inspector()->setInspectorTabs(
            {tab("insp.board.AAAAAA", InspectorKind::board),
             InspectorItem{"insp.terminal", InspectorKind::terminal, "zsh", {}, {}}});
        session.inspector()->setActiveInspectorID("insp.terminal");
        QSignalSpy epoch(session.terminal(), &TerminalArea::terminalEpochChanged);
        session.tabs()->closeInspector("insp.terminal");
        QCOMPARE(session.terminal()->terminalEpoch(), 1);
        QCOMPARE(epoch.count(), 1);
        QCOMPARE(session.inspector()->activeInspectorID(), QStringLiteral("insp.board.AAAAAA"));
        session.tabs()->closeInspector("insp.board.AAAAAA");
        QCOMPARE(session.inspector()->activeInspectorID(), QStringLiteral("insp.files"));
        QCOMPARE(session.terminal()->terminalEpoch(), 1);
        QVERIFY(session.inspector()->inspectorTabs().empty());
        QVERIFY(s.events("tab_closed").empty());
        QCOMPARE(savedUIState(session, *home).value("activeInspectorID").toString(),
                 QStringLiteral("insp.files"));
    }

    void tabBarSelectionIsSavedWhenAsked() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        session.tabs()->openInspector(InspectorKind::memory);
        session.inspector()->setActiveInspectorID("insp.files");
        session.saveUIState();
        QCOMPARE(savedUIState(session, *home).value("activeInspectorID").toString(),
                 QStringLiteral("insp.files"));
    }
};

QTEST_MAIN(SessionInspectorTest)
#include "tst_session_inspector.moc"
