pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Shapes
import Mirel.App
import Mirel.DesignSystem

// The small indeterminate spinner of the chat cards, the pairing code and the
// model fetch: three quarters of a ring turning once a second. `size` is the
// ring's outer diameter.
Item {
    id: root
    property real size: 16
    property color color: MirelTokens.Colors.textSecondary
    property bool running: visible

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Animation

    Shape {
        id: ring
        anchors.fill: parent
        antialiasing: true
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: root.color
            strokeWidth: Math.max(1.5, root.size / 8)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: root.size / 2
                centerY: root.size / 2
                radiusX: root.size / 2 - root.size / 12
                radiusY: root.size / 2 - root.size / 12
                startAngle: 0
                sweepAngle: 270
            }
        }
    }
    // Turned by a timer, not an animator: where the platform gives no vsync
    // the app draws a change at once, and an animator would then ask for a
    // new frame as soon as the last one is out, thousands a second. 17 ms:
    // never more than 60 turns a second.
    Timer {
        interval: 17
        repeat: true
        running: root.running
        onTriggered: ring.rotation = (Date.now() % 1000) * 0.36
    }
}
