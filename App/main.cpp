#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include "AppSession.h"
#include "MainWindow.h"
#include "VeveDozaFontRegistrar.h"

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Mirel"));
    QGuiApplication::setApplicationName(QStringLiteral("Mirel"));

    // Before any window: the views ask for the code font by its face names.
    // No system-log sink exists in the app yet, so the records go nowhere.
    mirel::app::VeveDozaFontRegistrar::registerFonts(nullptr);

    // The session outlives the views that read it. The system-log sink is
    // handed in here once the application has one.
    mirel::app::AppSession session(nullptr);
    QQmlApplicationEngine engine;
    if (!mirel::app::loadMainWindow(engine, &session)) {
        return 1;
    }
    return QGuiApplication::exec();
}
