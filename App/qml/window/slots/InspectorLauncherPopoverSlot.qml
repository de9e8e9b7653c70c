import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.inspectorLauncher": the content of the inspector's "+" popover;
// an entry opens its panel or file through the session, and the popover
// closes.
Item {
    id: root
    objectName: "slot.inspectorLauncher"
    required property AppSession session
    required property LayoutController layoutController

    implicitWidth: launcher.width
    implicitHeight: launcher.height

    InspectorLauncherPopover {
        id: launcher
        session: root.session
    }
}
