#pragma once

#include <QString>

class QQuickWindow;

namespace mirel::app {

// For start-up measurements: when MIREL_FIRST_FRAME_FILE names a file, the
// first frame `window` puts on screen writes there one line
// "monotonic_ns=<CLOCK_MONOTONIC in nanoseconds>" (taken as the frame is
// swapped). Without the variable nothing is connected.
void markFirstFrame(QQuickWindow* window);

} // namespace mirel::app
