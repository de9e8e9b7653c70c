#pragma once

// Drives a real Qt Quick window from a test, the way a user would: finds
// items by objectName, clicks, types and presses keys on the window (so
// events go through the scene's own delivery), waits for conditions while
// the event loop runs, and saves screenshots.
//
//   WindowDriver ui(window);
//   ui.click("chrome.toggleLeft");              // centre of the first visible match
//   ui.typeInto("composer.input", "hello");     // click to focus, then type
//   ui.key(Qt::Key_Return);
//   QVERIFY(ui.waitForProperty(item, "text", QString("hello")));
//   ui.screenshot("composer-light");            // $MIREL_SCREENSHOT_DIR/composer-light.png
//
// Every action ends with settle(): pending events, the views QML is still
// building in slices, deferred deletions and one rendered frame, so that bindings and positioners have caught
// up when the next line of the test looks. Lookups only see visible items, popups and dialogs included.

#include <chrono>
#include <functional>

#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariant>

namespace mirel::testing {

class WindowDriver {
public:
    explicit WindowDriver(QQuickWindow* window = nullptr) : window_(window) {}

    QQuickWindow* window() const { return window_; }
    void setWindow(QQuickWindow* window) { window_ = window; }

    // Runs pending events, waits for the views being built in slices (at
    // most 5 s), runs deferred deletions and waits (at most 500 ms) for one
    // frame.
    void settle();

    // --- Finding items ---
    // The visible items whose objectName is `name`, in tree order.
    QList<QQuickItem*> all(const QString& name) const;
    // The first of them, or nullptr.
    QQuickItem* find(const QString& name) const;
    // Waits (running the event loop) until such an item is visible.
    QQuickItem* waitForItem(const QString& name,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The item's centre in window coordinates.
    static QPointF centerOf(const QQuickItem* item);

    // --- Mouse ---
    // Clicks the item's centre (or `at`, in the item's own coordinates).
    // False when there is no such item.
    bool click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    bool click(const QString& name, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    bool clickAt(QQuickItem* item, QPointF at, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    bool doubleClick(QQuickItem* item);
    // Presses on the item's centre, moves by (dx, dy) in steps, releases.
    bool drag(QQuickItem* item, qreal dx, qreal dy);
    // Turns the wheel over the item by `steps` notches (positive: up).
    bool wheel(QQuickItem* item, int steps, Qt::Orientation orientation = Qt::Vertical);
    // Moves the pointer over the item (hover).
    bool hover(QQuickItem* item);

    // --- Keyboard ---
    // Types the text into whatever has the active focus.
    void type(const QString& text);
    // Clicks the item (giving it focus) and types.
    bool typeInto(QQuickItem* item, const QString& text);
    bool typeInto(const QString& name, const QString& text);
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // --- Assistive technology ---
    // Invokes `action` (QAccessibleActionInterface::pressAction(), ...) on
    // the item's accessible interface, as a screen reader does over AT-SPI,
    // with no pointer or key event. False when the item has no interface or
    // does not list the action. Needs QAccessible::setActive(true) before
    // the window is built.
    bool accessibleAction(QQuickItem* item, const QString& action);
    bool accessibleAction(const QString& name, const QString& action);

    // --- Waiting ---
    // Runs the event loop until `condition` holds; its last answer.
    static bool waitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The same without resting between looks: the event loop sleeps only
    // while nothing is posted. For the web engine, whose every step is a
    // task posted to the next (a 10 ms rest per step makes a page load take
    // seconds).
    static bool waitUntilBusy(const std::function<bool()>& condition,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Until `object`'s property `name` equals `value`.
    static bool waitForProperty(const QObject* object, const char* name, const QVariant& value,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // --- Pictures ---
    // The window's current frame.
    QImage grab();
    // Saves the frame as <name>.png in the folder named by
    // MIREL_SCREENSHOT_DIR (created when missing) and returns its path;
    // does nothing and returns "" when the variable is unset.
    QString screenshot(const QString& name);

private:
    QQuickWindow* window_;
};

} // namespace mirel::testing
