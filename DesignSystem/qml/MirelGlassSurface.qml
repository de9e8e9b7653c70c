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
    // The opaque colour the surface shows below its top edge where its
    // content draws nothing (square surfaces; a rounded one blends its tint).
    readonly property color shownColor: reduceTransparency ? fallbackColor
                                        : !tinted ? materialColor
                                        : MirelTokens.over(tintColor, materialColor)
    readonly property color materialColor: effectView ? (effectView as MirelVisualEffectView).fillColor : fallbackColor
    readonly property color materialEdgeColor: effectView ? (effectView as MirelVisualEffectView).edgeColor
                                                          : "transparent"
    readonly property color tintColor: MirelTokens.Colors.bgSidebarTint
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
        sourceComponent: Rectangle {
            id: tint
            color: root.tintColor
            radius: root.radius

            // On a square surface the tint lies over nothing but the
            // material's opaque fill and its lit top edge: stand-ins in the
            // colours it blends to there draw it opaque.
            MirelBlendedFill {
                visible: root.radius === 0
                anchors.fill: parent
                anchors.topMargin: 1
                blendedColor: tint.color
                backdrop: root.materialColor
            }
            MirelBlendedFill {
                visible: root.radius === 0
                anchors { left: parent.left; right: parent.right; top: parent.top }
                height: 1
                blendedColor: tint.color
                backdrop: MirelTokens.over(root.materialEdgeColor, root.materialColor)
            }
        }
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
