import QtQuick
import Mirel.DesignSystem

// One symbol by its name, drawn with the icon font.
Text {
    id: root
    property string systemName
    property real size: 13
    property int weight: Font.Normal

    text: MirelSymbols.glyph(systemName)
    font.family: MirelSymbols.fontFamily
    font.pointSize: size * 72 / 96
    font.weight: weight
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
}
