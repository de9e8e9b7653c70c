import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// The square symbol button of every toolbar: 28 by 28, a hover fill, an
// active look for toggles that are on and a filled look for a raised tile.
// `helpText` is both the tooltip and the accessible name.
MirelPlainButton {
    id: root
    property string systemName
    property string helpText
    property string a11yId
    property bool isActive: false
    property bool filled: false

    readonly property bool hovering: hovered
    readonly property color symbolColor: hovering || isActive ? MirelTokens.Colors.textPrimary
                                                              : MirelTokens.Colors.textSecondary
    readonly property color fillColor: filled ? MirelTokens.Colors.bgSurface
                                              : (hovering ? MirelTokens.Colors.bgSurfaceHover : "transparent")
    readonly property color borderColor: filled || isActive ? MirelTokens.Colors.borderHairline : "transparent"

    objectName: a11yId
    Accessible.name: helpText
    Accessible.description: helpText
    ToolTip.text: helpText
    ToolTip.visible: hovering && helpText.length > 0
    ToolTip.delay: 600
    hoverEnabled: true
    // Tab reaches it; a click leaves the keyboard where it was.
    focusPolicy: Qt.TabFocus
    padding: 0
    implicitWidth: 28
    implicitHeight: 28
    // A disabled button is dimmed and takes no clicks.
    opacity: enabled ? 1 : 0.4

    contentItem: MirelSymbol {
        systemName: root.systemName
        size: 13
        weight: root.filled ? Font.DemiBold : Font.Medium
        color: root.symbolColor
    }
    background: Rectangle {
        radius: MirelTokens.Radius.icon
        color: root.fillColor
        border.width: MirelTokens.hairlineWidth
        border.color: root.borderColor
        MirelFocusRing {
            shown: root.visualFocus
            radius: MirelTokens.Radius.icon + 3
        }
    }
}
