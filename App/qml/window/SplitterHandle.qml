import QtQuick
import Mirel.DesignSystem
import Mirel.App

// The divider between two panes: a 1-point line, the only width it takes in
// the row, with a 6-point grip centred on it (the pointer need not find the
// thin line itself). `drag` reports the pointer's
// horizontal travel since the button went down, in window coordinates, so a
// pane that moves under the pointer does not skew it; `ended` comes once
// when the button goes up.
Item {
    id: root
    property string a11yId
    signal drag(real travel)
    signal ended()

    readonly property bool hovering: grip.containsMouse
    readonly property bool dragging: grip.dragStartX !== null

    objectName: a11yId
    Accessible.role: Accessible.Separator
    // Assistive technology steps the divider 16 points at a time, each
    // step one whole drag.
    Accessible.onIncreaseAction: step(16)
    Accessible.onDecreaseAction: step(-16)
    function step(by) {
        if (dragging)
            return
        root.drag(by)
        root.ended()
    }
    z: 10
    width: 1

    Rectangle {
        anchors.fill: parent
        color: MirelTokens.Colors.borderHairline
    }

    MouseArea {
        id: grip
        property var dragStartX: null

        x: (root.width - width) / 2
        width: 6
        height: root.height
        hoverEnabled: true
        preventStealing: true
        cursorShape: Qt.SizeHorCursor
        onPressed: mouse => dragStartX = mapToItem(null, mouse.x, 0).x
        onPositionChanged: mouse => {
            if (dragStartX !== null)
                root.drag(mapToItem(null, mouse.x, 0).x - dragStartX)
        }
        onReleased: finish()
        onCanceled: finish()

        function finish() {
            if (dragStartX === null)
                return
            dragStartX = null
            root.ended()
        }

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 2
            height: parent.height
            visible: root.hovering || root.dragging
            color: MirelTokens.Colors.resizerActive
        }
    }
}
