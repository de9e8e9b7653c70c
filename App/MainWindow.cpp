#include "MainWindow.h"

#include <QUrl>

namespace mirel::app {

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine) {
    engine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    for (QObject* root : engine.rootObjects()) {
        if (auto* window = qobject_cast<QQuickWindow*>(root)) {
            return window;
        }
    }
    return nullptr;
}

} // namespace mirel::app
