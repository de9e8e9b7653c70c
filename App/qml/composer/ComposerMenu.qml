import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// A pop-up menu of the composer's toolbar on the floating glass frame: a
// rounded card of the popover material with a hairline outline. Its rows are
// ComposerMenuItems and MenuSeparators.
Menu {
    id: root
    padding: 5
    margins: 8
    // Opens above the button it belongs to.
    y: parent ? -implicitHeight - 6 : 0

    delegate: ComposerMenuItem {}

    background: MirelGlassSurface {
        implicitWidth: 200
        material: "popover"
        radius: 12
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "transparent"
            border.width: 1
            border.color: MirelTokens.Colors.borderGlassInner
        }
        // The hairline under the glass edge keeps the card readable on a
        // light transcript.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -1
            radius: 13
            color: "transparent"
            border.width: 1
            border.color: MirelTokens.Colors.borderHairline
        }
    }
}
