#pragma once

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

namespace mirel::app {

class AppSession;
class LayoutController;

// The app's QML module: `import Mirel.App` (its views and C++ types) and
// `import Mirel.DesignSystem`. Every view is at the module's root in the
// resources; viewUrl() is the one place that knows where.
inline constexpr const char* appModuleUri = "Mirel.App";

// qrc:/qt/qml/Mirel/App/<name>.qml, the view named `name`.
QUrl viewUrl(const QString& name);

// Makes both modules resolve in `engine`, and gives it the chat image
// provider.
void addAppImports(QQmlEngine& engine);

// Loads the single main window into `engine` with the session and the layout
// controller as its required properties `session` and `layoutController`,
// and returns it (nullptr when the QML failed to load). The entry and the
// view tests share this one path.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, AppSession& session, LayoutController& layout);

} // namespace mirel::app
