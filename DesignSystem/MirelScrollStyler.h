#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace mirel::design {

// Creates the thin overlay scroll bars for MirelOverlayScroller. A bar lives
// as long as its flickable, not as long as the probe that found it, so it is
// built in the engine's root context and owned by the flickable.
class MirelScrollStyler : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // A new MirelOverlayScrollBar following `flickable` in `orientation`
    // (Qt.Vertical or Qt.Horizontal); null when it cannot be built.
    Q_INVOKABLE QObject* attachBar(QQuickItem* flickable, int orientation);
};

} // namespace mirel::design
