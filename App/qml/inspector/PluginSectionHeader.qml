import QtQuick
import Mirel.DesignSystem

// A section title of the plug-ins panel with the number of its rows.
Item {
    id: root
    property string title
    property int count: 0
    property real topInset: 0

    implicitHeight: Math.max(titleText.implicitHeight, countText.implicitHeight) + topInset

    Text {
        id: titleText
        x: 2
        y: root.topInset
        text: root.title
        font: MirelTokens.uiFont(11.5, Font.DemiBold)
        color: MirelTokens.Colors.textSecondary
        textFormat: Text.PlainText
    }
    Text {
        id: countText
        anchors { right: parent.right; rightMargin: 2; verticalCenter: titleText.verticalCenter }
        text: String(root.count)
        font: MirelTokens.monoFont("vevedoza", 10.5, Font.Medium)
        color: MirelTokens.Colors.textTertiary
        textFormat: Text.PlainText
    }
}
