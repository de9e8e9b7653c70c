#pragma once

#include <memory>

#include "SessionArea.h"
#include "Terminal/TerminalSessionStore.h"
#include "TerminalProcessHub.h"

namespace mirel::app {

// The terminal: the shell sessions, their process hub and the drawer that
// shows them. Nothing here is saved.
class TerminalArea : public mirel::app::SessionArea {
    Q_OBJECT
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

Q_SIGNALS:
    void terminalEpochChanged();
    void isTerminalDrawerVisibleChanged();
    void terminalDrawerHeightChanged();

private:
    std::unique_ptr<TerminalProcessHub> processHub_;
    std::unique_ptr<TerminalSessionStore> terminals_;
    int terminalEpoch_ = 0;
    bool isTerminalDrawerVisible_ = false;
    qreal terminalDrawerHeight_ = initialTerminalDrawerHeight;
};

} // namespace mirel::app
