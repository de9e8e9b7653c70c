#include "HtmlPreview/HtmlPreviewUserGesture.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace mirel::app {

HtmlPreviewUserGesture::HtmlPreviewUserGesture(QObject* parent) : QObject(parent) {}

HtmlPreviewUserGesture::~HtmlPreviewUserGesture() {
    watchWindow(nullptr);
}

void HtmlPreviewUserGesture::setItem(QQuickItem* item) {
    if (item_ == item) {
        return;
    }
    if (item_) {
        disconnect(item_, nullptr, this, nullptr);
    }
    item_ = item;
    lastInput_.invalidate();
    watchWindow(item ? item->window() : nullptr);
    if (item) {
        connect(item, &QQuickItem::windowChanged, this, &HtmlPreviewUserGesture::watchWindow);
    }
    Q_EMIT itemChanged();
}

void HtmlPreviewUserGesture::watchWindow(QQuickWindow* window) {
    if (window_ == window) {
        return;
    }
    if (window_) {
        window_->removeEventFilter(this);
    }
    window_ = window;
    if (window_) {
        window_->installEventFilter(this);
    }
}

bool HtmlPreviewUserGesture::inside(const QPointF& scenePoint) const {
    if (!item_ || !item_->isVisible()) {
        return false;
    }
    return item_->mapRectToScene(item_->boundingRect()).contains(scenePoint);
}

bool HtmlPreviewUserGesture::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->spontaneous()) {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            if (inside(static_cast<QMouseEvent*>(event)->scenePosition())) {
                lastInput_.start();
            }
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            QQuickItem* focused = window_->activeFocusItem();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && item_ && focused &&
                (focused == item_ || item_->isAncestorOf(focused))) {
                lastInput_.start();
            }
            break;
        }
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool HtmlPreviewUserGesture::consume() {
    const bool recent = lastInput_.isValid() && lastInput_.elapsed() <= kGestureMs;
    lastInput_.invalidate();
    return recent;
}

} // namespace mirel::app
