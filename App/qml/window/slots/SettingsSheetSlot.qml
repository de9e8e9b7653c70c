import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.settings": the settings window, built anew for each opening.
// Its close button and Escape set the layout controller's showsSettings to
// false.
Item {
    id: root
    objectName: "slot.settings"
    required property AppSession session
    required property LayoutController layoutController

    implicitWidth: modal.width
    implicitHeight: modal.height
    focus: true

    SettingsModalView {
        id: modal
        focus: true
        session: root.session
        layoutController: root.layoutController
    }
}
