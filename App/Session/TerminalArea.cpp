#include "Session/TerminalArea.h"

#include <cmath>

#include <QDir>
#include <QFileInfo>

#include "L10n.h"
#include "Session/AppSession.h"
#include "Session/TerminalFileOpener.h"
#include "Terminal/MirelTerminalView.h"

namespace mirel::app {

TerminalArea::TerminalArea(AppSession& session)
    : SessionArea(session), processHub_(std::make_unique<TerminalProcessHub>()),
      terminals_(TerminalSessionStore::makeDefault(session.services().logger())) {}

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

QString TerminalArea::activeTerminalWorkingDirectoryURL() const {
    return session().terminalWorkingDirectoryURL();
}

MirelTerminalView* TerminalArea::terminalView(const QString& sessionID, const QString& directory) {
    return processHub_->view(sessionID, directory);
}

std::shared_ptr<LogSink> TerminalArea::terminalLogger() const {
    return session().services().logger();
}

QStringList TerminalArea::terminalLinkRoots() const {
    return session().workspaceRootFolders();
}

void TerminalArea::openTerminalFile(const QUrl& fileURL) {
    TerminalFileOpener::open(fileURL, session());
}

QString TerminalArea::openSession() {
    const QString directory = activeTerminalWorkingDirectoryURL();
    const QString title = terminals_->nextSessionTitle(design::L10n::Terminal::zsh());
    const QString id = terminals_->openSession(title, QFileInfo(QDir::cleanPath(directory)).fileName());
    processHub_->view(id, directory);
    return id;
}

void TerminalArea::focusActive() {
    if (const std::optional<QString> active = terminals_->activeID()) {
        processHub_->focus(*active);
    }
}

void TerminalArea::openNewTerminalTab() {
    const QString id = openSession();
    terminals_->setDrawerCollapsed(false);
    setTerminalDrawerVisible(true);
    bumpTerminalEpoch();
    processHub_->focus(id);
}

void TerminalArea::selectTerminalTab(const QString& id) {
    terminals_->select(id);
    bumpTerminalEpoch();
    processHub_->focus(id);
}

void TerminalArea::closeTerminalTab(const QString& id) {
    processHub_->close(id);
    terminals_->closeSession(id);
    if (!terminals_->sessions().empty()) {
        focusActive();
    } else {
        setTerminalDrawerVisible(false);
        terminals_->setDrawerCollapsed(true);
    }
    bumpTerminalEpoch();
}

void TerminalArea::hideTerminalDrawer() {
    terminals_->setDrawerCollapsed(true);
    setTerminalDrawerVisible(false);
    bumpTerminalEpoch();
}

void TerminalArea::revealTerminal(bool inInspector) {
    if (terminals_->sessions().empty() || !terminals_->activeID()) {
        openSession();
    }
    terminals_->setDrawerCollapsed(false);
    if (!inInspector) {
        setTerminalDrawerVisible(true);
    }
    bumpTerminalEpoch();
    focusActive();
    if (inInspector) {
        session().tabs()->showTerminalInspectorTab();
    }
}

void TerminalArea::toggleTerminal(bool isChatLayout, bool isRightCollapsed,
                                  const std::function<void()>& expandRight) {
    if (isChatLayout) {
        if (isRightCollapsed) {
            if (expandRight) {
                expandRight();
            }
            revealTerminal(true);
            return;
        }
        const std::optional<QString> tab = session().tabs()->shownTerminalInspectorTab();
        if (!terminals_->activeID() || !tab) {
            revealTerminal(true);
            return;
        }
        // The tab goes; the shell keeps running for the next toggle.
        session().tabs()->closeInspector(*tab);
        terminals_->setDrawerCollapsed(true);
        bumpTerminalEpoch();
        return;
    }
    if (isTerminalDrawerVisible_ && !terminals_->sessions().empty() && terminals_->activeID() &&
        !terminals_->drawerCollapsed()) {
        terminals_->setDrawerCollapsed(true);
        setTerminalDrawerVisible(false);
        bumpTerminalEpoch();
        return;
    }
    revealTerminal(false);
}

void TerminalArea::toggleTerminal(bool isChatLayout, bool isRightCollapsed, const QJSValue& expandRight) {
    std::function<void()> expand;
    if (expandRight.isCallable()) {
        expand = [expandRight]() mutable { expandRight.call(); };
    }
    toggleTerminal(isChatLayout, isRightCollapsed, expand);
}

QVariantList TerminalArea::sessionList() const {
    QVariantList out;
    for (const TerminalSession& s : terminals_->sessions()) {
        out.append(QVariantMap{{QStringLiteral("id"), s.id}, {QStringLiteral("title"), s.title}});
    }
    return out;
}

QString TerminalArea::activeSessionID() const {
    return terminals_->activeID().value_or(QString());
}

} // namespace mirel::app
