#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>

#include "Session/AppSession.h"
#include "SystemLog/AppLogSink.h"
#include "Views/FirstFrameMarker.h"
#include "Views/LayoutController.h"
#include "Views/MainWindow.h"
#include "Views/VeveDozaFontRegistrar.h"

int main(int argc, char* argv[]) {
    // The HTML preview's web engine shares the window's graphics contexts; it
    // asks for this before the application exists, though it is loaded only
    // when the first HTML page is shown.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Mirel"));
    QGuiApplication::setApplicationName(QStringLiteral("Mirel"));
    // The launcher entry and icon are installed under this id.
    QGuiApplication::setDesktopFileName(QStringLiteral(MIREL_BUNDLE_IDENTIFIER));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/resources/app.mirel.desktop.svg")));

    // One system-log sink for every component of the app.
    auto logger = std::make_shared<mirel::app::AppLogSink>();

    // Before any window: the views ask for the code font by its face names.
    mirel::app::VeveDozaFontRegistrar::registerFonts(logger);

    // The layout (read from its file here) and the session outlive the views
    // that read them.
    mirel::app::LayoutController layout(mirel::app::LayoutController::makeDefaultStore(logger), logger);
    mirel::app::AppSession session(logger);
    QQmlApplicationEngine engine;
    QQuickWindow* window = mirel::app::loadMainWindow(engine, session, layout);
    if (!window) {
        return 1;
    }
    mirel::app::markFirstFrame(window);
    // The default engine starts once the window is there (the window asks
    // too each time it comes on screen; only the first ask counts).
    session.bootstrapDefaultEngineIfNeeded();
    return QGuiApplication::exec();
}
