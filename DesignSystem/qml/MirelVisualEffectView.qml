import QtQuick
import Mirel.DesignSystem

// The material layer behind glass surfaces. The window system offers no blur
// of what lies behind a window or of the window's own content, so a material
// is an opaque fill of its token colour: a translucent fill without the blur
// would let the text under a popover show through its rows.
Item {
    id: root
    property string material: "sidebar" // "sidebar", "hudWindow" or "popover"
    property string blending: "behindWindow" // "behindWindow" or "withinWindow"
    // The corners of the shape the owner draws the layer in (0: square).
    property real radius: 0
    // Always on: the material does not dim with an inactive window.
    readonly property bool active: true

    readonly property color baseColor: material === "sidebar" ? MirelTokens.Colors.bgSidebarOpaque
                                                              : MirelTokens.Colors.bgGlassFloating
    // The fill as drawn: the material's colour at full opacity.
    readonly property color fillColor: Qt.rgba(baseColor.r, baseColor.g, baseColor.b, 1)
    // The lit upper edge, a line over the fill.
    readonly property color edgeColor: MirelTokens.Colors.borderGlassInner

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.fillColor
    }
    // The lit upper edge that gives the layer its glassy depth (on square
    // layers only: a rounded shape has no straight top edge to light).
    Rectangle {
        visible: root.radius === 0
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 1
        color: root.edgeColor
    }
}
