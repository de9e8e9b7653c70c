#include "Views/AccessibleVisibility.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <utility>

namespace mirel::app {

namespace {

// The item's `Accessible` attached object, when its view gave it one (the
// attached object is a child of its item); none is ever created here.
QObject* accessibleOf(QQuickItem* item) {
    for (QObject* child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) {
            return child;
        }
    }
    return nullptr;
}

} // namespace

AccessibleVisibility* AccessibleVisibility::install(QQuickWindow* window) {
    return window ? new AccessibleVisibility(window) : nullptr;
}

AccessibleVisibility::AccessibleVisibility(QQuickWindow* window) : QObject(window) {
    QAccessible::installActivationObserver(this);
    follow(window->contentItem());
}

AccessibleVisibility::~AccessibleVisibility() {
    QAccessible::removeActivationObserver(this);
}

void AccessibleVisibility::accessibilityActiveChanged(bool active) {
    if (!active) {
        return;
    }
    // After the controls have answered the same change.
    QTimer::singleShot(0, this, [this] {
        const QSet<QQuickItem*> items = followed_;
        for (QQuickItem* item : items) {
            apply(item);
        }
    });
}

void AccessibleVisibility::follow(QQuickItem* item) {
    if (!item || followed_.contains(item)) {
        return;
    }
    followed_.insert(item);
    connect(item, &QObject::destroyed, this, [this, item] {
        followed_.remove(item);
        hiddenByUs_.remove(item);
        childrenChanged_.remove(item);
    });
    connect(item, &QQuickItem::visibleChanged, this, [this, item] { apply(item); });
    // A web view's items are its engine's own render surfaces, never
    // controls, and come from a library built without run-time type
    // information: they are not followed (the page's accessibility is the
    // web engine's).
    if (item->inherits("QQuickWebEngineView")) {
        apply(item);
        return;
    }
    // A view making many items signals once per item: the parent is noted
    // and its children looked at once, after the items are made.
    connect(item, &QQuickItem::childrenChanged, this, [this, item] {
        if (childrenChanged_.isEmpty()) {
            QTimer::singleShot(0, this, &AccessibleVisibility::followNewChildren);
        }
        childrenChanged_.insert(item);
    });
    apply(item);
    for (QQuickItem* child : item->childItems()) {
        follow(child);
    }
}

void AccessibleVisibility::followNewChildren() {
    // Parents noted while these are looked at wait for the next turn.
    const QSet<QQuickItem*> parents = std::exchange(childrenChanged_, {});
    for (QQuickItem* parent : parents) {
        for (QQuickItem* child : parent->childItems()) {
            follow(child);
        }
    }
}

void AccessibleVisibility::apply(QQuickItem* item) {
    QObject* accessible = accessibleOf(item);
    if (!accessible) {
        return;
    }
    const bool ignored = accessible->property("ignored").toBool();
    if (!item->isVisible()) {
        if (!ignored) {
            accessible->setProperty("ignored", true);
            hiddenByUs_.insert(item);
        }
    } else if (hiddenByUs_.remove(item)) {
        accessible->setProperty("ignored", false);
    }
}

} // namespace mirel::app
