#pragma once

namespace mirel::app {

// Where the platform gives no vsync (X11 without a compositor, Xvfb), Qt
// waits this long after a change before it draws the next frame: 5 ms by
// default, more than a keystroke's whole budget. The app draws at once unless
// the user chose a time. Called before the Qt application is made.
void drawChangesAtOnce();

} // namespace mirel::app
