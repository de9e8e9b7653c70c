#pragma once

// The rows a sidebar list built afresh shows: from the same inputs and with
// the same settings as a live list, for tests that hold the live list's
// updates to what a fresh build gives.
#include "Models/SidebarListModel.h"

namespace mirel::apptest {

inline auto rowsAfresh(app::SidebarListInputs* inputs, const app::SidebarListModel& live) {
    app::SidebarListModel built;
    built.setInputs(inputs);
    built.setGroupKind(live.groupKind());
    built.setSearchText(live.searchText());
    built.setTimeSortMode(live.timeSortMode());
    built.setDefaultWorkspaceTitle(live.defaultWorkspaceTitle());
    built.setLeavesOutEmptiedSections(live.leavesOutEmptiedSections());
    built.rebuild();
    return built.rows();
}

} // namespace mirel::apptest
