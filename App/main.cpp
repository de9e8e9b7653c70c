#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include "MainWindow.h"

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Mirel"));
    QGuiApplication::setApplicationName(QStringLiteral("Mirel"));

    QQmlApplicationEngine engine;
    if (!mirel::app::loadMainWindow(engine)) {
        return 1;
    }
    return QGuiApplication::exec();
}
