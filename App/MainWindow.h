#pragma once

#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace mirel::app {

class AppSession;
class LayoutController;

// Makes `import Mirel.DesignSystem` and `import Mirel.Chat` resolve in
// `engine`.
void addDesignSystemImports(QQmlEngine& engine);

// Loads the single main window into `engine` and returns it (nullptr when the
// QML failed to load). The entry and the view tests share this one path.
// With a session, every view of the engine reaches it as `appSession`; with a
// layout controller, as `layoutController`.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, AppSession* session = nullptr,
                             LayoutController* layout = nullptr);

} // namespace mirel::app
