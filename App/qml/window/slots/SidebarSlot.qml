import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.sidebar": the chat layout's left pane, on the pane's glass (the
// bot list with its controls and the settings footer).
Item {
    id: root
    objectName: "slot.sidebar"
    required property AppSession session
    required property LayoutController layoutController

    BotListPlaceholder {
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: footer.top }
        session: root.session
        layoutController: root.layoutController
        showsSettingsFooter: false
    }
    SettingsFooterSlot {
        id: footer
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        session: root.session
        layoutController: root.layoutController
    }
}
