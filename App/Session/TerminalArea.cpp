#include "TerminalArea.h"

#include <cmath>

#include "AppSession.h"

namespace mirel::app {

TerminalArea::TerminalArea(AppSession& session)
    : SessionArea(session), processHub_(std::make_unique<TerminalProcessHub>()),
      terminals_(TerminalSessionStore::makeDefault(session.logger())) {}

void TerminalArea::bumpTerminalEpoch() {
    ++terminalEpoch_;
    Q_EMIT terminalEpochChanged();
}

void TerminalArea::setTerminalDrawerVisible(bool visible) {
    if (assign(isTerminalDrawerVisible_, visible)) {
        Q_EMIT isTerminalDrawerVisibleChanged();
    }
}

void TerminalArea::setTerminalDrawerHeight(qreal height) {
    if (std::isfinite(height) && assign(terminalDrawerHeight_, height)) {
        Q_EMIT terminalDrawerHeightChanged();
    }
}

} // namespace mirel::app
