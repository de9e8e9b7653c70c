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
#include "Session/SidebarArea.h"
#include "Session/TerminalArea.h"
#include "Session/WorkspaceArea.h"

namespace mirel::app {

// The application's one observable state object, the one object the views
// are given. It owns one object per area of the window, reached as constant
// properties (`session.conversation.messages`), and the operations that span
// areas (selecting a bot, opening and closing files and inspector tabs,
// saving the panel state). Lives on the main thread; every property notifies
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
    // The inspector's terminal tab, when it is the active tab.
    std::optional<QString> shownTerminalInspectorTab();

    // --- Operations across areas ---
    // Keeps the outgoing conversation, makes the bot current, pins it, marks
    // it active, shows its transcript (from memory, else read from its file)
    // and closes the all-bots popover. An id that names no bot does nothing.
    Q_INVOKABLE void selectBot(const QString& botID);
    // Selects the file, adds it to the open files and, with `inInspector`,
    // shows it in its own preview tab; then saves the panel state. An id that
    // resolves to no node, or to a folder, changes nothing.
    Q_INVOKABLE void openFile(const QString& fileID, bool inInspector);
    // Closes the file's tab and every inspector tab showing it, moving the
    // selection and the active tab on; then saves the panel state.
    Q_INVOKABLE void closeFile(const QString& fileID);
    // Closes the launcher and activates the first tab of that kind showing
    // no file, else appends a new one; then saves the panel state. A
    // terminal tab opens with the terminal panel's reveal instead.
    Q_INVOKABLE void openInspector(mirel::app::InspectorKinds::InspectorKind kind);
    // The tab bar's close: the file a tab showed leaves the open files, the
    // last remaining tab becomes active when the active one closed (none
    // when no tab remains); logs "ui.tabs" "tab_closed".
    Q_INVOKABLE void closeInspectorTab(const QString& tabID);
    // The terminal's inspector tab: activates the first tab of kind terminal,
    // else appends "insp.terminal" titled "zsh" and activates it; then saves
    // the panel state.
    void showTerminalInspectorTab();
    // The terminal's close: like closeInspectorTab() for the tabs, but falls
    // back to "insp.files" and leaves the open files alone.
    Q_INVOKABLE void closeInspector(const QString& tabID);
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

    // The panel a launcher's tool names ("terminal", "files", "memory",
    // "board"), opened as openInspector() opens its kind; any other text
    // does nothing.
    Q_INVOKABLE void openInspectorTool(const QString& tool);
    // The bot's profile ("insp.botProfile.<id>", titled with its name and
    // " 简介", "Bot 简介" for an id of no bot) or the user's
    // ("insp.userProfile", the stored display name and " 的资料"). The IDE
    // layout shows it in its sheet (ideProfileTarget; nothing else changes);
    // the chat layout closes the launcher, expands a collapsed right pane
    // (and keeps the layout), replaces the tab of that id in place or
    // appends it, activates it and saves the panel state. From QML `layout`
    // is the layout controller; any other object does nothing.
    Q_INVOKABLE void openBotProfile(const QString& botID, QObject* layout);
    Q_INVOKABLE void openUserProfile(QObject* layout);
    void openBotProfile(const QString& botID, InspectorPaneLayout& layout);
    void openUserProfile(InspectorPaneLayout& layout);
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
    void openProfileInspectorItem(const InspectorItem& item, InspectorPaneLayout& layout);

    // Made before the areas and gone after them: their workers use it.
    SessionServices services_;
    ComponentLogger tabsLog_;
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
};

} // namespace mirel::app
