pragma ComponentBehavior: Bound

import QtQuick
import Mirel.App

// Grips along the edges and corners of the frameless window that hand a
// resize to the window system. None while the window fills the screen.
Item {
    id: root
    readonly property int grip: 5
    readonly property bool enabledNow: Window.window
                                       && Window.window.visibility !== Window.Maximized
                                       && Window.window.visibility !== Window.FullScreen

    Repeater {
        model: [
            { edges: Qt.LeftEdge, cursor: Qt.SizeHorCursor },
            { edges: Qt.RightEdge, cursor: Qt.SizeHorCursor },
            { edges: Qt.TopEdge, cursor: Qt.SizeVerCursor },
            { edges: Qt.BottomEdge, cursor: Qt.SizeVerCursor },
            { edges: Qt.TopEdge | Qt.LeftEdge, cursor: Qt.SizeFDiagCursor },
            { edges: Qt.BottomEdge | Qt.RightEdge, cursor: Qt.SizeFDiagCursor },
            { edges: Qt.TopEdge | Qt.RightEdge, cursor: Qt.SizeBDiagCursor },
            { edges: Qt.BottomEdge | Qt.LeftEdge, cursor: Qt.SizeBDiagCursor }
        ]
        delegate: MouseArea {
            required property var modelData
            readonly property bool atLeft: (modelData.edges & Qt.LeftEdge) !== 0
            readonly property bool atRight: (modelData.edges & Qt.RightEdge) !== 0
            readonly property bool atTop: (modelData.edges & Qt.TopEdge) !== 0
            readonly property bool atBottom: (modelData.edges & Qt.BottomEdge) !== 0
            readonly property bool corner: (atLeft || atRight) && (atTop || atBottom)

            enabled: root.enabledNow
            cursorShape: modelData.cursor
            x: atRight ? root.width - root.grip : (atLeft ? 0 : root.grip)
            y: atBottom ? root.height - root.grip : (atTop ? 0 : root.grip)
            width: atLeft || atRight ? root.grip : root.width - 2 * root.grip
            height: atTop || atBottom ? root.grip : root.height - 2 * root.grip
            z: corner ? 1 : 0
            onPressed: root.Window.window.startSystemResize(modelData.edges)
        }
    }
}
