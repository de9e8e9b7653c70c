import QtQuick
import Mirel.DesignSystem

// A number-like text in fixed-width cells: every digit takes the width of a
// zero in the code font, so changing digits never make the text jitter.
Row {
    id: root
    property string text
    property real size: 11.5
    property int weight: Font.Medium
    property color color: MirelTokens.Colors.textPrimary

    readonly property font cellFont: MirelTokens.monoFont("vevedoza", size, weight)

    spacing: 0
    Repeater {
        model: MirelTokens.digitCells(root.text)
        delegate: Item {
            required property var modelData
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            width: modelData.isDigit ? zero.implicitWidth : glyph.implicitWidth
            height: Math.max(zero.implicitHeight, glyph.implicitHeight)
            // Sizes the cell; never drawn.
            Text {
                id: zero
                text: "0"
                font: root.cellFont
                visible: false
            }
            Text {
                id: glyph
                anchors.centerIn: parent
                text: modelData.text
                font: root.cellFont
                color: root.color
                textFormat: Text.PlainText
            }
        }
    }
}
