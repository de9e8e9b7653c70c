// The list models the views build for themselves (quick-search hits, the
// file tree's rows, a chat body's segments), each driven through its real
// updates under Qt's model tester and the roles check.
#include <QtTest>

#include "Session/AppSession.h"
#include "AppSessionTestSupport.h"
#include "Views/ChatMarkdownBody.h"
#include "Views/FileTreeRows.h"
#include "ListModelWatch.h"
#include "Views/QuickSearchResults.h"
#include "Session/WorkspaceArea.h"

using namespace mirel;
using namespace mirel::app;
using namespace mirel::app::testsupport;
using mirel::apptest::ListModelWatch;

namespace {

QVariantMap item(const QString& id, const QString& title, const QString& category, int recentRank) {
    return {{"id", id},
            {"title", title},
            {"subtitle", QStringLiteral("in ") + category},
            {"category", category},
            {"recentRank", recentRank}};
}

} // namespace

class ViewModelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quickSearchHitsFollowTheQueryAndItems() {
        QuickSearchResults results;
        ListModelWatch watch(results.hits());
        results.setItems({item("bot:a", "Alpha", "bot", 1), item("bot:b", "Beta", "bot", 2),
                          item("file:/p/alpha.md", "alpha.md", "file", 0)});
        const int all = results.hits()->rowCount();
        QVERIFY(all > 0);
        for (const char* query : {"al", "alp", "zzz", "", "b", "be"}) {
            results.setQuery(QString::fromLatin1(query));
        }
        // The same hits with a title changed: the rows stay, their roles change.
        results.setItems({item("bot:a", "Alpha", "bot", 1), item("bot:b", "Beta two", "bot", 2),
                          item("file:/p/alpha.md", "alpha.md", "file", 0)});
        results.setQuery(QString());
        QVERIFY(watch.fault().isEmpty());
    }

    void fileTreeRowsFollowTheTreeExpansionSelectionAndQuery() {
        SessionHome home;
        SessionUnderTest s;
        WorkspaceArea& area = *s->workspaces();
        home.make(QStringLiteral("proj/src/main.cpp"));
        home.make(QStringLiteral("proj/src/util.cpp"));
        home.make(QStringLiteral("proj/README.md"));
        const QString root = home.path() + QStringLiteral("/proj");

        FileTreeRows tree;
        ListModelWatch watch(tree.rows());
        tree.setArea(&area);
        area.setFilesPanelVisible(true); // the tree's folders are listed only while it shows
        area.ingestWorkspace(root, false);
        // The root's row; its listing may already be in by the time the
        // row is looked at.
        QTRY_VERIFY(tree.rows()->rowCount() >= 1);
        const QString rootID = tree.rows()->rows().front().id;
        if (!area.expandedIDs().contains(rootID)) {
            area.toggleExpanded(rootID);
        }
        const QString src = QStringLiteral("dir:") + root + QStringLiteral("/src");
        QTRY_VERIFY(tree.rows()->indexOfId(src) >= 0);
        const int before = tree.rows()->rowCount();
        area.toggleExpanded(src);
        QTRY_VERIFY(tree.rows()->rowCount() > before);
        const int changesBefore = watch.changes();
        area.session().files()->setSelectedFileIDText(QStringLiteral("file:") + root +
                                                      QStringLiteral("/README.md"));
        QTRY_VERIFY(watch.changesOf(FileTreeRowListModel::IsActiveRole) > 0);
        QVERIFY(watch.changes() > changesBefore);
        tree.setQuery(QStringLiteral("util"));
        tree.setQuery(QString());
        area.toggleExpanded(src);
        tree.setArea(nullptr);
        QCOMPARE(tree.rows()->rowCount(), 0);
        QVERIFY(watch.fault().isEmpty());
    }

    void chatBodySegmentsFollowAStreamedText() {
        ChatMarkdownBody body;
        ListModelWatch watch(body.segments());
        body.setMessageID(QStringLiteral("m1"));
        const QStringList texts = {
            QStringLiteral("Hello"),
            QStringLiteral("Hello there"),
            QStringLiteral("Hello there\n\n```cpp\nint x;\n```\n"),
            QStringLiteral("Hello there\n\n```cpp\nint x = 1;\n```\n\nAfter."),
            QStringLiteral("Other"),
            QString(),
        };
        for (const QString& text : texts) {
            body.setText(text);
        }
        body.setText(texts[3]);
        body.setDark(true);
        QVERIFY(watch.fault().isEmpty());
    }
};

QTEST_MAIN(ViewModelsTest)
#include "tst_view_models.moc"
