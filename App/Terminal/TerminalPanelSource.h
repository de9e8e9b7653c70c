#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "Seams/LogEvent.h"

namespace mirel::app {

class MirelTerminalView;

// What a terminal panel needs from the application around it: the shell's
// view for a session, the folder new shells start in, the logger and the
// folders a clicked path may open in, and the opening of such a file. The
// terminal area implements it, so the terminal's items never know the
// session.
class TerminalPanelSource {
public:
    virtual ~TerminalPanelSource() = default;

    // The folder new shells start in.
    virtual QString activeTerminalWorkingDirectoryURL() const = 0;
    // The session's view, its shell started in `directory` when the session
    // is new.
    virtual MirelTerminalView* terminalView(const QString& sessionID, const QString& directory) = 0;
    virtual std::shared_ptr<LogSink> terminalLogger() const = 0;
    // The folders of the workspace roots.
    virtual QStringList terminalLinkRoots() const = 0;
    // Opens a file the user Ctrl+clicked in a terminal.
    virtual void openTerminalFile(const QUrl& fileURL) = 0;
};

} // namespace mirel::app

Q_DECLARE_INTERFACE(mirel::app::TerminalPanelSource, "app.mirel.TerminalPanelSource")
