import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// A text button of the settings forms: `bordered` (a surface with a
// hairline) or `prominent` (the filled accent), regular or `small`, with an
// optional symbol (`systemImage`) before its title. It
// takes keyboard focus (Tab) and shows it with an accent ring; Space and
// Return press it.
MirelPlainButton {
    id: root
    property string title
    property bool prominent: false
    property bool small: false
    property string systemImage
    property string a11yId

    objectName: a11yId
    text: title
    Accessible.role: Accessible.Button
    Accessible.name: title
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    leftPadding: small ? 9 : 12
    rightPadding: small ? 9 : 12
    implicitHeight: small ? 24 : 28
    implicitWidth: content.implicitWidth + leftPadding + rightPadding
    opacity: enabled ? 1 : 0.45

    Keys.onReturnPressed: performClick()
    Keys.onEnterPressed: performClick()

    background: Rectangle {
        radius: MirelTokens.Radius.control
        color: root.prominent ? MirelTokens.Colors.accentPrimary
                              : (root.hovered ? MirelTokens.Colors.bgSurfaceActive : MirelTokens.Colors.bgSurface)
        // The ring marks the keyboard's place, not a click's.
        border.width: root.visualFocus ? 2 : (root.prominent ? 0 : 1)
        border.color: root.visualFocus ? (root.prominent ? MirelTokens.Colors.textPrimary
                                                         : MirelTokens.Colors.accentPrimary)
                                       : MirelTokens.Colors.borderHairline
        opacity: root.pressed ? 0.8 : 1
    }
    contentItem: Item {
        id: content
        implicitWidth: label.implicitWidth + (glyph.visible ? glyph.implicitWidth + 5 : 0)
        implicitHeight: label.implicitHeight
        Row {
            anchors.centerIn: parent
            spacing: 5
            MirelSymbol {
                id: glyph
                visible: root.systemImage.length > 0
                anchors.verticalCenter: parent.verticalCenter
                systemName: root.systemImage
                size: root.small ? 11.5 : 12.5
                weight: Font.Medium
                color: label.color
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: root.title
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font: MirelTokens.uiFont(root.small ? 11.5 : 12.5, root.prominent ? Font.Medium : Font.Normal)
                // The accent fill carries white text in both appearances.
                color: root.prominent ? "white" : MirelTokens.Colors.textPrimary
            }
        }
    }
}
