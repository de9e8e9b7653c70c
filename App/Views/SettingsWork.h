#pragma once

#include <utility>

#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "Seams/BlockingWork.h"

namespace mirel::app {

// Runs `work` (a blocking call: a file, a key file, an HTTP request) on the
// pool for blocking work and hands its result to `apply` on `context`'s thread,
// unless `context` is gone by then. `work` must capture values only and
// must not throw: it returns what `apply` shows, failures included.
template <typename Work, typename Apply> void runOffMainThread(QObject* context, Work work, Apply apply) {
    QtConcurrent::run(&blockingWorkPool(), std::move(work)).then(context, std::move(apply));
}

} // namespace mirel::app
