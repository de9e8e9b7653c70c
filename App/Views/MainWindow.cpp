#include "MainWindow.h"

#include <QtQml/qqmlextensionplugin.h>

#include "AppSession.h"
#include "ChatImageMemoryCache.h"
#include "LayoutController.h"

Q_IMPORT_QML_PLUGIN(Mirel_DesignSystemPlugin)

// Generated with the module Mirel.App; registering its C++ types by hand
// keeps the module's registration in every program that loads a view.
void qml_register_types_Mirel_App();

namespace mirel::app {

QUrl viewUrl(const QString& name) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Mirel/App/%1.qml").arg(name));
}

void addAppImports(QQmlEngine& engine) {
    static const bool registered = [] {
        qml_register_types_Mirel_App();
        return true;
    }();
    (void)registered;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    installChatImageProvider(engine);
}

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, AppSession& session, LayoutController& layout) {
    addAppImports(engine);
    engine.setInitialProperties({
        {QStringLiteral("session"), QVariant::fromValue(&session)},
        {QStringLiteral("layoutController"), QVariant::fromValue(&layout)},
    });
    engine.load(viewUrl(QStringLiteral("Main")));
    for (QObject* root : engine.rootObjects()) {
        if (auto* window = qobject_cast<QQuickWindow*>(root)) {
            return window;
        }
    }
    return nullptr;
}

} // namespace mirel::app
