import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.composer": the message input under the transcript.
Item {
    id: root
    objectName: "slot.composer"
    required property var session
    required property var layoutController
    property bool compact: false

    implicitHeight: field.height + (compact ? 20 : 32)
    height: implicitHeight

    Rectangle {
        id: field
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        anchors.leftMargin: root.compact ? 10 : 16
        anchors.rightMargin: root.compact ? 10 : 16
        height: 44
        radius: MirelTokens.Radius.card
        color: MirelTokens.Colors.bgSurface
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
        Text {
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 14 }
            text: L10n.Chat.composerPlaceholder
            font: MirelTokens.Typography.composerInput
            color: MirelTokens.Colors.textTertiary
            elide: Text.ElideRight
        }
    }
}
