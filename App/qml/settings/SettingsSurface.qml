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

    radius: MirelTokens.Radius.card
    color: MirelTokens.Colors.bgSurface
    border.width: 1
    border.color: MirelTokens.Colors.borderHairline
    implicitHeight: column.implicitHeight + 28

    Column {
        id: column
        x: 14
        y: 14
        width: root.contentWidth
        spacing: root.spacing
    }
}
