#pragma once

#include <QString>
#include <QStringList>

#include "Terminal/PtyProcess.h"

namespace mirel::app {

// The login shell every terminal session runs.
namespace TerminalShell {

// "/bin/zsh" when it is installed; otherwise the user's login shell from the
// account database, then $SHELL, then "/bin/sh".
QString loginShellPath();

// The application's own environment with TERM set to "xterm-256color",
// as "NAME=value" entries (bytes as they are); nothing else is added or
// removed.
QByteArrayList environment();

// `loginShellPath()` as a login shell ("-l"), named by its file name, in
// `workingDirectory`.
PtyProcess::Spec loginShell(const QString& workingDirectory);

} // namespace TerminalShell

} // namespace mirel::app
