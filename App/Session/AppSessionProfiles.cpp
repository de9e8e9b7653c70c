// The session's operations that open profiles and launcher tools in the
// inspector, and the per-bot message lookup the profile figures share with
// the bot statuses.
#include "Session/AppSession.h"
#include "Values/RightInspectorTool.h"

namespace mirel::app {

void AppSession::openInspectorTool(const QString& tool) {
    if (const auto parsed = fromRawValue<RightInspectorTool>(tool)) {
        openInspector(RightInspectorTools::inspectorKind(*parsed));
    }
}

void AppSession::openBotProfile(const QString& botID, QObject* layout) {
    if (auto* pane = qobject_cast<InspectorPaneLayout*>(layout)) {
        openBotProfile(botID, *pane);
    }
}

void AppSession::openUserProfile(QObject* layout) {
    if (auto* pane = qobject_cast<InspectorPaneLayout*>(layout)) {
        openUserProfile(*pane);
    }
}

void AppSession::openBotProfile(const QString& botID, InspectorPaneLayout& layout) {
    const DemoBot* bot = roster_.botsModel()->find(botID);
    const QString name = bot ? bot->name : QStringLiteral("Bot");
    openProfileInspectorItem(InspectorItem{QStringLiteral("insp.botProfile.") + botID,
                                           InspectorKind::botProfile, name + QStringLiteral(" 简介"),
                                           std::nullopt, botID},
                             layout);
}

void AppSession::openUserProfile(InspectorPaneLayout& layout) {
    openProfileInspectorItem(InspectorItem{QStringLiteral("insp.userProfile"), InspectorKind::userProfile,
                                           profiles_.userDisplayName() + QStringLiteral(" 的资料"),
                                           std::nullopt, std::nullopt},
                             layout);
}

void AppSession::openProfileInspectorItem(const InspectorItem& item, InspectorPaneLayout& layout) {
    if (layout.layoutMode() == LayoutMode::ide) {
        profiles_.setIdeProfileTarget(item);
        return;
    }
    inspector_.setShowsLauncher(false);
    if (layout.rightCollapsed()) {
        layout.setRightCollapsed(false);
        layout.persist();
    }
    std::vector<InspectorItem> tabs = inspector_.inspectorTabs();
    const auto same =
        std::find_if(tabs.begin(), tabs.end(), [&](const InspectorItem& tab) { return tab.id == item.id; });
    if (same != tabs.end()) {
        // In place, so that a renamed bot's tab keeps its position.
        *same = item;
    } else {
        tabs.push_back(item);
    }
    inspector_.setInspectorTabs(std::move(tabs));
    inspector_.setActiveInspectorID(item.id);
    saveUIState();
}

const std::vector<ChatMessage>& AppSession::messagesOfBot(const QString& botID) {
    static const std::vector<ChatMessage> none;
    if (botID == roster_.currentBotID()) {
        return conversation_.messages();
    }
    // The key without the fallback warning: nothing is read or saved here.
    const QString session = services_.bindings().sessionIdForTurn(botID);
    const auto& transcripts = conversation_.transcripts();
    const auto cached = transcripts.find(session.isEmpty() ? botID : session);
    return cached == transcripts.end() ? none : cached->second;
}

} // namespace mirel::app
