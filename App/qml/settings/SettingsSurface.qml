import QtQuick
import Mirel.DesignSystem

// The panel of the settings window's blocks: content in a column (spacing
// 10) padded 14, the full width, on a rounded bgSurface rectangle with a
// hairline. `radius` is 12 for the models pane's cards, 10 for the cards of
// the general and account panes.
Rectangle {
    id: root
    default property alias content: column.data
    property real spacing: 10
    readonly property real contentWidth: width - 28
    // The opaque colour the panel lies on: the pane area's window colour.
    property color backdrop: MirelTokens.Colors.bgWindow

    radius: MirelTokens.Radius.card
    color: MirelTokens.Colors.bgSurface
    border.width: 1
    border.color: MirelTokens.Colors.borderHairline
    implicitHeight: column.implicitHeight + 28

    // The straight parts of the side hairlines again, opaque: a redraw
    // fills these tall one-pixel columns instead of blending them row by
    // row. The rounded corners stay blended.
    readonly property real straightFrom: Math.floor(Math.min(Math.min(width, height) / 2, radius))
    MirelBlendedFill {
        y: root.straightFrom
        width: root.border.width
        height: root.height - 2 * root.straightFrom
        blendedColor: root.border.color
        backdrop: root.backdrop
    }
    MirelBlendedFill {
        x: root.width - width
        y: root.straightFrom
        width: root.border.width
        height: root.height - 2 * root.straightFrom
        blendedColor: root.border.color
        backdrop: root.backdrop
    }

    Column {
        id: column
        x: 14
        y: 14
        width: root.contentWidth
        spacing: root.spacing
    }
}
