#include "Views/FirstFrameMarker.h"

#include <pthread.h>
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
    // The CPU the process and its main thread (this one) had used by then.
    clockid_t mainThreadClock{};
    if (pthread_getcpuclockid(pthread_self(), &mainThreadClock) != 0) {
        mainThreadClock = CLOCK_THREAD_CPUTIME_ID;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    // Direct: the clock is read on the thread that swapped the frame.
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [path, connection, mainThreadClock] {
            QObject::disconnect(*connection);
            auto ns = [](clockid_t clock) {
                timespec now{};
                clock_gettime(clock, &now);
                return QByteArray::number(qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
            };
            const QByteArray wall = ns(CLOCK_MONOTONIC);
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                file.write("monotonic_ns=" + wall + "\nprocess_cpu_ns=" + ns(CLOCK_PROCESS_CPUTIME_ID) +
                           "\nmain_thread_cpu_ns=" + ns(mainThreadClock) + "\n");
            }
        },
        Qt::DirectConnection);
}

} // namespace mirel::app
