#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include "MainWindow.h"
#include "VeveDozaFontRegistrar.h"

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Mirel"));
    QGuiApplication::setApplicationName(QStringLiteral("Mirel"));

    // Before any window: the views ask for the code font by its face names.
    // No system-log sink exists in the app yet, so the records go nowhere.
    mirel::app::VeveDozaFontRegistrar::registerFonts(nullptr);

    QQmlApplicationEngine engine;
    if (!mirel::app::loadMainWindow(engine)) {
        return 1;
    }
    return QGuiApplication::exec();
}
