import QtQuick
import Mirel.DesignSystem

// One setting: title (12.5 medium) over subtitle (11), at least 8 of space,
// then the control on the right. `divider` draws a line above the row.
Item {
    id: root
    property string title
    property string subtitle
    property bool divider: false
    default property alias control: controlSlot.data

    implicitHeight: Math.max(texts.implicitHeight, controlSlot.childrenRect.height) + (divider ? 11 : 0)

    Rectangle {
        visible: root.divider
        width: parent.width
        height: 1
        color: MirelTokens.Colors.borderHairline
    }
    Column {
        id: texts
        y: root.divider ? 11 : 0
        anchors.left: parent.left
        anchors.right: controlSlot.left
        anchors.rightMargin: 8
        spacing: 2
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: root.title
            wrapMode: Text.Wrap
            font: MirelTokens.uiFont(12.5, Font.Medium)
            color: MirelTokens.Colors.textPrimary
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            visible: root.subtitle.length > 0
            text: root.subtitle
            wrapMode: Text.Wrap
            font: MirelTokens.uiFont(11)
            color: MirelTokens.Colors.textSecondary
        }
    }
    Item {
        id: controlSlot
        anchors.right: parent.right
        y: (root.divider ? 11 : 0) + (texts.implicitHeight - height) / 2
        width: childrenRect.width
        height: childrenRect.height
    }
}
