// Workspace roots and their trees on real folders: ingesting, the lazy first
// scan, expanding, the watcher's refresh, missing folders, removing and
// reordering roots, the folder picker and which file ids resolve.
#include "AppSessionTestSupport.h"
#include "ListModelWatch.h"

#include "Views/FileTreeRows.h"

#include "Workspace/WorkspaceDiskScanner.h"

using namespace mirel;
using namespace mirel::app;
using namespace mirel::app::testsupport;
using mirel::apptest::ListModelWatch;

namespace {

QStringList childNames(const FileNode& node) {
    QStringList names;
    for (const FileNode& child : node.children) {
        names << child.name;
    }
    return names;
}

const FileNode* findNode(WorkspaceArea& area, const QString& id) {
    for (const FileNode& root : area.workspaces()) {
        if (const FileNode* node = root.find(id)) {
            return node;
        }
    }
    return nullptr;
}

} // namespace

class SessionWorkspacesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionHome> home;

private Q_SLOTS:
    void init() { home = std::make_unique<SessionHome>(); }
    void cleanup() { home.reset(); }

    void aRootIsScannedOnlyOnceTheTreeIsShown() {
        SessionUnderTest s;
        WorkspaceArea& area = *s->workspaces();
        const QString root = home->make("proj/");
        home->make("proj/README.md");
        home->make("proj/src/main.c");

        area.ingestWorkspace(root, false);
        QCOMPARE(area.workspaces().size(), size_t(1));
        const QString id = area.workspaces().front().id;
        QVERIFY(id.startsWith("ws-real:"));
        QVERIFY(area.workspaces().front().children.empty());
        QCOMPARE(area.workspaceURLs().at(id), root);
        // The same folder again (as a file URL, with a trailing slash) adds nothing.
        area.ingestWorkspace(QUrl::fromLocalFile(root + "/").toString(), false);
        QCOMPARE(area.workspaces().size(), size_t(1));
        QTest::qWait(50);
        QVERIFY(area.workspaces().front().children.empty());

        area.setFilesPanelVisible(true);
        QTRY_VERIFY(!area.workspaces().front().children.empty());
        QCOMPARE(childNames(area.workspaces().front()), (QStringList{"README.md", "src"}));
        QVERIFY(area.expandedIDs().contains(id));
        QCOMPARE(area.directoryWatcher().watchedIDs(), QStringList{id});

        // While shown, a new root is scanned at once.
        const QString other = home->make("other/");
        home->make("other/a.txt");
        area.ingestWorkspace(other, false);
        QTRY_COMPARE(childNames(area.workspaces().back()), QStringList{"a.txt"});
    }

    void expandingListsAFolderAndTheWatcherKeepsItCurrent() {
        SessionUnderTest s;
        WorkspaceArea& area = *s->workspaces();
        // Every notice of the roots and of the panel's rows names exactly
        // the roles that changed; the panel's rows follow the trees.
        ListModelWatch rootsWatch(area.workspacesModel());
        FileTreeRows panel;
        panel.setArea(&area);
        ListModelWatch panelWatch(panel.rows());
        const auto panelFollows = [&] {
            return panel.rows()->rows() == FileTreeRows::rowsFor(area.workspaces(), area.expandedIDs(),
                                                                 s->files()->selectedFileIDText(), QString());
        };
        const QString root = home->make("proj/");
        home->make("proj/src/main.c");
        area.setFilesPanelVisible(true);
        area.ingestWorkspace(root, false);
        QTRY_COMPARE(childNames(area.workspaces().front()), QStringList{"src"});

        const QString src = "dir:" + root + "/src";
        area.toggleExpanded(src);
        QTRY_COMPARE(childNames(*findNode(area, src)), QStringList{"main.c"});
        QCOMPARE(findNode(area, "file:" + root + "/src/main.c")->pathLabel,
                 QStringLiteral("proj / src / main.c"));
        QTRY_VERIFY(area.directoryWatcher().watchedIDs().contains(src));
        QCOMPARE(savedUIState(*s.session, *home).value("expandedIDs").toArray().size(), 2);

        // A file made in the open folder shows once the watcher settles.
        home->make("proj/src/util.c");
        QTRY_COMPARE(childNames(*findNode(area, src)), (QStringList{"main.c", "util.c"}));
        // And in the root.
        home->make("proj/NOTES.md");
        QTRY_COMPARE(childNames(area.workspaces().front()), (QStringList{"NOTES.md", "src"}));

        // Closed again: no longer watched, and a change there is not read.
        area.toggleExpanded(src);
        QVERIFY(!area.directoryWatcher().watchedIDs().contains(src));
        home->make("proj/src/late.c");
        QTest::qWait(600);
        QCOMPARE(childNames(*findNode(area, src)), (QStringList{"main.c", "util.c"}));
        QTRY_VERIFY(panelFollows());
        QCOMPARE(panel.rows()->rowCount(), 3); // proj, NOTES.md, src (closed)
        QVERIFY2(rootsWatch.fault().isEmpty(), qPrintable(rootsWatch.fault()));
        QVERIFY2(panelWatch.fault().isEmpty(), qPrintable(panelWatch.fault()));
    }

    // A folder of a root that is also inside another root is listed in
    // both trees, and a second root added after a large listed one comes
    // after it with the first tree left as it was.
    void aFolderInTwoRootsIsListedInBoth() {
        SessionUnderTest s;
        WorkspaceArea& area = *s->workspaces();
        ListModelWatch rootsWatch(area.workspacesModel());
        const QString root = home->make("proj/");
        home->make("proj/src/lib/a.c");
        area.setFilesPanelVisible(true);
        area.ingestWorkspace(root, false);
        QTRY_COMPARE(childNames(area.workspaces().front()), QStringList{"src"});
        const QString src = "dir:" + root + "/src";
        area.toggleExpanded(src);
        QTRY_COMPARE(childNames(*findNode(area, src)), QStringList{"lib"});
        const FileNode outerBefore = area.workspaces().front();

        area.ingestWorkspace(root + "/src", false);
        QCOMPARE(area.workspaces().size(), size_t(2));
        QVERIFY(area.workspaces().front() == outerBefore);
        QTRY_COMPARE(childNames(area.workspaces().back()), QStringList{"lib"});

        const QString lib = "dir:" + root + "/src/lib";
        area.toggleExpanded(lib);
        QTRY_VERIFY(!area.workspaces().back().children.front().children.empty());
        for (const FileNode& tree : area.workspaces()) {
            const FileNode* node = tree.find(lib);
            QVERIFY(node);
            QCOMPARE(childNames(*node), QStringList{"a.c"});
        }
        QVERIFY2(rootsWatch.fault().isEmpty(), qPrintable(rootsWatch.fault()));
    }

    void hidingTheTreeStopsTheWatches() {
        SessionUnderTest s;
        WorkspaceArea& area = *s->workspaces();
        const QString root = home->make("proj/");
        area.setFilesPanelVisible(true);
        area.ingestWorkspace(root, false);
        QTRY_COMPARE(area.directoryWatcher().watchedIDs().size(), 1);

        area.setFilesPanelVisible(false);
        QVERIFY(area.directoryWatcher().watchedIDs().isEmpty());
        home->make("proj/new.txt");
        QTest::qWait(600);
        QVERIFY(area.workspaces().front().children.empty());
        // A folder opened while hidden is not watched either.
        area.toggleExpanded("dir:" + root);
        QVERIFY(area.directoryWatcher().watchedIDs().isEmpty());

        // Shown again, the watches come back and the change is read.
        area.setFilesPanelVisible(true);
        QVERIFY(area.directoryWatcher().watchedIDs().contains(area.workspaces().front().id));
        home->make("proj/newer.txt");
        QTRY_COMPARE(childNames(area.workspaces().front()), (QStringList{"new.txt", "newer.txt"}));
    }

    // Files written while the tree was off screen (no watch saw them) show
    // when it comes back, in the root and in every open folder below it.
    void showingTheTreeAgainBringsEveryOpenFolderUpToDate() {
        SessionUnderTest s;
        WorkspaceArea& area = *s->workspaces();
        const QString root = home->make("proj/");
        home->make("proj/src/main.c");
        area.setFilesPanelVisible(true);
        area.ingestWorkspace(root, false);
        QTRY_COMPARE(childNames(area.workspaces().front()), QStringList{"src"});
        const QString src = "dir:" + root + "/src";
        area.toggleExpanded(src);
        QTRY_COMPARE(childNames(*findNode(area, src)), QStringList{"main.c"});

        area.setFilesPanelVisible(false);
        home->make("proj/written.md");
        home->make("proj/src/util.c");
        QTest::qWait(300);
        area.setFilesPanelVisible(true);
        QTRY_COMPARE(childNames(area.workspaces().front()), (QStringList{"src", "written.md"}));
        QTRY_COMPARE(childNames(*findNode(area, src)), (QStringList{"main.c", "util.c"}));
    }

    void aMissingFolderShowsAsMissing() {
        SessionUnderTest s;
        WorkspaceArea& area = *s->workspaces();
        area.setFilesPanelVisible(true);
        const QString gone = home->path() + "/gone";
        area.ingestWorkspace(gone, false);
        QCOMPARE(area.workspaces().size(), size_t(1));
        const FileNode& root = area.workspaces().front();
        QVERIFY(root.isMissing);
        QVERIFY(root.isWorkspace);
        QCOMPARE(root.name, QStringLiteral("gone"));
        QCOMPARE(root.pathLabel, QStringLiteral("gone"));
        const std::optional<WorkspaceIndexEntry> entry = area.workspaceIndex().root(root.id);
        QVERIFY(entry && entry->isMissing);
        QCOMPARE(entry->missingReason, QStringLiteral("not_found"));
        QTest::qWait(50);
        QVERIFY(area.workspaces().front().children.empty());
    }

    void anUnreadableFolderIsLoggedAndListsEmpty() {
        if (::geteuid() == 0) {
            QSKIP("root reads every folder");
        }
        SessionUnderTest s;
        WorkspaceArea& area = *s->workspaces();
        const QString root = home->make("proj/");
        home->make("proj/locked/secret.txt");
        QFile::setPermissions(root + "/locked", QFileDevice::WriteOwner);
        area.setFilesPanelVisible(true);
        area.ingestWorkspace(root, false);
        QTRY_COMPARE(childNames(area.workspaces().front()), QStringList{"locked"});
        area.toggleExpanded("dir:" + root + "/locked");
        QTRY_COMPARE(s.events("list_failed").size(), size_t(1));
        QCOMPARE(s.events("list_failed").front().module, QStringLiteral("workspace.scan"));
        QCOMPARE(s.events("list_failed").front().level, QStringLiteral("WARN"));
        QVERIFY(findNode(area, "dir:" + root + "/locked")->children.empty());
        QFile::setPermissions(root + "/locked",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void removingARootMovesItsBotsAndClosesItsFolders() {
        SessionUnderTest s;
        WorkspaceArea& area = *s->workspaces();
        const QString proj = home->make("proj/");
        home->make("proj/src/a.c");
        const QString keep = home->make("keep/");
        area.setFilesPanelVisible(true);
        area.ingestWorkspace(proj, false);
        area.ingestWorkspace(keep, false);
        QTRY_COMPARE(childNames(area.workspaces().front()), QStringList{"src"});
        area.toggleExpanded("dir:" + proj + "/src");
        const QString projID = area.workspaces().front().id;
        const QString keepID = area.workspaces().back().id;
        QTRY_VERIFY(area.expandedIDs().contains(keepID));
        s->roster()->setBots({DemoBot("b1", "One", false, MirelBotStatus::idle, "", {}, "proj", "#8E8E93"),
                              DemoBot("b2", "Two", false, MirelBotStatus::idle, "", {}, "keep", "#8E8E93")});

        s->removeWorkspace(projID);
        QCOMPARE(area.workspaces().size(), size_t(1));
        QCOMPARE(area.workspaces().front().id, keepID);
        QVERIFY(!area.workspaceURLs().contains(projID));
        QCOMPARE(area.expandedIDs(), std::set<QString>{keepID});
        QCOMPARE(area.directoryWatcher().watchedIDs(), QStringList{keepID});
        QCOMPARE(s->roster()->bots().at(0).workspace, QString());
        QCOMPARE(s->roster()->bots().at(1).workspace, QStringLiteral("keep"));
        QCOMPARE(s.events("workspace.deleted").size(), size_t(1));
        // Ingested again, it is a new root that is scanned again.
        area.ingestWorkspace(proj, false);
        QTRY_COMPARE(childNames(area.workspaces().back()), QStringList{"src"});
    }

    void reorderingMovesToTheTargetsPlace_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("down") << "a"
                              << "c" << QStringList{"b", "c", "a", "d"};
        QTest::newRow("up") << "d"
                            << "b" << QStringList{"a", "d", "b", "c"};
        QTest::newRow("same") << "b"
                              << "b" << QStringList{"a", "b", "c", "d"};
        QTest::newRow("unknown") << "a"
                                 << "zz" << QStringList{"a", "b", "c", "d"};
        QTest::newRow("default workspace") << "a"
                                           << "默认工作区" << QStringList{"a", "b", "c", "d"};
    }
    void reorderingMovesToTheTargetsPlace() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, after);
        SessionUnderTest s;
        WorkspaceArea& area = *s->workspaces();
        for (const char* name : {"a", "b", "c", "d"}) {
            area.ingestWorkspace(home->make(QString(name) + "/"), false);
        }
        area.reorderWorkspace(from, to);
        QStringList names;
        for (const FileNode& root : area.workspaces()) {
            names << root.name;
        }
        QCOMPARE(names, after);
        QCOMPARE(s.events("workspace.reordered").size(),
                 size_t(after == QStringList{"a", "b", "c", "d"} ? 0 : 1));
    }

    void theFolderPickerAddsWhatIsChosen() {
        SessionUnderTest s;
        WorkspaceArea& area = *s->workspaces();
        const QString a = home->make("a/");
        const QString b = home->make("b/");
        QSignalSpy asked(&area, &WorkspaceArea::folderPickRequested);
        QSignalSpy persisted(&area, &WorkspaceArea::workspacePersistRequested);

        // Through the view's dialog: the request goes out, the answer comes back.
        area.addWorkspaceFromPanel();
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.at(0).at(1).toBool(), true);
        const int request = asked.at(0).at(0).toInt();
        area.answerFolderPick(request, {QUrl::fromLocalFile(a).toString(), b});
        QCOMPARE(area.workspaces().size(), size_t(2));
        QCOMPARE(persisted.count(), 2);
        area.answerFolderPick(request, {home->make("c/")}); // answered already
        QCOMPARE(area.workspaces().size(), size_t(2));

        // One folder for the new-bot sheet, through a test's own picker.
        bool multiple = true;
        QStringList answer{home->make("c/")};
        area.setFolderPicker([&](bool allowsMultiple, std::function<void(const QStringList&)> done) {
            multiple = allowsMultiple;
            done(answer);
        });
        QString pickedID, pickedName;
        area.pickSingleWorkspaceFromPanel([&](const QString& id, const QString& name) {
            pickedID = id;
            pickedName = name;
        });
        QVERIFY(!multiple);
        QCOMPARE(pickedName, QStringLiteral("c"));
        QCOMPARE(pickedID, area.workspaces().back().id);
        // Cancelled: nothing is called.
        answer.clear();
        pickedName.clear();
        area.pickSingleWorkspaceFromPanel([&](const QString&, const QString& name) { pickedName = name; });
        QVERIFY(pickedName.isEmpty());
        QCOMPARE(area.workspaces().size(), size_t(3));
    }

    // A file id opens only files inside a workspace root.
    void fileIdsResolveOnlyInsideAWorkspace_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("resolves");
        QTest::newRow("listed file") << "proj/README.md" << true;
        QTest::newRow("unlisted file below the root") << "proj/src/deep.c" << true;
        QTest::newRow("default workspace") << ".mirel/default-workspace/notes.md" << true;
        QTest::newRow("outside every root") << ".qex/.credentials.yaml" << false;
        QTest::newRow("dot-dot out of the root") << "proj/../outside.txt" << false;
        QTest::newRow("sibling with the root's name as prefix") << "proj2/x.txt" << false;
        QTest::newRow("unlisted link out of the root") << "proj/src/link.txt" << false;
    }
    void fileIdsResolveOnlyInsideAWorkspace() {
        QFETCH(QString, relative);
        QFETCH(bool, resolves);
        SessionUnderTest s;
        const QString root = home->make("proj/");
        home->make("proj/README.md");
        home->make("proj/src/deep.c");
        home->make(".mirel/default-workspace/notes.md");
        home->make(".qex/.credentials.yaml");
        home->make("outside.txt");
        home->make("proj2/x.txt");
        QFile::link(home->path() + "/outside.txt", root + "/src/link.txt");
        s->workspaces()->setFilesPanelVisible(true);
        s->workspaces()->ingestWorkspace(root, false);
        QTRY_VERIFY(!s->workspaces()->workspaces().front().children.empty());

        const QString id = "file:" + home->path() + "/" + relative;
        QCOMPARE(s->workspaces()->resolveFileNode(id).has_value(), resolves);
        s->tabs()->openFile(id, false);
        QCOMPARE(s->files()->openFileIDs().contains(id), resolves);
    }
};

QTEST_MAIN(SessionWorkspacesTest)
#include "tst_session_workspaces.moc"
