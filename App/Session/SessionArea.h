#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace mirel::app {

class AppSession;

// The frame of the session's area objects. An area holds the members of one
// part of the window under their own names and the operations that touch
// only them; it reaches the session (its services and, through the session's
// operations, the other areas) only through `session()`, never an area
// beside it: an area's files include this header, AppSession.h and their
// own area's headers, never a sibling area's header (the app_layers test
// checks this), and what one area needs of another is an operation of the
// session. (Areas name this base class with its namespace: the QML type
// registration resolves base classes by their full names.)
//
// What goes where: an area holds what a reader of one part of the window
// looks for (the bots: RosterArea; how the sidebar groups them: SidebarArea;
// the workspace trees: WorkspaceArea; the files opened from them: FilesArea;
// the transcript: ConversationArea; the draft: ComposerArea; ...), stays
// within about 30 public functions, and keeps C++-only plumbing (engine
// writes, reads, migration) in plain helpers (RosterSync, SessionServices).
// A part of an area a reader looks for on its own is an object the area
// owns, in files named for it (ConversationApprovals, ConversationTurns,
// ComposerImages, ChatImageLightbox, RosterEdits; never "...Area"): it
// reaches only what its area hands it, and views reach it through a
// constant property of the area (`session.conversation.approvals`).
// What spans areas is the session's (AppSession for the window's operations,
// SessionTabs for the open files and the inspector's tabs, SessionEngineLink
// for following the engine); areas hand each other changes through signals
// the session connects.
class SessionArea : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit SessionArea(AppSession& session);

    AppSession& session() const { return session_; }

protected:
    // Assigns and reports whether the value changed, so that every setter
    // notifies only on a real change.
    template <typename T> static bool assign(T& field, const T& value) {
        if (field == value) {
            return false;
        }
        field = value;
        return true;
    }

private:
    AppSession& session_;
};

} // namespace mirel::app
