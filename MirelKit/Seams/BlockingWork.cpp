#include "Seams/BlockingWork.h"

#include <algorithm>

#include <QThread>

namespace mirel {

QThreadPool& blockingWorkPool() {
    // Ended at exit like the global pool: its destructor waits for the jobs.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setObjectName(QStringLiteral("mirel.blocking-work"));
        pool.setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        return true;
    }();
    (void)configured;
    return pool;
}

} // namespace mirel
