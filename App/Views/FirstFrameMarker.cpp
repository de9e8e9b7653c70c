#include "Views/FirstFrameMarker.h"

#include <time.h>

#include <memory>

#include <QFile>
#include <QQuickWindow>

namespace mirel::app {

void markFirstFrame(QQuickWindow* window) {
    const QString path = qEnvironmentVariable("MIREL_FIRST_FRAME_FILE");
    if (!window || path.isEmpty()) {
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    // Direct: the clock is read on the thread that swapped the frame.
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [path, connection] {
            QObject::disconnect(*connection);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const qint64 ns = qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                file.write("monotonic_ns=" + QByteArray::number(ns) + "\n");
            }
        },
        Qt::DirectConnection);
}

} // namespace mirel::app
