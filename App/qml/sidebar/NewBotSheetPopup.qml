import QtQuick
import QtQuick.Controls
import Mirel.App

// The sidebar's new-bot sheet over the window, shown while `shown` is true;
// it asks its owner to close through `dismissed`. (A file of its own: the
// sheet's content is built by the popup's loader, outside the context of a
// view whose components are bound to it.)
FlagPopup {
    id: root
    required property AppSession session
    property string initialWorkspaceID

    objectName: "sidebar.newBotSheet"
    sheet: true
    // Only its buttons and Escape close it: a click beside it (or beside a
    // folder picker opened from it) must not throw away what was typed.
    closePolicy: Popup.CloseOnEscape
    // The loader builds the content in a context of its own, so the linter
    // cannot follow its reads of this popup.
    // qmllint disable unqualified
    content: Component {
        NewBotEditorSheet {
            session: root.session
            initialWorkspaceID: root.initialWorkspaceID
            onClose: root.dismissed()
        }
    }
}
