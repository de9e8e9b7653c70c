#pragma once

#include <map>
#include <memory>

#include <QString>

namespace mirel::app {

class MirelTerminalView;

// Owner of the terminal sessions' views, one per session id, each with its
// login shell. The views outlive their places on screen: the panels borrow a
// view and re-parent it, so a shell and its screen survive every layout
// change and end only when the session is closed (or the hub goes, when the
// application quits). The session's terminal area builds it first and never
// replaces it. Main thread only.
class TerminalProcessHub final {
public:
    TerminalProcessHub();
    // Ends every shell and waits a moment for them to be gone.
    ~TerminalProcessHub();
    TerminalProcessHub(const TerminalProcessHub&) = delete;
    TerminalProcessHub& operator=(const TerminalProcessHub&) = delete;

    // The session's view; made (640 by 240, in the application's current
    // appearance) with its shell started in `workingDirectory` when the hub
    // has none for the id. An existing view ignores the directory.
    MirelTerminalView* view(const QString& sessionID, const QString& workingDirectory);
    // The session's view when it exists.
    MirelTerminalView* existingView(const QString& sessionID) const;
    // Removes the view and ends its shell; an unknown id does nothing.
    void close(const QString& sessionID);
    // On the next turn of the event loop, gives the view keyboard focus (when
    // it is in a window by then); an unknown id does nothing.
    void focus(const QString& sessionID);

private:
    struct ViewDeleter {
        void operator()(MirelTerminalView* view) const;
    };
    std::map<QString, std::unique_ptr<MirelTerminalView, ViewDeleter>> views_;
};

} // namespace mirel::app
