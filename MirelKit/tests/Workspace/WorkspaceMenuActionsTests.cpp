#include <gtest/gtest.h>

#include "Workspace/LazyWorkspaceGate.h"
#include "Workspace/WorkspaceIndex.h"
#include "Workspace/WorkspaceMenuActions.h"

using namespace mirel;
using Kind = WorkspaceActionError::Kind;

namespace {

std::vector<WorkspaceSummary> sample() {
    return {{"a", "A", false, {}}, {"b", "B", true, {}}, {"c", "C", false, {}}, {"d", "D", true, {}}};
}

QStringList order(const std::vector<WorkspaceSummary>& ws) {
    QStringList out;
    for (const auto& w : ws) {
        out << w.id + (w.isPinned ? "*" : "");
    }
    return out;
}

} // namespace

TEST(WorkspaceMenuActions, TogglePinPutsPinnedFirstKeepingEachGroupsOrder) {
    struct Case {
        QString id;
        QStringList expected;
    };
    const Case cases[] = {
        {"c", {"b*", "c*", "d*", "a"}},
        {"b", {"d*", "a", "b", "c"}},
        {"zz", {"a", "b*", "c", "d*"}}, // unknown id: nothing at all, not even a reorder
    };
    for (const Case& c : cases) {
        auto ws = sample();
        WorkspaceMenuActions::togglePin(c.id, ws);
        EXPECT_EQ(order(ws), c.expected) << c.id.toStdString();
    }
}

TEST(WorkspaceMenuActions, DeleteChoosesTheNextActiveWorkspace) {
    struct Case {
        QString id;
        QString active;
        QStringList left;
        QString next;
    };
    const Case cases[] = {
        {"b", "b", {"a", "c", "d"}, "c"}, // the one now at its place
        {"d", "d", {"a", "b", "c"}, "c"}, // removed the last: the new last
        {"a", "c", {"b", "c", "d"}, "c"}, // another one was active
    };
    for (const Case& c : cases) {
        auto ws = sample();
        const WorkspaceDeletion r = WorkspaceMenuActions::deleteWorkspace(c.id, c.active, ws);
        QStringList left;
        for (const auto& w : ws) {
            left << w.id;
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(r.workspaces, ws);
        EXPECT_EQ(r.nextActiveID, c.next) << c.id.toStdString();
    }
}

TEST(WorkspaceMenuActions, DeleteRefusesTheLastAndAnUnknownWorkspace) {
    auto expectKind = [](auto&& f, Kind k) {
        try {
            f();
            ADD_FAILURE() << "no error";
        } catch (const WorkspaceActionError& e) {
            EXPECT_EQ(e.kind(), k);
        }
    };
    std::vector<WorkspaceSummary> one{{"a", "A", false, {}}};
    expectKind([&] { WorkspaceMenuActions::deleteWorkspace("a", "a", one); },
               Kind::cannotDeleteLastWorkspace);
    EXPECT_EQ(one.size(), 1u);
    std::vector<WorkspaceSummary> none;
    expectKind([&] { WorkspaceMenuActions::deleteWorkspace("a", "", none); },
               Kind::cannotDeleteLastWorkspace);
    auto ws = sample();
    expectKind([&] { WorkspaceMenuActions::deleteWorkspace("zz", "a", ws); }, Kind::workspaceNotFound);
    EXPECT_EQ(ws, sample());
}

TEST(WorkspaceMenuActions, RenameTagReplacesAndDropsRepeatsIgnoringCase) {
    std::vector<WorkspaceSummary> ws{
        {"a", "A", false, {"old", "New", "x", "old"}},
        {"b", "B", false, {"Old", "x", "X"}}, // exact match only: untouched, repeats kept
        {"c", "C", false, {"y", "old"}},
    };
    WorkspaceMenuActions::renameTag("old", "  new\n", ws);
    EXPECT_EQ(ws[0].tags, (QStringList{"new", "x"}));
    EXPECT_EQ(ws[1].tags, (QStringList{"Old", "x", "X"}));
    EXPECT_EQ(ws[2].tags, (QStringList{"y", "new"}));

    const auto before = ws;
    try {
        WorkspaceMenuActions::renameTag("x", " \u3000", ws);
        ADD_FAILURE() << "blank tag accepted";
    } catch (const WorkspaceActionError& e) {
        EXPECT_EQ(e.kind(), Kind::emptyTag);
    }
    EXPECT_EQ(ws, before);
}

TEST(LazyWorkspaceGate, HandsOutPendingRootsWhenThePanelIsFirstShown) {
    LazyWorkspaceGate gate;
    EXPECT_FALSE(gate.registerRoot("r1"));
    EXPECT_FALSE(gate.registerRoot("r2"));
    EXPECT_FALSE(gate.registerRoot("r1"));
    EXPECT_TRUE(gate.setPanelVisible(false).isEmpty());
    EXPECT_EQ(gate.setPanelVisible(true), (QStringList{"r1", "r2"}));
    EXPECT_TRUE(gate.isPanelVisible());
    EXPECT_TRUE(gate.setPanelVisible(true).isEmpty()); // no change of visibility
    EXPECT_TRUE(gate.registerRoot("r3"));              // visible: scan at once
    gate.markMaterialized("r1");
    gate.markMaterialized("r3");
    gate.setPanelVisible(false);
    // r2's scan never landed: it is handed out again
    EXPECT_EQ(gate.setPanelVisible(true), QStringList{"r2"});
    gate.forget("r2");
    gate.setPanelVisible(false);
    EXPECT_TRUE(gate.setPanelVisible(true).isEmpty());
    EXPECT_TRUE(gate.isMaterialized("r1"));
    gate.markMaterialized("unknown");
    EXPECT_FALSE(gate.isMaterialized("unknown"));
}

TEST(WorkspaceIndex, RecordsRootsAndLoadStates) {
    WorkspaceIndex index;
    index.recordRoot("ws-real:1", "proj", "/p/proj");
    index.markMissing("ws-real:2", "gone", "/p/gone", "not_found");
    ASSERT_EQ(index.roots().size(), 2u);
    EXPECT_EQ(index.root("ws-real:2"),
              (WorkspaceIndexEntry{"ws-real:2", "gone", "/p/gone", true, "not_found"}));
    EXPECT_FALSE(index.root("ws-real:9").has_value());
    index.recordRoot("ws-real:2", "gone", "/p/gone"); // it came back
    EXPECT_FALSE(index.root("ws-real:2")->isMissing);

    EXPECT_EQ(index.loadState("dir:/p/proj/src"), WorkspaceLoadState::none);
    index.markLoading("dir:/p/proj/src");
    EXPECT_TRUE(index.isLoading("dir:/p/proj/src"));
    index.markLoaded("dir:/p/proj/src");
    EXPECT_TRUE(index.isLoaded("dir:/p/proj/src"));
    index.resetLoad("dir:/p/proj/src");
    EXPECT_EQ(index.loadState("dir:/p/proj/src"), WorkspaceLoadState::none);

    index.markLoaded("ws-real:1");
    index.removeRoot("ws-real:1");
    EXPECT_EQ(index.roots().size(), 1u);
    EXPECT_EQ(index.loadState("ws-real:1"), WorkspaceLoadState::none);
}
