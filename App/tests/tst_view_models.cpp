// The list models the views build for themselves (quick-search hits, the
// file tree's rows, a chat body's segments, the sidebar's rows), each driven through its real
// updates under Qt's model tester and the roles check.
#include <QtTest>

#include "AppSessionTestSupport.h"
#include "ListModelWatch.h"
#include "Models/BotListModel.h"
#include "Models/SidebarListModel.h"
#include "Models/WorkspaceRootListModel.h"
#include "Session/AppSession.h"
#include "Session/WorkspaceArea.h"
#include "SidebarRowsAfresh.h"
#include "Views/ChatMarkdownBody.h"
#include "Views/FileTreeRows.h"
#include "Views/QuickSearchResults.h"
#include "Workspace/QuickSearchRanker.h"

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
            QTRY_VERIFY(!results.ranking());
        }
        // The same hits with a title changed: the rows stay, their roles change.
        results.setItems({item("bot:a", "Alpha", "bot", 1), item("bot:b", "Beta two", "bot", 2),
                          item("file:/p/alpha.md", "alpha.md", "file", 0)});
        results.setQuery(QString());
        QTRY_VERIFY(!results.ranking());
        QVERIFY(watch.fault().isEmpty());
    }

    // The ranking runs off the main thread: the hits it delivers are the
    // ranker's for the latest query, whatever came in between; a result for
    // an older query never replaces a newer one's, the list never blanks on
    // the way, and a key that acts on the hits gets the current query's.
    void quickSearchShowsOnlyTheLatestQuerysHits() {
        QVariantList items;
        std::vector<QuickSearchItem> kitItems;
        // More items than are ranked in place: the searches below go to the
        // worker.
        for (int i = 0; i < 3 * int(QuickSearchResults::kInPlaceCandidates); ++i) {
            const QString title = QStringLiteral("%1_%2.txt").arg(i % 3 ? "alpha" : "beta").arg(i);
            items.append(item(QStringLiteral("file:/p/%1").arg(i), title, "file", i));
            kitItems.push_back(
                {QStringLiteral("file:/p/%1").arg(i), title, "in file", QuickSearchCategory::file, i});
        }
        const auto expected = [&](const QString& query) {
            std::vector<QString> ids;
            for (const QuickSearchHit& hit :
                 QuickSearchRanker::search(query, kitItems, QuickSearchResults::kLimit)) {
                ids.push_back(hit.item.id);
            }
            return ids;
        };
        QuickSearchResults results;
        ListModelWatch watch(results.hits());
        results.setItems(items);
        // The first ranking is there at once: the panel opens with its list.
        QVERIFY(!results.ranking());
        QCOMPARE(results.hits()->rowCount(), QuickSearchResults::kLimit);

        std::vector<std::vector<QString>> shown;
        connect(results.hits(), &RowListModel::rowsReplaced, this, [&] {
            std::vector<QString> ids;
            for (const QuickSearchHitRow& row : results.hits()->rows()) {
                ids.push_back(row.id);
            }
            shown.push_back(ids);
        });
        // "al" is ranked (and its result waits in the event queue) before
        // "beta_2" is typed; a burst of keys then ends on "beta_21".
        results.setQuery(QStringLiteral("al"));
        QTest::qSleep(300);
        for (const char* query : {"beta_2", "b", "be", "bet", "beta", "beta_", "beta_2", "beta_21"}) {
            results.setQuery(QString::fromLatin1(query));
        }
        QTRY_VERIFY(!results.ranking());
        QTest::qWait(50); // anything still queued is let in
        QVERIFY(!shown.empty());
        for (const auto& ids : shown) {
            QCOMPARE(ids, expected(QStringLiteral("beta_21")));
        }

        // Return right after a key: the hits are the new query's, not the
        // ones still shown.
        results.setQuery(QStringLiteral("alpha_100"));
        QCOMPARE(results.firstHit().value(QStringLiteral("id")).toString(),
                 expected(QStringLiteral("alpha_100")).front());
        QVERIFY(!results.ranking());
        QCOMPARE(results.hits()->rows().size(), expected(QStringLiteral("alpha_100")).size());

        // Gone while a ranking is under way: nothing is delivered to it.
        auto* doomed = new QuickSearchResults;
        doomed->setItems(items);
        doomed->setQuery(QStringLiteral("a"));
        delete doomed;
        QTest::qWait(20);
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

    // The sidebar's rows follow what the session hands them (the bots, the
    // roots and their pins, the custom tags, the folded sections) and what
    // the view sets (search, grouping), with no session behind them; a
    // search takes rows out as ranges, never a reset.
    void sidebarRowsFollowTheirInputs() {
        BotListModel bots;
        WorkspaceRootListModel roots;
        SidebarListInputs inputs;
        SidebarListModel model;
        ListModelWatch watch(&model);
        int resets = 0;
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { ++resets; });
        // Headers as "# title" ("+" when folded), bots by id, "-" for an
        // empty section.
        auto shown = [&] {
            QStringList out;
            for (const SidebarRow& row : model.rows()) {
                if (row.kind == QStringLiteral("header")) {
                    out.append(QStringLiteral("# ") + row.sectionTitle +
                               QString::fromLatin1(row.collapsed ? " +" : ""));
                } else {
                    out.append(row.kind == QStringLiteral("bot") ? row.botID : QStringLiteral("-"));
                }
            }
            return out;
        };
        auto bot = [](const char* id, const char* name, std::vector<QString> tags, const char* workspace) {
            return DemoBot(QString::fromLatin1(id), QString::fromLatin1(name), false, MirelBotStatus::idle,
                           QString(), std::move(tags), QString::fromLatin1(workspace),
                           DemoBot::defaultColorHex);
        };
        auto root = [](const char* id, const char* name) {
            FileNode node;
            node.id = QString::fromLatin1(id);
            node.name = QString::fromLatin1(name);
            node.isFolder = node.isWorkspace = true;
            return node;
        };

        model.setDefaultWorkspaceTitle(QStringLiteral("默认"));
        model.setGroupKind(QStringLiteral("workspace"));
        model.setInputs(&inputs);
        inputs.setBots(&bots);
        inputs.setWorkspaceRoots(&roots);
        roots.setRows({root("r-s", "site"), root("r-d", "docs")});
        bots.setRows({bot("b-a", "Ada", {"Research"}, "site"), bot("b-b", "Bob", {}, ""),
                      bot("b-c", "Cy", {QStringLiteral("写作")}, "docs")});
        QTRY_COMPARE(shown(), (QStringList{"# site", "b-a", "# docs", "b-c", "# 默认", "b-b"}));
        inputs.setPinnedWorkspaceIDs({QStringLiteral("r-d")});
        QCOMPARE(model.workspaceNames(), (QStringList{"docs", "site"}));
        QTRY_COMPARE(shown(), (QStringList{"# docs", "b-c", "# site", "b-a", "# 默认", "b-b"}));
        inputs.setCollapsedSections({QStringLiteral("docs")});
        QTRY_COMPARE(shown(), (QStringList{"# docs +", "# site", "b-a", "# 默认", "b-b"}));

        // The tag grouping: the custom tags first (an unused one shows
        // empty), the bots' own tags, then the untagged.
        model.setGroupKind(QStringLiteral("tag"));
        inputs.setCustomTags({QStringLiteral("归档")});
        QTRY_COMPARE(shown(),
                     (QStringList{"# 归档", "-", "# Research", "b-a", "# 写作", "b-c", "# 无标签", "b-b"}));
        QCOMPARE(model.sectionCount(), 4);
        QCOMPARE(model.botCount(), 3);
        // A tag matches as a name does, whatever its case; the search text
        // is trimmed.
        const int resetsBefore = resets;
        model.setSearchText(QStringLiteral(" RES "));
        QTRY_COMPARE(shown(), (QStringList{"# 归档", "-", "# Research", "b-a"}));
        QCOMPARE(model.botCount(), 1);
        model.setSearchText(QString());
        QTRY_COMPARE(model.botCount(), 3);
        QCOMPARE(resets, resetsBefore);

        // Without inputs, or once they are gone, there are no rows.
        model.setInputs(nullptr);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.sectionCount(), 0);
        auto* passing = new SidebarListInputs;
        passing->setBots(&bots);
        model.setInputs(passing);
        QVERIFY(model.rowCount() > 0);
        delete passing;
        model.rebuild();
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(watch.fault().isEmpty());
    }

    // A key taken back shows the rows of the bots it brings back as the
    // inputs are now: a change of the roster, the tags, the folded sections
    // or the grouping between the two keys shows, and a search that keeps
    // every bot still leaves out the sections it empties (in a list that
    // leaves them out) until the search is cleared.
    void aSearchStepBackShowsTheRowsOfTheInputsNow() {
        BotListModel bots;
        WorkspaceRootListModel roots;
        SidebarListInputs inputs;
        inputs.setBots(&bots);
        inputs.setWorkspaceRoots(&roots);
        std::vector<DemoBot> roster;
        for (int i = 0; i < 30; ++i) {
            std::vector<QString> tags;
            if (i % 3 != 0) {
                tags.push_back(QStringLiteral("t%1").arg(i % 4));
            }
            roster.emplace_back(QStringLiteral("b-%1").arg(i), QStringLiteral("Bot %1").arg(i), false,
                                MirelBotStatus::idle, QString(), std::move(tags),
                                i % 2 ? QStringLiteral("w1") : QString(), DemoBot::defaultColorHex);
        }
        bots.setRows(roster);
        SidebarListModel model;
        model.setDefaultWorkspaceTitle(QStringLiteral("默认"));
        model.setLeavesOutEmptiedSections(true);
        model.setInputs(&inputs);
        inputs.setCustomTags({QStringLiteral("空")});
        ListModelWatch watch(&model);
        auto search = [&](const char* text) {
            return [&model, text] { model.setSearchText(QString::fromUtf8(text)); };
        };
        struct Step {
            const char* name;
            std::function<void()> change;
        };
        const std::vector<Step> steps = {
            {"all", search("")},
            {"narrowed", search("bot 1")},
            {"narrowed again", search("bot 12")},
            {"taken back", search("bot 1")},
            {"a bot the narrower search left out renamed",
             [&] {
                 roster[13].name = QStringLiteral("Bot 13 renamed");
                 roster[15].status = MirelBotStatus::running;
                 bots.setRows(roster);
             }},
            {"narrowed after the roster change", search("bot 12")},
            {"taken back after the roster change", search("bot 1")},
            {"narrowed once more", search("bot 12")},
            {"a bot renamed as the key is taken back",
             [&] {
                 roster[14].name = QStringLiteral("Bot 14 renamed");
                 bots.setRows(roster);
                 model.setSearchText(QStringLiteral("bot 1"));
             }},
            {"narrowed, then a custom tag",
             [&] {
                 model.setSearchText(QStringLiteral("bot 12"));
                 QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
                 inputs.setCustomTags({QStringLiteral("空"), QStringLiteral("新")});
             }},
            {"taken back after the new tag", search("bot 1")},
            {"workspace grouping, narrowed, folded",
             [&] {
                 model.setGroupKind(QStringLiteral("workspace"));
                 model.setSearchText(QStringLiteral("bot 12"));
                 QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
                 inputs.setCollapsedSections({QStringLiteral("w1")});
             }},
            {"taken back after the fold", search("bot 1")},
            {"tag grouping, every bot",
             [&] {
                 model.setGroupKind(QStringLiteral("tag"));
                 model.setSearchText(QString());
             }},
            {"a search that keeps every bot", search("bot")},
            {"the search cleared", search("")},
            {"every bot again", search("b")},
            {"cleared again", search(" ")},
        };
        for (const Step& step : steps) {
            step.change();
            QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
            QVERIFY2(model.rows() == apptest::rowsAfresh(&inputs, model), step.name);
            SidebarListModel fresh;
            fresh.setDefaultWorkspaceTitle(model.defaultWorkspaceTitle());
            fresh.setLeavesOutEmptiedSections(true);
            fresh.setGroupKind(model.groupKind());
            fresh.setSearchText(model.searchText());
            fresh.setInputs(&inputs);
            QVERIFY2(model.sectionCount() == fresh.sectionCount(), step.name);
            QVERIFY2(model.botCount() == fresh.botCount(), step.name);
            QVERIFY2(watch.fault().isEmpty(),
                     qPrintable(QString::fromUtf8(step.name) + ": " + watch.fault()));
        }
    }

    // Typing and taking back a search, with a regrouping, a roster change
    // and a folded section on the way: after every step the notices the
    // list sent have turned a copy of its old rows into exactly the rows a
    // list built afresh from the same inputs shows, and a step that keeps
    // the same bots sends none. A repeated bot id shows the bot the search
    // kept.
    void sidebarSearchStepsMatchAFreshBuild() {
        BotListModel bots;
        WorkspaceRootListModel roots;
        SidebarListInputs inputs;
        inputs.setBots(&bots);
        inputs.setWorkspaceRoots(&roots);
        std::vector<DemoBot> roster;
        for (int i = 0; i < 60; ++i) {
            std::vector<QString> tags;
            if (i % 4 != 0) {
                tags.push_back(QStringLiteral("t%1").arg(i % 5));
            }
            if (i % 6 == 0) {
                tags.push_back(QStringLiteral("Research"));
            }
            roster.emplace_back(QStringLiteral("b-%1").arg(i), QStringLiteral("Bot %1").arg(i), i % 9 == 0,
                                MirelBotStatus::idle, QStringLiteral("m%1").arg(i), std::move(tags),
                                i % 3 == 0 ? QString() : QStringLiteral("w%1").arg(i % 3),
                                DemoBot::defaultColorHex);
        }
        bots.setRows(roster);
        SidebarListModel model;
        model.setDefaultWorkspaceTitle(QStringLiteral("默认"));
        model.setInputs(&inputs);
        ListModelWatch watch(&model);
        // The ids as the notices leave them, followed as a view does.
        std::vector<QString> mirror;
        for (const SidebarRow& row : model.rows()) {
            mirror.push_back(row.id);
        }
        int notices = 0;
        connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [&](const QModelIndex&, int first, int last) {
                    mirror.erase(mirror.begin() + first, mirror.begin() + last + 1);
                    ++notices;
                });
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex&, int first, int last) {
                    for (int row = first; row <= last; ++row) {
                        mirror.insert(mirror.begin() + row, model.rows()[size_t(row)].id);
                    }
                    ++notices;
                });
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [&](const QModelIndex&, int first, int last, const QModelIndex&, int to) {
                    const std::vector<QString> run(mirror.begin() + first, mirror.begin() + last + 1);
                    mirror.erase(mirror.begin() + first, mirror.begin() + last + 1);
                    const int at = to > last ? to - (last - first + 1) : to;
                    mirror.insert(mirror.begin() + at, run.begin(), run.end());
                    ++notices;
                });
        connect(&model, &QAbstractItemModel::modelReset, this, [&] {
            mirror.clear();
            for (const SidebarRow& row : model.rows()) {
                mirror.push_back(row.id);
            }
            ++notices;
        });
        connect(&model, &QAbstractItemModel::dataChanged, this, [&] { ++notices; });
        auto freshRows = [&] {
            SidebarListModel fresh;
            fresh.setDefaultWorkspaceTitle(model.defaultWorkspaceTitle());
            fresh.setGroupKind(model.groupKind());
            fresh.setSearchText(model.searchText());
            fresh.setInputs(&inputs);
            return fresh.rows();
        };
        auto ids = [](const std::vector<SidebarRow>& rows) {
            std::vector<QString> out;
            for (const SidebarRow& row : rows) {
                out.push_back(row.id);
            }
            return out;
        };

        struct Step {
            const char* search;
            const char* grouping;
            bool keepsTheBots; // the same bots as the step before
        };
        const Step steps[] = {
            {"b", "tag", true},
            {"bo", "tag", true},
            {"bot 1", "tag", false},
            {"bot 1 ", "tag", true},
            {"bot 12", "tag", false},
            {"bot 1", "tag", false},
            {"", "tag", false},
            {"RES", "tag", false},
            {"t3", "workspace", false},
            {"t", "workspace", false},
            {"bot 2", "workspace", false},
            {"bot 2", "tag", false},
            {"zzz", "tag", false},
            {"", "tag", false},
        };
        for (const Step& step : steps) {
            const int before = notices;
            model.setGroupKind(QString::fromLatin1(step.grouping));
            model.setSearchText(QString::fromLatin1(step.search));
            QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
            const std::vector<SidebarRow> expected = freshRows();
            QCOMPARE(ids(model.rows()), ids(expected));
            QVERIFY(model.rows() == expected);
            QCOMPARE(mirror, ids(expected));
            if (step.keepsTheBots) {
                QCOMPARE(notices, before);
            }
        }
        QCOMPARE(model.groupKind(), QStringLiteral("tag"));

        // The roster and the folded sections change what the same search shows.
        model.setSearchText(QStringLiteral("bot 1"));
        QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
        roster[1].name = QStringLiteral("Bot 1 renamed");
        roster[10].tags = {QStringLiteral("t9")};
        // A bot that leaves the search by its new name, one that comes in
        // by a new tag, a bot that changes its state and two that swap
        // places: what the list took from the last roster is not kept.
        roster[12].name = QStringLiteral("Zed");
        roster[20].tags = {QStringLiteral("bot 1 fans")};
        roster[13].status = MirelBotStatus::running;
        std::swap(roster[14], roster[15]);
        bots.setRows(roster);
        QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
        QVERIFY(model.rows() == freshRows());
        QCOMPARE(mirror, ids(model.rows()));
        model.setGroupKind(QStringLiteral("workspace"));
        inputs.setCollapsedSections({QStringLiteral("w1")});
        QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
        QVERIFY(model.rows() == freshRows());
        QCOMPARE(mirror, ids(model.rows()));

        // Two bots with one id: the row is the one the search keeps.
        roster = {
            DemoBot("b-x", "Alpha", false, MirelBotStatus::idle, "first", {}, "", DemoBot::defaultColorHex),
            DemoBot("b-x", "Beta", false, MirelBotStatus::running, "second", {}, "",
                    DemoBot::defaultColorHex)};
        bots.setRows(roster);
        model.setSearchText(QStringLiteral("alp"));
        QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
        const SidebarRow* shown = nullptr;
        for (const SidebarRow& row : model.rows()) {
            if (row.kind == QStringLiteral("bot")) {
                shown = &row;
            }
        }
        QVERIFY(shown);
        QCOMPARE(shown->name, QStringLiteral("Alpha"));
        QCOMPARE(shown->status, QStringLiteral("idle"));
        QVERIFY2(watch.fault().isEmpty(), qPrintable(watch.fault()));
    }
};

QTEST_MAIN(ViewModelsTest)
#include "tst_view_models.moc"
