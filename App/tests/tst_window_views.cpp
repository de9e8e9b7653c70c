// The C++ side of the main window's views: the split row's geometry and
// drags, the lists the chrome and the inspector build from the session, and
// the follower that keeps hidden items out of the accessibility tree.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include "AppSessionTestSupport.h"
#include "Views/AccessibleVisibility.h"
#include "Views/LayoutController.h"
#include "Views/SplitPanesGeometry.h"
#include "Views/WindowSupport.h"

using namespace mirel;
using namespace mirel::app;
using namespace mirel::app::testsupport;

namespace {

struct Layout {
    explicit Layout(const SessionHome& home)
        : log(std::make_shared<InMemoryLogSink>()),
          controller(JsonFileLayoutStore(home.path() + "/layout.json", log), log) {}
    std::shared_ptr<InMemoryLogSink> log;
    LayoutController controller;
};

QStringList field(const QVariantList& items, const char* key) {
    QStringList out;
    for (const QVariant& item : items) {
        out.append(item.toMap().value(QLatin1String(key)).toString());
    }
    return out;
}

} // namespace

class WindowViewsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { home = std::make_unique<SessionHome>(); }
    void cleanup() { home.reset(); }

    // A row of width 0: the centre gets 320 and the shown side panes their
    // stored widths, or their live widths during a drag.
    void rowWithoutWidthDrawsTheStoredOrLiveWidths() {
        Layout layout(*home);
        SplitPanesGeometry g;
        g.setLayout(layout.controller.panes());
        QCOMPARE(g.leftWidth(), 240.0);
        QCOMPARE(g.centerWidth(), 320.0);
        QCOMPARE(g.rightWidth(), 520.0);
        QSignalSpy state(&layout.controller, &LayoutController::stateChanged);
        g.dragLeft(500);
        QVERIFY(g.dragging());
        QCOMPARE(g.leftWidth(), 400.0); // held at the ceiling at once
        g.dragLeft(-500);
        QCOMPARE(g.leftWidth(), 200.0);
        QCOMPARE(state.count(), 0);     // the controller is untouched mid-drag
        g.endLeftDrag();
        QVERIFY(!g.dragging());
        QCOMPARE(layout.controller.state().chatLeftWidth, 200.0);
        QCOMPARE(g.leftWidth(), 200.0);
    }

    // A fitted row starts a drag from the stored width, not the drawn one;
    // the other mode's widths never move.
    void dragStartsFromTheStoredWidthOfTheCurrentMode() {
        Layout layout(*home);
        layout.controller.toggleMode(); // ide: 240 / 320
        SplitPanesGeometry g;
        g.setLayout(layout.controller.panes());
        g.setContainerWidth(880);       // fitted: the right pane gives 2 points
        QCOMPARE(g.rightWidth(), 318.0);
        g.dragRight(5);                 // 5 points narrower than stored, not than drawn
        g.endRightDrag();
        QCOMPARE(layout.controller.state().ideRightWidth, 315.0);
        QCOMPARE(layout.controller.state().chatRightWidth, 520.0);
        QCOMPARE(layout.controller.state().chatLeftWidth, 240.0);
    }

    // Quick search lists the bots, the workspace roots and the open files a
    // root holds, ranked in that order; choosing acts by category.
    void quickSearchItemsAndChoices() {
        SessionUnderTest s;
        const QString a = home->make("ws/a.md");
        const QString b = home->make("ws/sub/b.md");
        s->workspaces()->setWorkspaces({rootNode("ws-real:1", "ws",
                                   {fileNode(a), FileNode{"dir:" + home->path() + "/ws/sub", "sub", true, false,
                                                          false, "ws", std::nullopt, {fileNode(b)}}})});
        s->tabs()->openFile("file:" + b, false);
        s->tabs()->openFile("file:/nowhere/c.md", false); // in no workspace: no item
        WindowSupport support;
        const QVariantList items = support.quickSearchItems(s.session.get());
        QCOMPARE(field(items, "category"), (QStringList{"bot", "workspace", "file"}));
        QCOMPARE(field(items, "id"), (QStringList{RosterArea::placeholderBotID, "ws-real:1", "file:" + b}));
        QCOMPARE(field(items, "recentRank"), (QStringList{"0", "1", "2"}));

        s->files()->setShowsQuickSearch(true);
        support.chooseQuickSearchItem(s.session.get(), items[1].toMap());
        QVERIFY(!s->files()->showsQuickSearch());
        QVERIFY(s->workspaces()->expandedIDs().count("ws-real:1"));
        QCOMPARE(s->files()->selectedFileID(), std::optional<QString>("file:" + a));
        QCOMPARE(s->inspector()->activeInspectorID(), "insp.file:" + a);

        s->files()->setShowsQuickSearch(true);
        support.chooseQuickSearchItem(s.session.get(), items[2].toMap());
        QVERIFY(!s->files()->showsQuickSearch());
        QCOMPARE(s->inspector()->activeInspectorID(), "insp.file:" + b);
    }

    // The launcher card's recent files: open files a workspace holds, in
    // open order, names repeated as they are; a name opens the first file of
    // that name, an unknown one the files tab.
    void recentFilesOfTheLauncherCard() {
        SessionUnderTest s;
        const QString one = home->make("w1/notes.md");
        const QString two = home->make("w2/notes.md");
        s->workspaces()->setWorkspaces({rootNode("ws-real:1", "w1", {fileNode(one)}), rootNode("ws-real:2", "w2", {fileNode(two)})});
        s->tabs()->openFile("file:" + two, false);
        s->tabs()->openFile("file:" + one, false);
        WindowSupport support;
        const QVariantList recent = support.recentFileItems(s.session.get());
        QCOMPARE(field(recent, "name"), (QStringList{"notes.md", "notes.md"}));
        QCOMPARE(field(recent, "id"), (QStringList{"file:" + two, "file:" + one}));

        support.openRecentFile(s.session.get(), "notes.md");
        QCOMPARE(s->inspector()->activeInspectorID(), "insp.file:" + two);
        s->inspector()->setInspectorTabs({});
        support.openRecentFile(s.session.get(), "missing.md");
        QCOMPARE(s->inspector()->inspectorTabs().size(), size_t(1));
        QCOMPARE(s->inspector()->inspectorTabs().front().kind, InspectorKind::files);
    }

    // Items a view makes many at a time under a followed item: each hidden
    // one is kept out of the accessibility tree and each shown one is in
    // it, the same when they are made again (at addresses the old ones
    // may have had), and an item that shows later comes in.
    void itemsMadeManyAtATimeAreKeptOutOfTheAccessibilityTreeWhileHidden() {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            Item {
                id: root
                property int count: 0
                Repeater {
                    model: root.count
                    Item {
                        required property int index
                        objectName: "row" + index
                        visible: index % 3 !== 0
                        Accessible.role: Accessible.Button
                        Accessible.name: objectName
                    }
                }
            })",
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickWindow window;
        auto* item = qobject_cast<QQuickItem*>(root.get());
        item->setParentItem(window.contentItem());
        AccessibleVisibility::install(&window);
        // The Repeater's items are children of the root item, not its
        // objects' children.
        auto rowAt = [&](int index) -> QQuickItem* {
            for (QQuickItem* child : item->childItems()) {
                if (child->objectName() == QStringLiteral("row%1").arg(index)) {
                    return child;
                }
            }
            return nullptr;
        };
        auto ignored = [&](int index) {
            QQuickItem* row = rowAt(index);
            return row ? QQmlProperty(row, QStringLiteral("Accessible.ignored"), qmlContext(row)).read()
                       : QVariant();
        };
        auto allFollowed = [&](int count) {
            for (int i = 0; i < count; ++i) {
                if (ignored(i) != QVariant(i % 3 == 0)) {
                    return false;
                }
            }
            return true;
        };
        for (int count : {300, 0, 400}) {
            root->setProperty("count", count);
            QTRY_VERIFY2(allFollowed(count), qPrintable(QStringLiteral("%1 items").arg(count)));
        }
        rowAt(3)->setVisible(true);
        QCOMPARE(ignored(3), QVariant(false));
    }

private:
    std::unique_ptr<SessionHome> home;
};

QTEST_MAIN(WindowViewsTest)
#include "tst_window_views.moc"
