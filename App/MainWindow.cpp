#include "MainWindow.h"

#include <QQmlContext>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Mirel_DesignSystemPlugin)

#include "AppSession.h"
#include "ChatViewTypes.h"
#include "LayoutController.h"
#include "PreviewDocumentModels.h"
#include "Views/WindowViewTypes.h"

namespace mirel::app {

void addDesignSystemImports(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    registerChatViewTypes();
}

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, AppSession* session, LayoutController* layout) {
    addDesignSystemImports(engine);
    registerPreviewDocumentTypes();
    registerWindowViewTypes();
    if (session) {
        engine.rootContext()->setContextProperty(QStringLiteral("appSession"), session);
    }
    if (layout) {
        engine.rootContext()->setContextProperty(QStringLiteral("layoutController"), layout);
    }
    engine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    for (QObject* root : engine.rootObjects()) {
        if (auto* window = qobject_cast<QQuickWindow*>(root)) {
            return window;
        }
    }
    return nullptr;
}

} // namespace mirel::app
