#include "Views/FrameTiming.h"

#include <QByteArray>
#include <QtGlobal>

namespace mirel::app {

void drawChangesAtOnce() {
    if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME")) {
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    }
}

} // namespace mirel::app
