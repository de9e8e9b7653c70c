import QtQuick
import Mirel.DesignSystem

// The backdrop of the window's columns and floating panels: a material with
// an optional tint, or a solid fill when transparency is reduced. Nothing
// behind the window can be blurred here, so every material is an opaque fill
// of its token colour and no text shows through a popover. Content goes on
// top, in the surface's own space; a child that neither fills, anchors nor
// places itself is centred. No padding, border or clipping; `radius` rounds
// the drawn layers for owners that draw the surface in a rounded card.
Item {
    id: root
    // "sidebar" (tinted), "hudWindow" or "popover" (blends within the window).
    property string material: "sidebar"
    property bool reduceTransparency: MirelTokens.reduceTransparency
    property real radius: 0
    default property alias content: contentLayer.data

    readonly property string blending: material === "popover" ? "withinWindow" : "behindWindow"
    readonly property bool tinted: material === "sidebar"
    readonly property color fallbackColor: material === "sidebar" ? MirelTokens.Colors.bgSidebarOpaque
                                                                  : MirelTokens.Colors.bgGlassFallback
    // The hosted material layer and the tint above it; null when not drawn.
    readonly property Item effectView: effectLoader.item as Item
    readonly property Item tintLayer: tintLoader.item as Item
    readonly property Item fallbackLayer: fallbackLoader.item as Item

    Loader {
        id: fallbackLoader
        anchors.fill: parent
        active: root.reduceTransparency
        sourceComponent: Rectangle { color: root.fallbackColor; radius: root.radius }
    }
    Loader {
        id: effectLoader
        anchors.fill: parent
        active: !root.reduceTransparency
        sourceComponent: MirelVisualEffectView {
            material: root.material
            blending: root.blending
            radius: root.radius
        }
    }
    Loader {
        id: tintLoader
        anchors.fill: parent
        active: !root.reduceTransparency && root.tinted
        sourceComponent: Rectangle { color: MirelTokens.Colors.bgSidebarTint; radius: root.radius }
    }

    Item {
        id: contentLayer
        anchors.fill: parent
        property var centred: []
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i) {
                const child = children[i]
                if (centred.indexOf(child) >= 0 || child.anchors.fill !== null || child.anchors.centerIn !== null
                        || child.x !== 0 || child.y !== 0)
                    continue
                centred.push(child)
                // Anchored edges still win over these positions.
                child.x = Qt.binding(() => (contentLayer.width - child.width) / 2)
                child.y = Qt.binding(() => (contentLayer.height - child.height) / 2)
            }
        }
    }
}
