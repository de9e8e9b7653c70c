// Starts the application's real main window offscreen and checks its frame.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtTest>

#include "MainWindow.h"

class MainWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensSingleFramelessWindowOfSpecifiedSize() {
        QQmlApplicationEngine engine;
        QQuickWindow* window = mirel::app::loadMainWindow(engine);
        QVERIFY(window != nullptr);
        QCOMPARE(window->objectName(), QStringLiteral("main.window"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->width(), 1280);
        QCOMPARE(window->height(), 820);
        QCOMPARE(window->minimumWidth(), 960);
        QCOMPARE(window->minimumHeight(), 640);
        QVERIFY(window->flags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(engine.rootObjects().size(), 1);
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
