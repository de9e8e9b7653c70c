#include "Session/AppSession.h"

#include <algorithm>

#include "L10n.h"

namespace mirel::app {

AppSession::AppSession(std::shared_ptr<LogSink> logger, QObject* parent)
    : QObject(parent), services_(std::move(logger), maxMessagesPerSession), engineLink_(*this),
      terminal_(*this), workspaces_(*this),
      files_(*this, [this](const QString& id) { return workspaces_.resolveFileNode(id); }), composer_(*this),
      conversation_(*this), roster_(*this), sidebar_(*this), profiles_(*this), inspector_(*this),
      engine_(*this), tabs_(*this, ComponentLogger(services_.logger(), QStringLiteral("ui.tabs"))) {
    composer_.restoreSelectedModel();
    // The composer's draft is kept per bot, whatever makes another bot current.
    composer_.switchDraftTo(roster_.currentBotID());
    connect(&roster_, &RosterArea::currentBotIDChanged, this,
            [this] { composer_.switchDraftTo(roster_.currentBotID()); });
    if (services_.isStatePersistenceEnabled()) {
        restoreSavedState();
        // Which bots are pinned and shown is part of the panel state.
        connect(&roster_, &RosterArea::pinnedBotIDsChanged, this, &AppSession::saveUIState);
        connect(&roster_, &RosterArea::currentBotIDChanged, this, &AppSession::saveUIState);
    }
    connect(&roster_, &RosterArea::currentBotChanged, this, &AppSession::currentBotChanged);
    currentBotChanged();
    wireRoster();
    connect(&workspaces_, &WorkspaceArea::treesChanged, &files_, &FilesArea::refreshSelectedFile);
    conversation_.showBot(roster_.currentBotID());
}

AppSession::~AppSession() {
    services_.drain();
}

QString AppSession::currentWorkspaceRoot() {
    const std::optional<DemoBot>& bot = roster_.currentBot();
    if (bot && !bot->workspace.isEmpty()) {
        for (const FileNode& root : workspaces_.workspaces()) {
            if (root.id != bot->workspace && root.name != bot->workspace) {
                continue;
            }
            const auto url = workspaces_.workspaceURLs().find(root.id);
            if (url != workspaces_.workspaceURLs().end()) {
                return url->second;
            }
        }
    }
    return WorkspaceArea::defaultWorkspaceURL();
}

QString AppSession::terminalWorkingDirectoryURL() {
    const std::vector<FileNode>& roots = workspaces_.workspaces();
    const std::map<QString, QString>& urls = workspaces_.workspaceURLs();
    const std::optional<DemoBot>& bot = roster_.currentBot();
    if (bot && !bot->workspace.isEmpty()) {
        for (const FileNode& root : roots) {
            if (root.id == bot->workspace || root.name == bot->workspace) {
                if (const auto url = urls.find(root.id); url != urls.end()) {
                    return url->second;
                }
                break;
            }
        }
    }
    if (!roots.empty()) {
        if (const auto url = urls.find(roots.front().id); url != urls.end()) {
            return url->second;
        }
    }
    return WorkspaceArea::defaultWorkspaceURL();
}

QStringList AppSession::workspaceRootFolders() {
    QStringList folders;
    for (const auto& [id, path] : workspaces_.workspaceURLs()) {
        folders << path;
    }
    return folders;
}

std::optional<AppSession::WorkspaceRootRef> AppSession::workspaceRootNamed(const QString& nameOrID) {
    for (const FileNode& root : workspaces_.workspaces()) {
        if (root.name == nameOrID || root.id == nameOrID) {
            const auto url = workspaces_.workspaceURLs().find(root.id);
            return WorkspaceRootRef{root.id, root.name,
                                    url == workspaces_.workspaceURLs().end()
                                        ? std::nullopt
                                        : std::optional<QString>(url->second)};
        }
    }
    return std::nullopt;
}

void AppSession::sendUserMessage(const QString& text,
                                 const std::optional<std::vector<ChatImageAttachment>>& images) {
    conversation_.sendUserMessage(text, images);
}

void AppSession::clearShownConversation() {
    conversation_.clearShownTranscript();
}

void AppSession::sendFromComposer(const QString& text) {
    composer_.setDraft(text);
    composer_.sendDraft();
}

void AppSession::currentBotChanged() {
    // Turns run, and tool grants are kept, in the current bot's own folder.
    conversation_.turns().setWorkspaceRoot(currentWorkspaceRoot());
}

void AppSession::wireRoster() {
    // A renamed bot's profile tab takes the new name.
    connect(roster_.botsModel(), &RowListModel::rowsReplaced, &tabs_, &SessionTabs::retitleBotProfiles);
    // A stored bot's engine session, then the bindings as the engine lists
    // them, then (while it is still shown and empty) its greeting.
    connect(&roster_, &RosterArea::botSessionBound, this,
            [this](const QString& botID, const QString& sessionID) {
                const BotSessionMap before = services_.bindings().snapshot();
                services_.bindings().bind(botID, sessionID);
                conversation_.carryOverFirstBindings(before);
            });
    connect(&roster_, &RosterArea::newBotStored, this, [this](const QString& botID) {
        // Greeted once its session is known, so that the greeting goes into
        // the conversation the bot is bound to and shown there, not into a
        // transcript kept under the bot's own id.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(&engine_, &EngineArea::botSessionBindingsRefreshed, this, [this, botID, once] {
            disconnect(*once);
            engineLink_.greetNewBot(botID);
        });
        engine_.refreshBotSessionBindings();
    });
    // The bindings follow every roster read; the sidebar's bots may have
    // changed the current bot.
    connect(&roster_, &RosterArea::rosterRefreshed, this, [this] {
        // A current bot the roster chose (its first bot, when the one shown
        // is not listed) shows its own conversation.
        if (conversation_.shownBotID() != roster_.currentBotID()) {
            conversation_.keepOpenTranscript();
            conversation_.showBot(roster_.currentBotID());
        }
        // The read listed the bots' sessions too: no second read for them.
        engine_.applyBotSessionRows(roster_.listedSessions());
        engineLink_.syncBotStatuses();
    });
    connect(&roster_, &RosterArea::rosterSessionsListed, this,
            [this] { engine_.applyBotSessionRows(roster_.listedSessions()); });
    // The roster's folders become workspace roots (not stored again); a
    // folder the user adds is recorded in the roster.
    connect(&roster_, &RosterArea::rosterWorkspacesListed, this, [this](const QStringList& paths) {
        for (const QString& path : paths) {
            workspaces_.ingestWorkspace(path, false);
        }
    });
    connect(&workspaces_, &WorkspaceArea::workspacePersistRequested, this,
            [this](const QString& id, const QString& name, const QString& path) {
                services_.rosterSync().persistWorkspace(id, name, path);
            });
    // The roster's tags are the sidebar's; a tag renamed or dropped there is
    // renamed or dropped on the bots.
    connect(&roster_, &RosterArea::rosterTagsListed, &sidebar_, &SidebarArea::setCustomTags);
    connect(roster_.edits(), &RosterEdits::botTagged, &sidebar_, &SidebarArea::adoptTag);
    connect(&sidebar_, &SidebarArea::tagRenamedOnBots, roster_.edits(), &RosterEdits::retagBots);
    // The sidebar's lists read the roster's bots and the workspace roots
    // from their list models.
    sidebar_.listInputs()->setBots(roster_.botsModel());
    sidebar_.listInputs()->setWorkspaceRoots(workspaces_.workspacesModel());
}

void AppSession::selectBot(const QString& botID) {
    if (!roster_.botsModel()->find(botID)) {
        return;
    }
    conversation_.keepOpenTranscript();
    roster_.makeCurrent(botID);
    conversation_.showBot(botID);
    // A transcript shown from memory is seen at once: a finished reply that
    // waited to be seen is acknowledged now (one read from its file is
    // acknowledged when it arrives).
    engineLink_.syncBotStatuses();
    sidebar_.setShowsAllBots(false);
}

QFuture<void> AppSession::deleteBotTranscript(const QString& botID) {
    return conversation_.dropBotTranscript(botID);
}

void AppSession::removeWorkspace(const QString& rootID) {
    const auto url = workspaces_.workspaceURLs().find(rootID);
    const std::optional<QString> path =
        url == workspaces_.workspaceURLs().end() ? std::nullopt : std::optional<QString>(url->second);
    const std::optional<QString> name = workspaces_.dropWorkspace(rootID);
    if (!name) {
        return;
    }
    services_.rosterSync().deleteWorkspace(rootID, *name, path);
    sidebar_.unpinWorkspace(rootID);
    // A bot names its workspace by name, or (from older records) by root id.
    std::vector<DemoBot> bots = roster_.bots();
    bool moved = false;
    for (DemoBot& bot : bots) {
        if (!bot.workspace.isEmpty() && (bot.workspace == *name || bot.workspace == rootID)) {
            bot.workspace.clear();
            moved = true;
        }
    }
    if (moved) {
        roster_.setBots(std::move(bots));
    }
    services_.sessionLog().info(QStringLiteral("workspace.deleted"),
                                {{QStringLiteral("workspaceId"), rootID}});
}

} // namespace mirel::app
