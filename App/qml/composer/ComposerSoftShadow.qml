pragma ComponentBehavior: Bound

import QtQuick

// A soft shadow around a rounded card, drawn as a few rings outside the
// card's shape that fade outwards (no shader effect, so it draws on every
// scene-graph backend, and nothing darkens a translucent card from behind).
// Fill the card's rectangle with it and place it under the card.
Item {
    id: root
    property real radius: 12
    // How far the shadow reaches, its offset, and its darkest opacity (at the
    // card's edge).
    property real blur: 10
    property real offsetX: 0
    property real offsetY: 3
    property real strength: 0.045
    readonly property int steps: 7

    Repeater {
        model: root.steps
        delegate: Rectangle {
            required property int index
            readonly property real step: root.blur / root.steps
            readonly property real spread: step * (index + 1)
            x: root.offsetX - spread
            y: root.offsetY - spread
            width: root.width + 2 * spread
            height: root.height + 2 * spread
            radius: root.radius + spread
            color: "transparent"
            border.width: step
            border.color: Qt.rgba(0, 0, 0, root.strength * 0.7 * Math.pow(1 - index / root.steps, 2))
        }
    }
}
