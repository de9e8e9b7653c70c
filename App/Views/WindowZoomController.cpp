#include "Views/WindowZoomController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "Layout/WindowZoomPolicy.h"

namespace mirel::app {

WindowZoomController::WindowZoomController(QObject* parent) : QObject(parent) {}

namespace {

QWindow* zoomTarget() {
    if (QWindow* focused = QGuiApplication::focusWindow()) {
        return focused;
    }
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

} // namespace

void WindowZoomController::toggle() {
    QWindow* window = zoomTarget();
    if (!window) {
        return;
    }
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const WindowZoomDecision decision =
        WindowZoomPolicy::toggle(QRectF(window->geometry()), QRectF(screen->availableGeometry()),
                                 savedPreZoomFrame_);
    const bool hadSaved = savedPreZoomFrame_.has_value();
    savedPreZoomFrame_ = decision.nextSavedFrame;
    window->setGeometry(decision.targetFrame.toRect());
    if (hadSaved != savedPreZoomFrame_.has_value()) {
        Q_EMIT savedFrameChanged();
    }
}

} // namespace mirel::app
