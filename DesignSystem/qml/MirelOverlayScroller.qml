import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Mirel.DesignSystem

// Put one of these into a view to give every scrolling view of its window a
// thin overlay scroll bar. It takes no space and no input; each update walks
// the whole window and adds a MirelOverlayScrollBar to each flickable that
// lacks one, vertical unless it only flicks sideways and horizontal unless it
// only flicks up and down; any other scroll bar of the view is hidden.
// Walking twice adds nothing the second time.
Item {
    id: root
    width: 0
    height: 0
    visible: false
    enabled: false

    readonly property Item windowContent: Window.window ? Window.window.contentItem : null

    function isFlickable(item) {
        return item && item.visibleArea !== undefined && item.flickableDirection !== undefined
    }
    function barOf(flickable, orientation) {
        const kids = flickable.children
        for (let i = 0; i < kids.length; ++i) {
            if (kids[i].isMirelOverlayScrollBar && kids[i].orientation === orientation)
                return kids[i]
        }
        return null
    }
    function isOtherScrollBar(item) {
        return !item.isMirelOverlayScrollBar && item.orientation !== undefined && item.policy !== undefined
                && item.position !== undefined && item.size !== undefined
    }
    function style(flickable) {
        // Any other scroll bar of the view gives way to the thin one.
        const kids = flickable.children
        for (let i = 0; i < kids.length; ++i) {
            if (isOtherScrollBar(kids[i]) && kids[i].visible) {
                kids[i].policy = ScrollBar.AlwaysOff
                kids[i].visible = false
            }
        }
        if (flickable.flickableDirection !== Flickable.HorizontalFlick && !barOf(flickable, Qt.Vertical))
            MirelScrollStyler.attachBar(flickable, Qt.Vertical)
        if (flickable.flickableDirection !== Flickable.VerticalFlick && !barOf(flickable, Qt.Horizontal))
            MirelScrollStyler.attachBar(flickable, Qt.Horizontal)
    }
    function walk(item) {
        if (!item)
            return
        if (isFlickable(item))
            style(item)
        const kids = item.children
        for (let i = 0; i < kids.length; ++i) {
            if (!kids[i].isMirelOverlayScrollBar)
                walk(kids[i])
        }
    }
    function apply() { walk(windowContent) }

    onWindowContentChanged: {
        apply()
        Qt.callLater(apply) // qmllint disable type
    }
    Component.onCompleted: Qt.callLater(apply) // qmllint disable type
    Connections {
        target: root.parent
        function onChildrenChanged() { Qt.callLater(root.apply) } // qmllint disable type
        function onVisibleChanged() { Qt.callLater(root.apply) } // qmllint disable type
        function onWidthChanged() { Qt.callLater(root.apply) } // qmllint disable type
        function onHeightChanged() { Qt.callLater(root.apply) } // qmllint disable type
    }
}
