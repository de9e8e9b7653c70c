import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// A small symbol button of a preview's zoom controls: 22 by 20 on a surface
// tile, with its help text as tooltip and accessible name.
MirelPlainButton {
    id: root
    property string systemName
    property string helpText
    property string a11yId

    objectName: a11yId
    Accessible.role: Accessible.Button
    Accessible.name: helpText
    ToolTip.text: helpText
    ToolTip.visible: hovered
    ToolTip.delay: 600
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    implicitWidth: 22
    implicitHeight: 20
    opacity: enabled ? 1 : 0.4
    contentItem: MirelSymbol {
        systemName: root.systemName
        size: 10.5
        weight: Font.DemiBold
        color: MirelTokens.Colors.textSecondary
    }
    background: Rectangle {
        radius: 4
        color: root.hovered ? MirelTokens.Colors.bgSurfaceHover : MirelTokens.Colors.bgSurface
    }
}
