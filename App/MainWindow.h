#pragma once

#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace mirel::app {

// Makes `import Mirel.DesignSystem` resolve in `engine`.
void addDesignSystemImports(QQmlEngine& engine);

// Loads the single main window into `engine` and returns it (nullptr when the
// QML failed to load). The entry and the view tests share this one path.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine);

} // namespace mirel::app
