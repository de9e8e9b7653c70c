// Opening and closing files: the selection, the open-file tabs, the preview
// tabs of the inspector and the panel state they leave on disk.
#include <QJsonArray>

#include "AppSessionTestSupport.h"

using namespace mirel;
using namespace mirel::app;
using namespace mirel::app::testsupport;

class SessionFilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionHome> home;

private Q_SLOTS:
    void init() { home = std::make_unique<SessionHome>(); }
    void cleanup() { home.reset(); }

    void opensAFileOfTheTreesInItsPreviewTab() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        const QString root = home->make("proj/");
        const QString readme = home->make("proj/README.md");
        session.workspaces()->setWorkspaces({rootNode(
            "ws-real:1", "proj",
            {fileNode(readme, "proj"),
             FileNode{"dir:" + root + "/src", "src", true, false, false, "proj / src", std::nullopt, {}}})});
        session.workspaces()->workspaceURLs()["ws-real:1"] = root;
        const QString id = "file:" + readme;

        QSignalSpy selected(session.files(), &FilesArea::selectedFileChanged);
        session.tabs()->openFile(id, true);
        QCOMPARE(session.files()->selectedFileIDText(), id);
        QCOMPARE(session.files()->selectedFile()->name, QStringLiteral("README.md"));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(session.files()->openFileIDs(), QStringList{id});
        const InspectorItem& preview = session.inspector()->inspectorTabs().back();
        QCOMPARE(preview.id, "insp." + id);
        QCOMPARE(preview.kind, InspectorKind::preview);
        QCOMPARE(preview.title, QStringLiteral("README.md"));
        QCOMPARE(preview.fileID, id);
        QCOMPARE(session.inspector()->activeInspectorID(), preview.id);

        // Again, after another tab became active: the same tab comes back,
        // nothing is added.
        session.inspector()->setActiveInspectorID("insp.files");
        session.tabs()->openFile(id, true);
        QCOMPARE(session.inspector()->activeInspectorID(), preview.id);
        QCOMPARE(session.inspector()->inspectorTabs().size(), size_t(2));
        QCOMPARE(session.files()->openFileIDs(), QStringList{id});

        const QJsonObject saved = savedUIState(session, *home);
        QCOMPARE(saved.value("selectedFileID").toString(), id);
        QCOMPARE(saved.value("openFileIDs").toArray().size(), 1);
        QCOMPARE(saved.value("activeInspectorID").toString(), preview.id);
        const QJsonObject savedPreview = saved.value("inspectorTabs").toArray().at(1).toObject();
        QCOMPARE(savedPreview.value("fileID").toString(), id);
        QCOMPARE(savedPreview.value("kind").toString(), QStringLiteral("preview"));
    }

    void openingOutsideTheInspectorAddsNoTab() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        // A file not listed in any tree resolves as long as it exists inside
        // a workspace folder (here the default one).
        const QString loose = home->make(".mirel/default-workspace/notes.txt");
        session.tabs()->openFile("file:" + loose, false);
        QCOMPARE(session.files()->selectedFileIDText(), "file:" + loose);
        QCOMPARE(session.files()->openFileIDs(), QStringList{"file:" + loose});
        QCOMPARE(tabIDs(session), QStringList{"insp.files"});
        QCOMPARE(session.inspector()->activeInspectorID(), QStringLiteral("insp.files"));
        QCOMPARE(savedUIState(session, *home).value("selectedFileID").toString(), "file:" + loose);
    }

    void idsThatNameNoFileChangeNothing_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("missing file") << "file:%1/gone.txt";
        QTest::newRow("folder of a tree") << "dir:%1/proj/src";
        QTest::newRow("root id") << "ws-real:1";
        QTest::newRow("unknown form") << "weird:%1/proj/README.md";
        QTest::newRow("empty") << "";
    }
    void idsThatNameNoFileChangeNothing() {
        QFETCH(QString, id);
        SessionUnderTest s;
        AppSession& session = *s.session;
        const QString root = home->make("proj/");
        home->make("proj/src/");
        session.workspaces()->setWorkspaces({rootNode(
            "ws-real:1", "proj",
            {FileNode{"dir:" + root + "/src", "src", true, false, false, "proj / src", std::nullopt, {}}})});
        session.workspaces()->workspaceURLs()["ws-real:1"] = root;
        QSignalSpy open(session.files(), &FilesArea::openFileIDsChanged);
        QSignalSpy selected(session.files(), &FilesArea::selectedFileIDChanged);
        session.tabs()->openFile(id.contains("%1") ? id.arg(home->path()) : id, true);
        QCOMPARE(open.count() + selected.count(), 0);
        QCOMPARE(tabIDs(session), QStringList{"insp.files"});
        session.services().flushPendingWrites();
        QVERIFY(!QFile::exists(home->uiStatePath()));
    }

    // closeFile: which file is selected afterwards.
    void closingMovesTheSelection_data() {
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("closed");
        QTest::addColumn<QString>("selectedAfter");
        QTest::newRow("middle: the next one takes its place") << QStringList{"a", "b", "c"} << "b"
                                                              << "b"
                                                              << "c";
        QTest::newRow("last: the new last one") << QStringList{"a", "b", "c"} << "c"
                                                << "c"
                                                << "b";
        QTest::newRow("first") << QStringList{"a", "b", "c"} << "a"
                               << "a"
                               << "b";
        QTest::newRow("only one: none") << QStringList{"a"} << "a"
                                        << "a"
                                        << "";
        QTest::newRow("another one: selection stays") << QStringList{"a", "b", "c"} << "c"
                                                      << "a"
                                                      << "c";
        QTest::newRow("selected but not open: the last open") << QStringList{"a", "b"} << "x"
                                                              << "x"
                                                              << "b";
    }
    void closingMovesTheSelection() {
        QFETCH(QStringList, open);
        QFETCH(QString, selected);
        QFETCH(QString, closed);
        QFETCH(QString, selectedAfter);
        SessionUnderTest s;
        AppSession& session = *s.session;
        auto idOf = [&](const QString& name) {
            return name.isEmpty() ? name : "file:" + home->make(".mirel/default-workspace/" + name + ".txt");
        };
        for (const QString& name : open) {
            session.tabs()->openFile(idOf(name), false);
        }
        session.files()->setSelectedFileIDText(idOf(selected));
        session.tabs()->closeFile(idOf(closed));
        QCOMPARE(session.files()->selectedFileIDText(), idOf(selectedAfter));
        QVERIFY(!session.files()->openFileIDs().contains(idOf(closed)));
        QCOMPARE(savedUIState(session, *home).value("selectedFileID").toString(), idOf(selectedAfter));
    }

    void closingAFileClosesEveryTabShowingIt() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        const QString a = "file:" + home->make(".mirel/default-workspace/a.txt");
        const QString b = "file:" + home->make(".mirel/default-workspace/b.txt");
        session.tabs()->openFile(a, true);
        session.tabs()->openFile(b, true);
        // A second tab on the same file, as a restored state may hold.
        std::vector<InspectorItem> tabs = session.inspector()->inspectorTabs();
        tabs.push_back({"insp.preview.AAAAAA", InspectorKind::preview, "a.txt", a, std::nullopt});
        session.inspector()->setInspectorTabs(tabs);
        session.inspector()->setActiveInspectorID("insp.preview.AAAAAA");

        session.tabs()->closeFile(a);
        QCOMPARE(tabIDs(session), QStringList({"insp.files", "insp." + b}));
        QCOMPARE(session.inspector()->activeInspectorID(), "insp." + b);
        QCOMPARE(session.files()->openFileIDs(), QStringList{b});

        // Closing a file whose tab is not active leaves the active tab alone.
        session.inspector()->setActiveInspectorID("insp.files");
        session.tabs()->closeFile(b);
        QCOMPARE(session.inspector()->activeInspectorID(), QStringLiteral("insp.files"));
        QCOMPARE(tabIDs(session), QStringList{"insp.files"});
        QVERIFY(!session.files()->selectedFileID());
        const QJsonObject saved = savedUIState(session, *home);
        QCOMPARE(saved.value("inspectorTabs").toArray().size(), 1);
        QVERIFY(saved.value("selectedFileID").isUndefined() || saved.value("selectedFileID").isNull());
    }
};

QTEST_MAIN(SessionFilesTest)
#include "tst_session_files.moc"
