#include "Terminal/TerminalProcessHub.h"

#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include "MirelTokens.h"
#include "Terminal/MirelTerminalView.h"
#include "Terminal/PtyProcess.h"
#include "Terminal/TerminalShell.h"

namespace mirel::app {

namespace {

// How long quitting waits for the shells to be gone.
constexpr std::chrono::milliseconds quitWait{2000};

} // namespace

void TerminalProcessHub::ViewDeleter::operator()(MirelTerminalView* view) const {
    // The item may still be in a scene that is drawing; let it go once the
    // event loop comes round. Its shell ends now.
    view->terminate();
    view->setParentItem(nullptr);
    view->deleteLater();
}

TerminalProcessHub::TerminalProcessHub() = default;

TerminalProcessHub::~TerminalProcessHub() {
    for (auto& [id, view] : views_) {
        view->terminate();
    }
    views_.clear();
    PtyProcess::waitForShutdowns(quitWait);
}

MirelTerminalView* TerminalProcessHub::view(const QString& sessionID, const QString& workingDirectory) {
    if (MirelTerminalView* existing = existingView(sessionID)) {
        return existing;
    }
    std::unique_ptr<MirelTerminalView, ViewDeleter> view(new MirelTerminalView);
    view->setObjectName(QStringLiteral("terminal.view.") + sessionID);
    view->setSize(QSizeF(640, 240));
    view->applyTheme(design::MirelTokensQml::shared()->isDark());
    view->setWorkingDirectoryURL(QUrl::fromLocalFile(workingDirectory));
    view->startProcess(TerminalShell::loginShell(workingDirectory));
    MirelTerminalView* raw = view.get();
    views_.emplace(sessionID, std::move(view));
    return raw;
}

MirelTerminalView* TerminalProcessHub::existingView(const QString& sessionID) const {
    const auto found = views_.find(sessionID);
    return found == views_.end() ? nullptr : found->second.get();
}

void TerminalProcessHub::close(const QString& sessionID) {
    views_.erase(sessionID);
}

void TerminalProcessHub::focus(const QString& sessionID) {
    QPointer<MirelTerminalView> view = existingView(sessionID);
    if (!view) {
        return;
    }
    // The view may only just have been mounted by the same update.
    QTimer::singleShot(0, view, [view] {
        if (view && view->window()) {
            view->forceActiveFocus(Qt::OtherFocusReason);
        }
    });
}

} // namespace mirel::app
