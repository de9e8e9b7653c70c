#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include "AppSession.h"
#include "LayoutController.h"
#include "MainWindow.h"
#include "VeveDozaFontRegistrar.h"

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Mirel"));
    QGuiApplication::setApplicationName(QStringLiteral("Mirel"));

    // Before any window: the views ask for the code font by its face names.
    // No system-log sink exists in the app yet, so the records go nowhere.
    mirel::app::VeveDozaFontRegistrar::registerFonts(nullptr);

    // The layout (read from its file here) and the session outlive the views
    // that read them. The system-log sink is handed in here once the
    // application has one.
    mirel::app::LayoutController layout(mirel::app::LayoutController::makeDefaultStore(nullptr), nullptr);
    mirel::app::AppSession session(nullptr);
    QQmlApplicationEngine engine;
    if (!mirel::app::loadMainWindow(engine, &session, &layout)) {
        return 1;
    }
    return QGuiApplication::exec();
}
