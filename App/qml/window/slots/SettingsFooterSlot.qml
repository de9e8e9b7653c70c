import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.settingsFooter": the footer under a left pane, whose settings
// control opens the settings sheet.
Item {
    id: root
    objectName: "slot.settingsFooter"
    required property var session
    required property var layoutController

    implicitHeight: 44
    height: implicitHeight

    Rectangle {
        width: parent.width
        height: 1
        color: MirelTokens.Colors.borderHairline
    }
    MirelIconButton {
        anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
        systemName: "gearshape"
        helpText: L10n.Settings.title
        a11yId: "slot.settingsFooter.settings"
        onClicked: root.layoutController.showsSettings = true
    }
}
