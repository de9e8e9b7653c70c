#pragma once

#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace mirel::app {

class AppSession;

// Makes `import Mirel.DesignSystem` resolve in `engine`.
void addDesignSystemImports(QQmlEngine& engine);

// Loads the single main window into `engine` and returns it (nullptr when the
// QML failed to load). The entry and the view tests share this one path.
// With a session, every view of the engine reaches it as `appSession`.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, AppSession* session = nullptr);

} // namespace mirel::app
