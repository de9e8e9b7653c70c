// Selection of the current bot and of files, and the sidebar's small
// toggles.
#include "AppSession.h"

#include <QDir>

#include "Foundation/AtomicFile.h"
#include "SessionVariants.h"
#include "Workspace/WorkspaceDiskScanner.h"

namespace mirel::app {

void AppSession::selectBot(const QString& botID) {
    if (!bots_.find(botID)) {
        return;
    }
    keepOpenTranscript();
    setCurrentBotID(botID);
    if (!pinnedBotIDs_.contains(botID)) {
        setPinnedBotIDs(pinnedBotIDs_ + QStringList{botID});
    }
    // Being looked at counts as activity: it moves the bot up in the
    // sidebar's time grouping.
    std::vector<DemoBot> next = bots_.rows();
    for (DemoBot& bot : next) {
        if (bot.id == botID) {
            bot.lastActiveAt = QDateTime::currentDateTimeUtc();
            break;
        }
    }
    setBots(std::move(next));
    showTranscript(transcriptKey(botID));
    setShowsAllBots(false);
    // The bindings of bots to engine sessions are refreshed here once the
    // engine connection is part of the session.
}

std::optional<FileNode> AppSession::resolveFileNode(const QString& nodeID) const {
    return WorkspaceDiskScanner::resolveFileNode(nodeID, workspaces_.rows(), workspaceURLs_);
}

QVariantMap AppSession::resolveFileNodeMap(const QString& nodeID) const {
    const std::optional<FileNode> node = resolveFileNode(nodeID);
    return node ? toVariantMap(*node) : QVariantMap();
}

void AppSession::openFile(const QString& fileID, bool inInspector) {
    const std::optional<FileNode> node = resolveFileNode(fileID);
    if (!node || node->isFolder) {
        return;
    }
    setSelectedFileID(fileID);
    if (!openFileIDs_.contains(fileID)) {
        setOpenFileIDs(openFileIDs_ + QStringList{fileID});
    }
    if (inInspector) {
        const std::vector<InspectorItem>& tabs = inspectorTabs_.rows();
        const auto showing = std::find_if(tabs.begin(), tabs.end(),
                                          [&](const InspectorItem& tab) { return tab.fileID == fileID; });
        if (showing != tabs.end()) {
            setActiveInspectorID(showing->id);
        } else {
            activateOrAppendTab(InspectorItem{QStringLiteral("insp.") + fileID, InspectorKind::preview,
                                              node->name, fileID, std::nullopt});
        }
    }
    saveUIState();
}

void AppSession::closeFile(const QString& fileID) {
    QStringList open = openFileIDs_;
    const qsizetype position = open.indexOf(fileID);
    if (position >= 0) {
        open.removeAt(position);
    }
    std::vector<InspectorItem> tabs = inspectorTabs_.rows();
    bool activeClosed = false;
    std::erase_if(tabs, [&](const InspectorItem& tab) {
        if (tab.fileID != fileID) {
            return false;
        }
        activeClosed = activeClosed || tab.id == activeInspectorID_;
        return true;
    });
    setOpenFileIDs(open);
    setInspectorTabs(tabs);
    if (selectedFileID_ == fileID) {
        if (open.isEmpty()) {
            setSelectedFileID(std::nullopt);
        } else if (position < 0) {
            setSelectedFileID(open.last());
        } else {
            setSelectedFileID(open.at(std::min(position, open.size() - 1)));
        }
    }
    if (activeClosed) {
        setActiveInspectorID(tabs.empty() ? QString() : tabs.back().id);
    }
    saveUIState();
}

void AppSession::toggleWorkspaceSectionCollapsed(const QString& title) {
    if (!collapsedWorkspaceSections_.erase(title)) {
        collapsedWorkspaceSections_.insert(title);
    }
    Q_EMIT collapsedWorkspaceSectionsChanged();
}

QString AppSession::relativeTimeLabel(const QDateTime& date, const QDateTime& now) {
    const qint64 seconds = date.secsTo(now);
    if (seconds < 60) {
        return QStringLiteral("刚刚");
    }
    if (seconds <= 3599) {
        return QString::number(seconds / 60) + QLatin1Char('m');
    }
    if (seconds >= 86400) {
        return QString::number(seconds / 86400) + QLatin1Char('d');
    }
    return QString::number(seconds / 3600) + QLatin1Char('h');
}

QString AppSession::defaultWorkspaceURL() {
    const QString path = QDir::homePath() + QStringLiteral("/.mirel/default-workspace");
    try {
        ensureDirectory(path);
    } catch (const std::exception&) {
        // The caller gets the path all the same; whoever uses it reports.
    }
    return path;
}

} // namespace mirel::app
