#pragma once

#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace mirel::app {

// Loads the single main window into `engine` and returns it (nullptr when the
// QML failed to load). The entry and the view tests share this one path.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine);

} // namespace mirel::app
