#include "Views/WindowViewTypes.h"

#include <QQmlEngine>

#include "AppSession.h"
#include "LayoutController.h"
#include "Views/SplitPanesGeometry.h"
#include "Views/WindowSupport.h"
#include "Views/WindowZoomController.h"

namespace mirel::app {

void registerWindowViewTypes() {
    static const bool registered = [] {
        const char* uri = "Mirel.App";
        qmlRegisterUncreatableType<AppSession>(uri, 1, 0, "AppSession", QStringLiteral("given by the entry"));
        qmlRegisterUncreatableType<LayoutController>(uri, 1, 0, "LayoutController",
                                                     QStringLiteral("given by the entry"));
        qmlRegisterType<SplitPanesGeometry>(uri, 1, 0, "SplitPanesGeometry");
        qmlRegisterType<WindowZoomController>(uri, 1, 0, "WindowZoomController");
        qmlRegisterSingletonType<WindowSupport>(uri, 1, 0, "WindowSupport", &WindowSupport::create);
        return true;
    }();
    (void)registered;
}

} // namespace mirel::app
