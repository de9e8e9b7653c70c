#pragma once

#include <functional>
#include <memory>

#include <QJSValue>
#include <QVariantList>

#include "Session/SessionArea.h"
#include "Terminal/TerminalPanelSource.h"
#include "Terminal/TerminalProcessHub.h"
#include "Terminal/TerminalSessionStore.h"

namespace mirel::app {

// The terminal: the shell sessions, their process hub and the drawer that
// shows them, and the operations that change them. The store of sessions is
// not observable: every operation ends by raising `terminalEpoch`, which the
// views read to redraw. Nothing here is saved: a launch starts with no
// sessions (a saved terminal inspector tab comes back with the panel state
// and opens a session when shown).
class TerminalArea : public mirel::app::SessionArea, public TerminalPanelSource {
    Q_OBJECT
    Q_INTERFACES(mirel::app::TerminalPanelSource)
    QML_ELEMENT
    QML_UNCREATABLE("Part of the session.")

    // Raised by one after every change of the terminal sessions or the drawer.
    Q_PROPERTY(int terminalEpoch READ terminalEpoch NOTIFY terminalEpochChanged)
    Q_PROPERTY(bool isTerminalDrawerVisible READ isTerminalDrawerVisible WRITE setTerminalDrawerVisible NOTIFY
                   isTerminalDrawerVisibleChanged)
    Q_PROPERTY(qreal terminalDrawerHeight READ terminalDrawerHeight WRITE setTerminalDrawerHeight NOTIFY
                   terminalDrawerHeightChanged)

public:
    static constexpr qreal initialTerminalDrawerHeight = 220;

    // Builds the process hub first, then an empty session store (no active
    // session, drawer collapsed).
    explicit TerminalArea(AppSession& session);

    int terminalEpoch() const { return terminalEpoch_; }
    void bumpTerminalEpoch();
    bool isTerminalDrawerVisible() const { return isTerminalDrawerVisible_; }
    void setTerminalDrawerVisible(bool visible);
    qreal terminalDrawerHeight() const { return terminalDrawerHeight_; }
    // A height that is not a finite number is ignored.
    void setTerminalDrawerHeight(qreal height);

    TerminalProcessHub& processHub() { return *processHub_; }
    TerminalSessionStore& terminals() { return *terminals_; }

    // The folder new shells start in: the current bot's workspace root (by
    // id or name) when it has a known folder, else the first root's folder,
    // else the default workspace (made when missing).
    Q_INVOKABLE QString activeTerminalWorkingDirectoryURL() const override;
    // Opens a session ("zsh", "zsh 2", ...) with its shell in that folder,
    // shows the drawer and focuses the shell.
    Q_INVOKABLE void openNewTerminalTab();
    // Makes the session active (an unknown id changes nothing) and focuses it.
    Q_INVOKABLE void selectTerminalTab(const QString& id);
    // Ends the session's shell and removes it; the last remaining session
    // becomes active and is focused, or with none left the drawer hides.
    Q_INVOKABLE void closeTerminalTab(const QString& id);
    // Collapses and hides the drawer; the shells go on.
    Q_INVOKABLE void hideTerminalDrawer();
    // Makes sure a session is active (opening one when none is) and shows it
    // in the drawer, or in the inspector's terminal tab (made when missing).
    Q_INVOKABLE void revealTerminal(bool inInspector);
    // The terminal command (Ctrl+J): shows or hides the terminal of the
    // current layout. In the chat layout with the right column collapsed,
    // `expandRight` runs first.
    void toggleTerminal(bool isChatLayout, bool isRightCollapsed, const std::function<void()>& expandRight);
    Q_INVOKABLE void toggleTerminal(bool isChatLayout, bool isRightCollapsed, const QJSValue& expandRight);

    // For the views: the sessions as {id, title} in order, and the active id
    // (empty when none). Read them together with `terminalEpoch`.
    Q_INVOKABLE QVariantList sessionList() const;
    Q_INVOKABLE QString activeSessionID() const;

    // The terminal panels' view of the application (TerminalPanelSource).
    MirelTerminalView* terminalView(const QString& sessionID, const QString& directory) override;
    std::shared_ptr<LogSink> terminalLogger() const override;
    QStringList terminalLinkRoots() const override;
    void openTerminalFile(const QUrl& fileURL) override;

Q_SIGNALS:
    void terminalEpochChanged();
    void isTerminalDrawerVisibleChanged();
    void terminalDrawerHeightChanged();

private:
    // Steps 1 to 4 of opening a session: folder, title, store, shell.
    QString openSession();
    void focusActive();

    std::unique_ptr<TerminalProcessHub> processHub_;
    std::unique_ptr<TerminalSessionStore> terminals_;
    int terminalEpoch_ = 0;
    bool isTerminalDrawerVisible_ = false;
    qreal terminalDrawerHeight_ = initialTerminalDrawerHeight;
};

} // namespace mirel::app
