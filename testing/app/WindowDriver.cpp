#include "WindowDriver.h"
#include <QAccessible>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

namespace mirel::testing {

namespace {

void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (!item) {
        return;
    }
    if (item->objectName() == name && item->isVisible()) {
        out.append(item);
    }
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children) {
        collect(child, name, out);
    }
}

} // namespace

void WindowDriver::settle() {
    QCoreApplication::processEvents();
    // Views that QML builds in slices between frames (a pane after its tab
    // is chosen) are finished first.
    const QQmlEngine* engine = window_ ? qmlEngine(window_) : nullptr;
    QQmlIncubationController* incubation = engine ? engine->incubationController() : nullptr;
    if (incubation && incubation->incubatingObjectCount() > 0) {
        waitUntil([&] { return incubation->incubatingObjectCount() == 0; }, std::chrono::seconds(5));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (window_ && window_->isExposed()) {
        QSignalSpy frame(window_, &QQuickWindow::frameSwapped);
        window_->update();
        frame.wait(500);
    }
    QCoreApplication::processEvents();
}

QList<QQuickItem*> WindowDriver::all(const QString& name) const {
    QList<QQuickItem*> out;
    if (!window_) {
        return out;
    }
    // From the root above the content item, so that popups and dialogs in
    // the window's overlay are found too.
    QQuickItem* root = window_->contentItem();
    while (root && root->parentItem()) {
        root = root->parentItem();
    }
    collect(root, name, out);
    return out;
}

QQuickItem* WindowDriver::find(const QString& name) const {
    const auto items = all(name);
    return items.isEmpty() ? nullptr : items.first();
}

QQuickItem* WindowDriver::waitForItem(const QString& name, std::chrono::milliseconds timeout) {
    QQuickItem* found = nullptr;
    waitUntil([&] { return (found = find(name)) != nullptr; }, timeout);
    return found;
}

QPointF WindowDriver::centerOf(const QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

bool WindowDriver::click(QQuickItem* item, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    return item && clickAt(item, QPointF(item->width() / 2, item->height() / 2), button, modifiers);
}

bool WindowDriver::click(const QString& name, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    return click(find(name), button, modifiers);
}

bool WindowDriver::clickAt(QQuickItem* item, QPointF at, Qt::MouseButton button,
                           Qt::KeyboardModifiers modifiers) {
    if (!item || !window_) {
        return false;
    }
    QTest::mouseClick(window_, button, modifiers, item->mapToScene(at).toPoint());
    settle();
    return true;
}

bool WindowDriver::doubleClick(QQuickItem* item) {
    if (!item || !window_) {
        return false;
    }
    // Press, release, press, release within the double-click interval.
    QTest::mouseDClick(window_, Qt::LeftButton, Qt::NoModifier, centerOf(item).toPoint());
    settle();
    return true;
}

bool WindowDriver::drag(QQuickItem* item, qreal dx, qreal dy) {
    if (!item || !window_) {
        return false;
    }
    const QPointF from = centerOf(item);
    QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        QTest::mouseMove(window_, (from + QPointF(dx * i / steps, dy * i / steps)).toPoint());
    }
    QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, (from + QPointF(dx, dy)).toPoint());
    settle();
    return true;
}

bool WindowDriver::wheel(QQuickItem* item, int steps, Qt::Orientation orientation) {
    if (!item || !window_) {
        return false;
    }
    const QPointF at = centerOf(item);
    const QPoint angle = orientation == Qt::Vertical ? QPoint(0, 120 * steps) : QPoint(120 * steps, 0);
    QWheelEvent event(at, window_->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Flickables read the wheel's speed from the events' times: stamped as
    // a real wheel's events are, one notch after another.
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    event.setTimestamp(quint64(clock.elapsed()) + 1000);
    QCoreApplication::sendEvent(window_, &event);
    settle();
    return true;
}

bool WindowDriver::hover(QQuickItem* item) {
    if (!item || !window_) {
        return false;
    }
    QTest::mouseMove(window_, centerOf(item).toPoint());
    settle();
    return true;
}

void WindowDriver::type(const QString& text) {
    if (!window_) {
        return;
    }
    // One key event per character, carrying its text, so that any script
    // (not only what has a key code) reaches the focused text item.
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, window_, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
        i += n;
    }
    settle();
}

bool WindowDriver::typeInto(QQuickItem* item, const QString& text) {
    if (!click(item)) {
        return false;
    }
    item->forceActiveFocus();
    type(text);
    return true;
}

bool WindowDriver::typeInto(const QString& name, const QString& text) {
    return typeInto(find(name), text);
}

bool WindowDriver::accessibleAction(QQuickItem* item, const QString& action) {
    if (!item) {
        return false;
    }
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action)) {
        return false;
    }
    actions->doAction(action);
    settle();
    return true;
}

bool WindowDriver::accessibleAction(const QString& name, const QString& action) {
    return accessibleAction(find(name), action);
}

void WindowDriver::key(int key, Qt::KeyboardModifiers modifiers) {
    if (!window_) {
        return;
    }
    QTest::keyClick(window_, Qt::Key(key), modifiers);
    settle();
}

bool WindowDriver::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor(condition, int(timeout.count()));
}

bool WindowDriver::waitUntilBusy(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    if (condition()) {
        return true;
    }
    QEventLoop loop;
    QTimer look;
    look.setInterval(2);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (condition()) {
            loop.quit();
        }
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    look.start();
    loop.exec();
    return condition();
}

bool WindowDriver::waitForProperty(const QObject* object, const char* name, const QVariant& value,
                                   std::chrono::milliseconds timeout) {
    return object && waitUntil([&] { return object->property(name) == value; }, timeout);
}

QImage WindowDriver::grab() {
    settle();
    // grabWindow() renders on its own, after every pending layout.
    return window_ ? window_->grabWindow() : QImage();
}

QString WindowDriver::screenshot(const QString& name) {
    const QString dir = qEnvironmentVariable("MIREL_SCREENSHOT_DIR");
    if (dir.isEmpty() || !window_) {
        return {};
    }
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    return grab().save(path) ? path : QString();
}

} // namespace mirel::testing
