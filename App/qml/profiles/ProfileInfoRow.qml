import QtQuick
import Mirel.DesignSystem

// One row of a profile page's information card: the symbol, the label,
// and the value at the right end, shortened in the middle when it does not
// fit.
Item {
    id: root
    property string icon
    property string label
    property string value

    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight)

    MirelSymbol {
        id: glyph
        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
        width: 16
        systemName: root.icon
        size: 11.5
        color: MirelTokens.Colors.textTertiary
    }
    Text {
        id: labelText
        anchors { left: glyph.right; leftMargin: 8; verticalCenter: parent.verticalCenter }
        textFormat: Text.PlainText
        text: root.label
        font: MirelTokens.uiFont(12)
        color: MirelTokens.Colors.textSecondary
    }
    Text {
        id: valueText
        objectName: "profile.info.value"
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        width: Math.max(0, Math.min(implicitWidth, root.width - labelText.x - labelText.implicitWidth - 8))
        horizontalAlignment: Text.AlignRight
        textFormat: Text.PlainText
        text: root.value
        elide: Text.ElideMiddle
        maximumLineCount: 1
        font: MirelTokens.uiFont(12, Font.Medium)
        color: MirelTokens.Colors.textPrimary
    }
}
