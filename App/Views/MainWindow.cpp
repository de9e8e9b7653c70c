#include "Views/MainWindow.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQmlFileSelector>
#include <QtQml/qqmlextensionplugin.h>

#include "Session/AppSession.h"
#include "Views/AccessibleVisibility.h"
#include "Views/AppearancePane.h"
#include "Views/ChatImageMemoryCache.h"
#include "Views/LayoutController.h"
#include "Views/QtTranslations.h"
#include "Views/SliceIncubation.h"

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
    // The plugins loaded on first use (the HTML preview's web engine part):
    // beside an installed app, or in the build tree of a development build.
    // Added first, so that the app's own modules in the resources come first.
    engine.addImportPath(QCoreApplication::applicationDirPath() +
                         QStringLiteral("/../" MIREL_QML_PLUGIN_INSTALL_DIR));
#ifdef MIREL_DEVELOPMENT_BUILD
    engine.addImportPath(QStringLiteral(MIREL_QML_PLUGIN_BUILD_DIR));
#endif
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    installChatImageProvider(engine);
}

namespace {

// The application engine makes itself a file selector as it loads its first
// file, which then looks for a "+selector" folder beside every file the
// engine reads: the app has none, and those look-ups were a good part of
// reading the window's files. The selector is made before the component
// that loads the file, so it goes as that component is added.
class FileSelectorRemover : public QObject {
public:
    explicit FileSelectorRemover(QQmlApplicationEngine& engine) : QObject(&engine), engine_(engine) {
        engine.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &engine_ && event->type() == QEvent::ChildAdded) {
            auto* child = static_cast<QChildEvent*>(event)->child();
            if (child != this && !qobject_cast<QQmlFileSelector*>(child) &&
                !engine_.findChildren<QQmlFileSelector*>(QString(), Qt::FindDirectChildrenOnly).isEmpty()) {
                qDeleteAll(engine_.findChildren<QQmlFileSelector*>(QString(), Qt::FindDirectChildrenOnly));
                engine_.removeEventFilter(this);
                deleteLater();
            }
        }
        return false;
    }

private:
    QQmlApplicationEngine& engine_;
};

} // namespace

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, AppSession& session, LayoutController& layout) {
    new FileSelectorRemover(engine);
    installQtTranslations();
    addAppImports(engine);
    AppearancePane::restore(session, layout);
    SliceIncubation::install(engine);
    engine.setInitialProperties({
        {QStringLiteral("session"), QVariant::fromValue(&session)},
        {QStringLiteral("layoutController"), QVariant::fromValue(&layout)},
    });
    engine.load(viewUrl(QStringLiteral("Main")));
    for (QObject* root : engine.rootObjects()) {
        if (auto* window = qobject_cast<QQuickWindow*>(root)) {
            AccessibleVisibility::install(window);
            return window;
        }
    }
    return nullptr;
}

} // namespace mirel::app
