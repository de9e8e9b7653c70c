#include "AppSession.h"

#include <QDir>

namespace mirel::app {

AppSession::AppSession(std::shared_ptr<LogSink> logger, QObject* parent)
    : QObject(parent), logger_(std::move(logger)), sessionLog_(logger_, QStringLiteral("ui.session")),
      tabsLog_(logger_, QStringLiteral("ui.tabs")),
      persistenceEnabled_(qEnvironmentVariable("MIREL_DISABLE_STATE_PERSISTENCE") != QStringLiteral("1")),
      userStateStore_(std::make_shared<const UserStatePersistenceStore>(
          QDir::homePath() + QStringLiteral("/.mirel"), maxMessagesPerSession, logger_)),
      terminal_(*this), workspaces_(*this), conversation_(*this), roster_(*this), profiles_(*this),
      inspector_(*this), engine_(*this) {
    readPool_.setMaxThreadCount(2);
    readPool_.setObjectName(QStringLiteral("mirel.session-reads"));
    if (persistenceEnabled_) {
        restoreSavedState();
    }
    conversation_.showTranscript(conversation_.transcriptKey(roster_.currentBotID()));
}

AppSession::~AppSession() {
    readPool_.waitForDone();
    writes_.waitForIdle();
}

void AppSession::flushPendingWrites() {
    writes_.waitForIdle();
}

void AppSession::selectBot(const QString& botID) {
    if (!roster_.botsModel()->find(botID)) {
        return;
    }
    conversation_.keepOpenTranscript();
    roster_.makeCurrent(botID);
    conversation_.showTranscript(conversation_.transcriptKey(botID));
    roster_.setShowsAllBots(false);
}

void AppSession::openFile(const QString& fileID, bool inInspector) {
    const std::optional<FileNode> node = workspaces_.resolveFileNode(fileID);
    if (!node || node->isFolder) {
        return;
    }
    workspaces_.setSelectedFileID(fileID);
    if (!workspaces_.openFileIDs().contains(fileID)) {
        workspaces_.setOpenFileIDs(workspaces_.openFileIDs() + QStringList{fileID});
    }
    if (inInspector) {
        const std::vector<InspectorItem>& tabs = inspector_.inspectorTabs();
        const auto showing = std::find_if(tabs.begin(), tabs.end(),
                                          [&](const InspectorItem& tab) { return tab.fileID == fileID; });
        if (showing != tabs.end()) {
            inspector_.setActiveInspectorID(showing->id);
        } else {
            inspector_.activateOrAppendTab(InspectorItem{QStringLiteral("insp.") + fileID, InspectorKind::preview,
                                                         node->name, fileID, std::nullopt});
        }
    }
    saveUIState();
}

void AppSession::closeFile(const QString& fileID) {
    QStringList open = workspaces_.openFileIDs();
    const qsizetype position = open.indexOf(fileID);
    if (position >= 0) {
        open.removeAt(position);
    }
    std::vector<InspectorItem> tabs = inspector_.inspectorTabs();
    bool activeClosed = false;
    std::erase_if(tabs, [&](const InspectorItem& tab) {
        if (tab.fileID != fileID) {
            return false;
        }
        activeClosed = activeClosed || tab.id == inspector_.activeInspectorID();
        return true;
    });
    workspaces_.setOpenFileIDs(open);
    inspector_.setInspectorTabs(tabs);
    if (workspaces_.selectedFileID() == fileID) {
        if (open.isEmpty()) {
            workspaces_.setSelectedFileID(std::nullopt);
        } else if (position < 0) {
            workspaces_.setSelectedFileID(open.last());
        } else {
            workspaces_.setSelectedFileID(open.at(std::min(position, open.size() - 1)));
        }
    }
    if (activeClosed) {
        inspector_.setActiveInspectorID(tabs.empty() ? QString() : tabs.back().id);
    }
    saveUIState();
}

void AppSession::openInspector(InspectorKind kind) {
    inspector_.setShowsLauncher(false);
    if (kind == InspectorKind::terminal) {
        // A terminal tab shows the active shell session; it opens through the
        // terminal panel's reveal.
        return;
    }
    inspector_.activateOrAppendTab(kind);
    saveUIState();
}

void AppSession::closeInspectorTab(const QString& tabID) {
    const std::optional<InspectorItem> closed = inspector_.removeTab(tabID);
    if (!closed) {
        return;
    }
    const std::vector<InspectorItem>& tabs = inspector_.inspectorTabs();
    if (tabs.empty()) {
        inspector_.setActiveInspectorID(QString());
    } else if (inspector_.activeInspectorID() == tabID) {
        inspector_.setActiveInspectorID(tabs.back().id);
    }
    if (closed->fileID) {
        QStringList open = workspaces_.openFileIDs();
        open.removeAll(*closed->fileID);
        workspaces_.setOpenFileIDs(open);
        if (workspaces_.selectedFileID() == closed->fileID) {
            workspaces_.setSelectedFileID(open.isEmpty() ? std::nullopt : std::optional<QString>(open.last()));
        }
    }
    tabsLog_.info(QStringLiteral("tab_closed"), {{QStringLiteral("remaining"), QString::number(tabs.size())}});
    saveUIState();
}

void AppSession::closeInspector(const QString& tabID) {
    const std::optional<InspectorItem> closed = inspector_.removeTab(tabID);
    if (!closed) {
        return;
    }
    if (inspector_.activeInspectorID() == tabID) {
        const std::vector<InspectorItem>& tabs = inspector_.inspectorTabs();
        inspector_.setActiveInspectorID(tabs.empty() ? InspectorArea::filesInspectorID : tabs.back().id);
    }
    if (closed->kind == InspectorKind::terminal) {
        terminal_.bumpTerminalEpoch();
    }
    saveUIState();
}

} // namespace mirel::app
