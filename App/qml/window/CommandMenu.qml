import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// The application menu's card: the popover surface of the design system in
// a rounded card with a hairline outline, its separators thin hairlines.
Menu {
    id: root
    padding: 5
    margins: 8

    background: MirelGlassSurface {
        implicitWidth: 260
        material: "popover"
        radius: 10
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: "transparent"
            border.width: 1
            border.color: MirelTokens.Colors.borderHairline
        }
    }
}
