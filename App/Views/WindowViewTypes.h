#pragma once

namespace mirel::app {

// Makes the main window's C++ view types and the session's object types
// known to QML under `Mirel.App`. Safe to call more than once.
void registerWindowViewTypes();

} // namespace mirel::app
