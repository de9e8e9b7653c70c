#include "MainWindow.h"

#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Mirel_DesignSystemPlugin)

namespace mirel::app {

void addDesignSystemImports(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine) {
    addDesignSystemImports(engine);
    engine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    for (QObject* root : engine.rootObjects()) {
        if (auto* window = qobject_cast<QQuickWindow*>(root)) {
            return window;
        }
    }
    return nullptr;
}

} // namespace mirel::app
