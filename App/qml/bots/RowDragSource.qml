import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// Makes the view it fills a drag source of the text `payload`: dragging it
// carries a small picture labelled `label` under the pointer, above every
// popover, to the drop targets (TagDropTarget) it passes over; letting go
// drops it there. With `dragEnabled` false nothing drags. A drag whose view
// goes away on the way ends without a drop.
Item {
    id: root
    property bool dragEnabled: true
    property string payload
    property string label
    readonly property bool dragging: ghost.dragging

    function follow(scenePoint) {
        const p = ghost.parent.mapFromItem(null, scenePoint.x, scenePoint.y)
        ghost.x = p.x - ghost.width / 2
        ghost.y = p.y - ghost.height / 2
    }

    // On the dragged view itself: an item of handlers laid over it would
    // take its clicks.
    DragHandler {
        id: handler
        parent: root.parent
        enabled: root.dragEnabled
        target: null
        onActiveChanged: {
            if (active) {
                root.follow(centroid.scenePosition)
                ghost.payload = root.payload
                ghost.dragging = true
            } else if (ghost.dragging) {
                ghost.Drag.drop()
                ghost.dragging = false
            }
        }
        onCentroidChanged: if (active) root.follow(centroid.scenePosition)
    }

    Rectangle {
        id: ghost
        // The text the drop targets read, taken as the drag begins: a list
        // that reuses its rows changes the payload of every row it shows
        // again, and a binding would copy it (and remake the drag's data)
        // at every search keystroke.
        property string payload
        property bool dragging: false
        parent: (root.Overlay.overlay as Item) ?? root
        visible: dragging
        z: 1000
        width: Math.min(240, ghostLabel.implicitWidth + 20)
        height: 24
        radius: 6
        color: MirelTokens.Colors.bgSurfaceElevated
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
        opacity: 0.92
        Drag.active: dragging
        Drag.dragType: Drag.Internal
        Drag.keys: ["text/plain"]
        Drag.mimeData: ({ "text/plain": ghost.payload })
        Drag.hotSpot.x: width / 2
        Drag.hotSpot.y: height / 2
        Text {
            id: ghostLabel
            anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
            verticalAlignment: Text.AlignVCenter
            // Laid out only for a drag: a list that reuses its rows changes
            // the label of every row it shows again.
            text: ghost.dragging ? root.label : ""
            elide: Text.ElideRight
            textFormat: Text.PlainText
            font: MirelTokens.uiFont(12, Font.Medium)
            color: MirelTokens.Colors.textPrimary
        }
    }
}
