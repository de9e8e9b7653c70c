#pragma once

#include <QString>

class QQuickWindow;

namespace mirel::app {

// For start-up measurements: when MIREL_FIRST_FRAME_FILE names a file, the
// first frame `window` puts on screen writes there the lines
// "monotonic_ns=<CLOCK_MONOTONIC in nanoseconds>", "process_cpu_ns=<the
// process's CPU time>" and "main_thread_cpu_ns=<the main thread's>" (taken
// as the frame is swapped), in one write. Without the variable nothing is
// connected.
void markFirstFrame(QQuickWindow* window);

} // namespace mirel::app
