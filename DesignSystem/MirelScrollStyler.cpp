#include "MirelScrollStyler.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

namespace mirel::design {

QObject* MirelScrollStyler::attachBar(QQuickItem* flickable, int orientation) {
    QQmlEngine* engine = flickable ? qmlEngine(flickable) : nullptr;
    if (!engine) {
        return nullptr;
    }
    QQmlComponent component(engine,
                            QUrl(QStringLiteral("qrc:/qt/qml/Mirel/DesignSystem/MirelOverlayScrollBar.qml")));
    QObject* object = component.beginCreate(engine->rootContext());
    auto* bar = qobject_cast<QQuickItem*>(object);
    if (!bar) {
        qWarning("MirelScrollStyler: %s", qPrintable(component.errorString()));
        delete object;
        return nullptr;
    }
    bar->setParent(flickable);
    bar->setParentItem(flickable);
    bar->setProperty("orientation", orientation);
    bar->setProperty("target", QVariant::fromValue(flickable));
    component.completeCreate();
    return bar;
}

} // namespace mirel::design
