import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.allBots": the content of the all-bots popover; choosing a bot
// selects it through the session, which closes the popover.
Item {
    id: root
    objectName: "slot.allBots"
    required property AppSession session
    required property LayoutController layoutController

    implicitWidth: popover.width
    implicitHeight: popover.height

    AllBotsPopover {
        id: popover
        session: root.session
        layoutController: root.layoutController
    }
}
