#include "Session/SessionTabs.h"

#include <algorithm>

#include "L10n.h"
#include "Session/AppSession.h"
#include "Values/RightInspectorTool.h"

namespace mirel::app {

SessionTabs::SessionTabs(AppSession& session, ComponentLogger log)
    : session_(session), log_(std::move(log)) {}

void SessionTabs::openFile(const QString& fileID, bool inInspector) {
    const std::optional<FileNode> node = session_.workspaces()->resolveFileNode(fileID);
    if (!node || node->isFolder) {
        return;
    }
    session_.files()->setSelectedFileID(fileID);
    if (!session_.files()->openFileIDs().contains(fileID)) {
        session_.files()->setOpenFileIDs(session_.files()->openFileIDs() + QStringList{fileID});
    }
    if (inInspector) {
        const std::vector<InspectorItem>& tabs = session_.inspector()->inspectorTabs();
        const auto showing = std::find_if(tabs.begin(), tabs.end(),
                                          [&](const InspectorItem& tab) { return tab.fileID == fileID; });
        if (showing != tabs.end()) {
            session_.inspector()->setActiveInspectorID(showing->id);
        } else {
            session_.inspector()->activateOrAppendTab(InspectorItem{
                QStringLiteral("insp.") + fileID, InspectorKind::preview, node->name, fileID, std::nullopt});
        }
    }
    session_.saveUIState();
}

void SessionTabs::closeFile(const QString& fileID) {
    QStringList open = session_.files()->openFileIDs();
    const qsizetype position = open.indexOf(fileID);
    if (position >= 0) {
        open.removeAt(position);
    }
    std::vector<InspectorItem> tabs = session_.inspector()->inspectorTabs();
    bool activeClosed = false;
    std::erase_if(tabs, [&](const InspectorItem& tab) {
        if (tab.fileID != fileID) {
            return false;
        }
        activeClosed = activeClosed || tab.id == session_.inspector()->activeInspectorID();
        return true;
    });
    session_.files()->setOpenFileIDs(open);
    session_.inspector()->setInspectorTabs(tabs);
    if (session_.files()->selectedFileID() == fileID) {
        if (open.isEmpty()) {
            session_.files()->setSelectedFileID(std::nullopt);
        } else if (position < 0) {
            session_.files()->setSelectedFileID(open.last());
        } else {
            session_.files()->setSelectedFileID(open.at(std::min(position, open.size() - 1)));
        }
    }
    if (activeClosed) {
        session_.inspector()->setActiveInspectorID(tabs.empty() ? QString() : tabs.back().id);
    }
    session_.saveUIState();
}

void SessionTabs::openInspector(InspectorKind kind) {
    session_.inspector()->setShowsLauncher(false);
    if (kind == InspectorKind::terminal) {
        // A terminal tab shows the active shell session: opening one makes
        // sure a session is active.
        session_.terminal()->revealTerminal(true);
        return;
    }
    session_.inspector()->activateOrAppendTab(kind);
    session_.saveUIState();
}

void SessionTabs::closeInspectorTab(const QString& tabID) {
    const std::optional<InspectorItem> closed = session_.inspector()->removeTab(tabID);
    if (!closed) {
        return;
    }
    const std::vector<InspectorItem>& tabs = session_.inspector()->inspectorTabs();
    if (tabs.empty()) {
        session_.inspector()->setActiveInspectorID(QString());
    } else if (session_.inspector()->activeInspectorID() == tabID) {
        session_.inspector()->setActiveInspectorID(tabs.back().id);
    }
    if (closed->fileID) {
        QStringList open = session_.files()->openFileIDs();
        open.removeAll(*closed->fileID);
        session_.files()->setOpenFileIDs(open);
        if (session_.files()->selectedFileID() == closed->fileID) {
            session_.files()->setSelectedFileID(open.isEmpty() ? std::nullopt
                                                               : std::optional<QString>(open.last()));
        }
    }
    log_.info(QStringLiteral("tab_closed"), {{QStringLiteral("remaining"), QString::number(tabs.size())}});
    session_.saveUIState();
}

void SessionTabs::showTerminalInspectorTab() {
    const std::vector<InspectorItem>& tabs = session_.inspector()->inspectorTabs();
    const auto tab = std::find_if(tabs.begin(), tabs.end(),
                                  [](const InspectorItem& t) { return t.kind == InspectorKind::terminal; });
    if (tab != tabs.end()) {
        session_.inspector()->setActiveInspectorID(tab->id);
    } else {
        session_.inspector()->activateOrAppendTab(
            InspectorItem{QStringLiteral("insp.terminal"), InspectorKind::terminal,
                          design::L10n::Terminal::zsh(), std::nullopt, std::nullopt});
    }
    session_.saveUIState();
}

std::optional<QString> SessionTabs::shownTerminalInspectorTab() {
    const std::vector<InspectorItem>& tabs = session_.inspector()->inspectorTabs();
    const auto tab = std::find_if(tabs.begin(), tabs.end(),
                                  [](const InspectorItem& t) { return t.kind == InspectorKind::terminal; });
    if (tab == tabs.end() || tab->id != session_.inspector()->activeInspectorID()) {
        return std::nullopt;
    }
    return tab->id;
}

void SessionTabs::closeInspector(const QString& tabID) {
    const std::optional<InspectorItem> closed = session_.inspector()->removeTab(tabID);
    if (!closed) {
        return;
    }
    if (session_.inspector()->activeInspectorID() == tabID) {
        const std::vector<InspectorItem>& tabs = session_.inspector()->inspectorTabs();
        session_.inspector()->setActiveInspectorID(tabs.empty() ? InspectorArea::filesInspectorID
                                                                : tabs.back().id);
    }
    if (closed->kind == InspectorKind::terminal) {
        session_.terminal()->bumpTerminalEpoch();
    }
    session_.saveUIState();
}

void SessionTabs::openInspectorTool(const QString& tool) {
    if (const auto parsed = fromRawValue<RightInspectorTool>(tool)) {
        openInspector(RightInspectorTools::inspectorKind(*parsed));
    }
}

void SessionTabs::openBotProfile(const QString& botID, QObject* layout) {
    if (auto* pane = qobject_cast<InspectorPaneLayout*>(layout)) {
        openBotProfile(botID, *pane);
    }
}

void SessionTabs::openUserProfile(QObject* layout) {
    if (auto* pane = qobject_cast<InspectorPaneLayout*>(layout)) {
        openUserProfile(*pane);
    }
}

namespace {

QString botProfileTitle(const DemoBot* bot) {
    return (bot ? bot->name : QStringLiteral("Bot")) + QStringLiteral(" 简介");
}

} // namespace

void SessionTabs::openBotProfile(const QString& botID, InspectorPaneLayout& layout) {
    const DemoBot* bot = session_.roster()->botsModel()->find(botID);
    openProfileInspectorItem(InspectorItem{QStringLiteral("insp.botProfile.") + botID,
                                           InspectorKind::botProfile, botProfileTitle(bot), std::nullopt,
                                           botID},
                             layout);
}

void SessionTabs::retitleBotProfiles() {
    auto* bots = session_.roster()->botsModel();
    // A bot no longer listed keeps the title it had: its tab shows what the
    // user opened until it is closed.
    auto current = [&](const InspectorItem& item) -> std::optional<QString> {
        if (item.kind != InspectorKind::botProfile || !item.targetID) {
            return std::nullopt;
        }
        const DemoBot* bot = bots->find(*item.targetID);
        if (!bot) {
            return std::nullopt;
        }
        const QString title = botProfileTitle(bot);
        return title == item.title ? std::nullopt : std::optional<QString>(title);
    };
    std::vector<InspectorItem> tabs = session_.inspector()->inspectorTabs();
    bool changed = false;
    for (InspectorItem& tab : tabs) {
        if (const auto title = current(tab)) {
            tab.title = *title;
            changed = true;
        }
    }
    if (changed) {
        session_.inspector()->setInspectorTabs(std::move(tabs));
    }
    if (const auto& target = session_.profiles()->ideProfileTarget()) {
        if (const auto title = current(*target)) {
            InspectorItem item = *target;
            item.title = *title;
            session_.profiles()->setIdeProfileTarget(item);
        }
    }
}

void SessionTabs::openUserProfile(InspectorPaneLayout& layout) {
    openProfileInspectorItem(InspectorItem{QStringLiteral("insp.userProfile"), InspectorKind::userProfile,
                                           session_.profiles()->userDisplayName() + QStringLiteral(" 的资料"),
                                           std::nullopt, std::nullopt},
                             layout);
}

void SessionTabs::openProfileInspectorItem(const InspectorItem& item, InspectorPaneLayout& layout) {
    if (layout.layoutMode() == LayoutMode::ide) {
        session_.profiles()->setIdeProfileTarget(item);
        return;
    }
    session_.inspector()->setShowsLauncher(false);
    if (layout.rightCollapsed()) {
        layout.setRightCollapsed(false);
        layout.persist();
    }
    std::vector<InspectorItem> tabs = session_.inspector()->inspectorTabs();
    const auto same =
        std::find_if(tabs.begin(), tabs.end(), [&](const InspectorItem& tab) { return tab.id == item.id; });
    if (same != tabs.end()) {
        // In place, so that a renamed bot's tab keeps its position.
        *same = item;
    } else {
        tabs.push_back(item);
    }
    session_.inspector()->setInspectorTabs(std::move(tabs));
    session_.inspector()->setActiveInspectorID(item.id);
    session_.saveUIState();
}

} // namespace mirel::app
