// Restoring and saving the panel state file: open files, selection,
// expanded folders, inspector tabs, preview mode, acknowledged replies, the
// pinned bots and the current bot.
#include "Session/AppSession.h"

namespace mirel::app {

namespace {

const QString kBotProfileTabPrefix = QStringLiteral("insp.botProfile.");

// A saved tab as the inspector shows it; none for a kind this build does not
// know. The file keeps no target, so a bot profile tab's bot is read back
// from its id.
std::optional<InspectorItem> restoredTab(const PersistedInspectorTab& saved) {
    const std::optional<InspectorKind> kind = fromRawValue<InspectorKind>(saved.kind);
    if (!kind || saved.id.isEmpty()) {
        return std::nullopt;
    }
    std::optional<QString> target;
    if (*kind == InspectorKind::botProfile && saved.id.startsWith(kBotProfileTabPrefix) &&
        saved.id.size() > kBotProfileTabPrefix.size()) {
        target = saved.id.mid(kBotProfileTabPrefix.size());
    }
    return InspectorItem{saved.id, *kind, saved.title, saved.fileID, target};
}

} // namespace

void AppSession::restoreSavedState() {
    // Read while the session is built, before any window shows it, so the
    // first frame already has the user's tabs; the file is small and capped.
    const std::optional<PersistedUIState> saved = services_.userStateStore()->loadUIState();
    if (!saved) {
        return;
    }
    QStringList open;
    for (const QString& id : saved->openFileIDs) {
        if (!id.isEmpty() && !open.contains(id)) {
            open.append(id);
        }
    }
    files_.setOpenFileIDs(open);
    workspaces_.setExpandedIDs(std::set<QString>(saved->expandedIDs.begin(), saved->expandedIDs.end()));
    std::vector<InspectorItem> tabs;
    for (const PersistedInspectorTab& savedTab : saved->inspectorTabs) {
        const std::optional<InspectorItem> tab = restoredTab(savedTab);
        const bool duplicate =
            tab && std::any_of(tabs.begin(), tabs.end(), [&](const InspectorItem& t) { return t.id == tab->id; });
        if (tab && !duplicate) {
            tabs.push_back(*tab);
        }
    }
    inspector_.setInspectorTabs(std::move(tabs));
    inspector_.setActiveInspectorID(saved->activeInspectorID);
    files_.setPreviewMode(fromRawValue<PreviewMode>(saved->previewMode).value_or(PreviewMode::rendered));
    roster_.setAcknowledgedMessageIDs(saved->acknowledgedMessageIDByBot);
    files_.setSelectedFileID(saved->selectedFileID);
    QStringList pinned;
    for (const QString& id : saved->pinnedBotIDs) {
        if (!id.isEmpty() && !pinned.contains(id)) {
            pinned.append(id);
        }
    }
    roster_.setPinnedBotIDs(pinned);
    // The bot shown before: its conversation shows at once, and the first
    // roster read keeps it when it lists it.
    if (saved->currentBotID && !saved->currentBotID->isEmpty()) {
        roster_.setCurrentBotID(*saved->currentBotID);
    }
}

void AppSession::saveUIState() {
    if (!services_.isStatePersistenceEnabled()) {
        return;
    }
    PersistedUIState state;
    const QStringList open = files_.openFileIDs();
    state.openFileIDs.assign(open.begin(), open.end());
    state.selectedFileID = files_.selectedFileID();
    state.expandedIDs.assign(workspaces_.expandedIDs().begin(), workspaces_.expandedIDs().end());
    for (const InspectorItem& tab : inspector_.inspectorTabs()) {
        state.inspectorTabs.push_back({tab.id, rawValue(tab.kind), tab.title, tab.fileID});
    }
    state.activeInspectorID = inspector_.activeInspectorID();
    state.previewMode = rawValue(files_.previewMode());
    state.acknowledgedMessageIDByBot = roster_.acknowledgedMessageIDs();
    const QStringList pinned = roster_.pinnedBotIDs();
    state.pinnedBotIDs.assign(pinned.begin(), pinned.end());
    if (!roster_.currentBotID().isEmpty()) {
        state.currentBotID = roster_.currentBotID();
    }
    services_.writes().submit(QStringLiteral("ui-state"),
                              [store = services_.userStateStore(), state = std::move(state)] {
                                  try {
                                      store->saveUIState(state);
                                  } catch (const std::exception&) {
                                      // A lost panel state is not worth the user's attention; the next
                                      // change writes it again.
                                  }
                              });
}

} // namespace mirel::app
