import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.openFileTabs": the strip of open-file tabs above the IDE
// layout's preview; 40 points high with its background and bottom line.
Item {
    id: root
    objectName: "slot.openFileTabs"
    required property AppSession session
    required property LayoutController layoutController

    implicitHeight: 40
    height: implicitHeight

    OpenFileTabsBar {
        anchors.fill: parent
        session: root.session
    }
}
