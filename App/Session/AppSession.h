#pragma once

#include <memory>
#include <optional>

#include <QFuture>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "Logging/ComponentLogger.h"
#include "Session/ComposerArea.h"
#include "Session/ConversationArea.h"
#include "Session/EngineArea.h"
#include "Session/FilesArea.h"
#include "Session/InspectorArea.h"
#include "Session/InspectorPaneLayout.h"
#include "Session/ProfilesArea.h"
#include "Session/RosterArea.h"
#include "Session/SessionEngineLink.h"
#include "Session/SessionServices.h"
#include "Session/SessionTabs.h"
#include "Session/SidebarArea.h"
#include "Session/TerminalArea.h"
#include "Session/WorkspaceArea.h"

namespace mirel::app {

// The application's one observable state object, the one object the views
// are given. It owns one object per area of the window, reached as constant
// properties (`session.conversation.messages`), and the operations that span
// areas (selecting a bot, saving the panel state; opening and closing files
// and inspector tabs are its SessionTabs, `session.tabs`). Lives on the main thread; every property notifies
// only when its value really changed, and the list properties are models
// whose own signals carry the changes. File work (transcripts, the panel
// state) runs on worker threads and is applied back on the main thread;
// nothing here blocks it but the one small read of the panel state while the
// session is built.
class AppSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application builds the one session.")

    Q_PROPERTY(mirel::app::EngineArea* engine READ engine CONSTANT)
    Q_PROPERTY(mirel::app::ConversationArea* conversation READ conversation CONSTANT)
    Q_PROPERTY(mirel::app::ComposerArea* composer READ composer CONSTANT)
    Q_PROPERTY(mirel::app::RosterArea* roster READ roster CONSTANT)
    Q_PROPERTY(mirel::app::SidebarArea* sidebar READ sidebar CONSTANT)
    Q_PROPERTY(mirel::app::WorkspaceArea* workspaces READ workspaces CONSTANT)
    Q_PROPERTY(mirel::app::FilesArea* files READ files CONSTANT)
    Q_PROPERTY(mirel::app::InspectorArea* inspector READ inspector CONSTANT)
    Q_PROPERTY(mirel::app::TerminalArea* terminal READ terminal CONSTANT)
    Q_PROPERTY(mirel::app::ProfilesArea* profiles READ profiles CONSTANT)
    Q_PROPERTY(mirel::app::SessionTabs* tabs READ tabs CONSTANT)

public:
    static constexpr int64_t maxMessagesPerSession = 500;

    // Builds the areas with their stores, the placeholder bot, and restores
    // the saved panel state and the current transcript unless
    // MIREL_DISABLE_STATE_PERSISTENCE is "1". `logger` may be null.
    explicit AppSession(std::shared_ptr<LogSink> logger, QObject* parent = nullptr);
    ~AppSession() override;

    EngineArea* engine() { return &engine_; }
    ConversationArea* conversation() { return &conversation_; }
    ComposerArea* composer() { return &composer_; }
    RosterArea* roster() { return &roster_; }
    SidebarArea* sidebar() { return &sidebar_; }
    WorkspaceArea* workspaces() { return &workspaces_; }
    FilesArea* files() { return &files_; }
    InspectorArea* inspector() { return &inspector_; }
    TerminalArea* terminal() { return &terminal_; }
    ProfilesArea* profiles() { return &profiles_; }
    // The operations on the open files and the inspector's tabs.
    SessionTabs* tabs() { return &tabs_; }

    // What the areas share and nobody observes (the log, the engine client,
    // the store with its reads and writes, the bindings, the defaults).
    SessionServices& services() { return services_; }
    // How the session follows the engine (a new engine, bindings read
    // again, announced sessions, bot statuses, a new bot's greeting).
    SessionEngineLink& engineLink() { return engineLink_; }

    // The folder the current bot's turns run in: its workspace root, or the
    // default workspace folder (~/.mirel/default-workspace) for a bot of the
    // default workspace or one whose workspace is not known here.
    QString currentWorkspaceRoot();

    // --- What one area asks of another, answered here ---
    // The composer's send and the conversation's retry meet here.
    bool isReplyStreaming() const { return conversation_.isStreaming(); }
    void sendUserMessage(const QString& text, const std::optional<std::vector<ChatImageAttachment>>& images);
    void clearShownConversation();
    // Puts `text` in the composer's draft and sends it.
    void sendFromComposer(const QString& text);
    // The folder new terminal shells start in: the current bot's workspace
    // root (by id or name) when it has a known folder, else the first root's
    // folder, else the default workspace.
    QString terminalWorkingDirectoryURL();
    // The folders of the workspace roots.
    QStringList workspaceRootFolders();
    // The workspace root whose name or id is `nameOrID`, with its folder when
    // one is known.
    struct WorkspaceRootRef {
        QString id;
        QString name;
        std::optional<QString> path;
    };
    std::optional<WorkspaceRootRef> workspaceRootNamed(const QString& nameOrID);
    // The active engine keeps a roster of its own across launches (the
    // stand-in); the plain engine lists none and refuses every change.
    bool engineKeepsRoster() const { return engine_.activeEngine() == EngineKind::qexBase; }

    // --- Operations across areas ---
    // Keeps the outgoing conversation, makes the bot current, pins it, marks
    // it active, shows its transcript (from memory, else read from its file)
    // and closes the all-bots popover. An id that names no bot does nothing.
    Q_INVOKABLE void selectBot(const QString& botID);
    // Drops a workspace root: its bots move to the default workspace, its
    // open folders close; logs "workspace.deleted".
    Q_INVOKABLE void removeWorkspace(const QString& rootID);
    // Stops the bot's running turn, drops its transcript from the
    // conversation and removes its file in the background (see
    // ConversationArea::dropBotTranscript).
    QFuture<void> deleteBotTranscript(const QString& botID);
    // Writes the panel state file in the background; does nothing when
    // state persistence is off. A failed write is dropped.
    Q_INVOKABLE void saveUIState();

    // The bot's messages as the profiles count them: the shown transcript
    // for the current bot, else its cached transcript, none when nothing is
    // cached (nothing is read from disk here).
    const std::vector<ChatMessage>& messagesOfBot(const QString& botID);

    // The main window's start of the default engine (see EngineArea).
    Q_INVOKABLE void bootstrapDefaultEngineIfNeeded() { engine_.bootstrapDefaultEngineIfNeeded(); }

private:
    void restoreSavedState();
    void wireRoster();
    void currentBotChanged();

    // Made before the areas and gone after them: their workers use it.
    SessionServices services_;
    SessionEngineLink engineLink_;

    TerminalArea terminal_;
    WorkspaceArea workspaces_;
    FilesArea files_;
    ComposerArea composer_;
    ConversationArea conversation_;
    RosterArea roster_;
    SidebarArea sidebar_;
    ProfilesArea profiles_;
    InspectorArea inspector_;
    EngineArea engine_;
    SessionTabs tabs_;
};

} // namespace mirel::app
