import QtQuick
import Mirel.DesignSystem

// The translucent material layer behind glass surfaces. The window system
// offers no blur of what lies behind a window, so each material is a layered
// fill of its own: "behindWindow" materials stand in front of the window's
// own background and are drawn near-opaque; "withinWindow" ones let the
// window's content show through.
Item {
    id: root
    property string material: "sidebar" // "sidebar", "hudWindow" or "popover"
    property string blending: "behindWindow" // "behindWindow" or "withinWindow"
    // Always on: the material does not dim with an inactive window.
    readonly property bool active: true

    readonly property color baseColor: material === "sidebar" ? MirelTokens.Colors.bgSidebarOpaque
                                                              : MirelTokens.Colors.bgGlassFloating

    Rectangle {
        anchors.fill: parent
        color: root.blending === "withinWindow" ? root.baseColor
                                               : Qt.rgba(root.baseColor.r, root.baseColor.g, root.baseColor.b, 1)
    }
    // The lit upper edge that gives the layer its glassy depth.
    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 1
        color: MirelTokens.Colors.borderGlassInner
    }
}
