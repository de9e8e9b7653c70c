#pragma once

#include <QUrl>

namespace mirel::app {

class AppSession;

// Opens a file the user Ctrl+clicked in a terminal in the application's own
// preview.
namespace TerminalFileOpener {

// Finds the file's node ("file:" + its path) in the workspace trees; when no
// tree holds it, grafts it under the first root (once), or, with no roots,
// makes a root of its folder holding it (not recorded anywhere else); then
// opens it as an open file, not in the inspector.
void open(const QUrl& fileURL, AppSession& session);

} // namespace TerminalFileOpener

} // namespace mirel::app
