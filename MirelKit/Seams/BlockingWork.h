#pragma once

#include <QThreadPool>

namespace mirel {

// The pool for blocking calls (files, key files, HTTP, pairing) started from
// the window's side. Qt's raster painter splits tall fills over
// QThreadPool::globalInstance() and waits for them, so a job that blocks on
// the global pool holds up painting; such jobs run here instead.
QThreadPool& blockingWorkPool();

} // namespace mirel
