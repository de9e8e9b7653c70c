import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// One tab of the settings window's side column: symbol, title, and the
// selected look (a filled rounded rectangle, medium weight, primary text).
// The accent outline shows only while the keyboard is on the tab.
MirelPlainButton {
    id: root
    property string tabId
    property string title
    property string symbolName
    property bool selected: false
    signal activated()

    objectName: "settings.nav." + tabId
    Accessible.role: Accessible.PageTab
    Accessible.name: title
    Accessible.selected: selected
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    height: 32
    leftPadding: 10
    rightPadding: 10
    onClicked: activated()
    Keys.onReturnPressed: activated()
    Keys.onSpacePressed: activated()

    background: Rectangle {
        radius: 8
        color: root.selected ? MirelTokens.Colors.bgSurfaceActive
                             : (root.hovered ? MirelTokens.Colors.bgSurfaceHover : "transparent")
        border.width: root.visualFocus ? 2 : 0
        border.color: MirelTokens.Colors.accentPrimary
    }
    contentItem: Row {
        spacing: 9
        MirelSymbol {
            width: 18
            height: parent.height
            systemName: root.symbolName
            size: 13.5
            weight: Font.Medium
            color: root.selected ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
        }
        Text {
            textFormat: Text.PlainText
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            text: root.title
            font: MirelTokens.uiFont(13, root.selected ? Font.Medium : Font.Normal)
            color: root.selected ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
        }
    }
}
