import QtQuick
import Mirel.DesignSystem
import Mirel.App

// A one-row strip of tabs that may be wider than its place: no scroll bar, no
// fade, the row is clipped and moved sideways by `offset`. The mouse wheel
// scrolls it (a vertical wheel too), and it scrolls by itself just far
// enough to show the whole selected tab whenever the selection, its width,
// the row or a tab's extent changes.
//
// The tabs go in as the strip's children (a Repeater, as a rule), laid out
// in a row `spacing` apart; a tab marks itself with a `stripItemID` property
// holding its id. Tabs that are not visible take no place.
Item {
    id: root
    property var selectedID: undefined
    // The strip's height; NaN: the row's measured height.
    property real fixedHeight: NaN
    property real spacing: 0
    default property alias content: row.data
    property real offset: 0

    readonly property real viewportWidth: width
    readonly property real contentWidth: row.implicitWidth
    readonly property real maxOffset: Math.max(contentWidth - viewportWidth, 0)
    readonly property real measuredHeight: row.implicitHeight > 0 ? row.implicitHeight : 26

    implicitWidth: 0
    implicitHeight: isNaN(fixedHeight) ? Math.max(measuredHeight, 1) : fixedHeight
    clip: true

    function clampOffset() {
        offset = maxOffset === 0 ? 0 : Math.min(maxOffset, Math.max(offset, 0))
    }

    function selectedItem() {
        if (selectedID === undefined || selectedID === null)
            return null
        for (let i = 0; i < row.children.length; ++i) {
            const child = row.children[i]
            if (child.stripItemID !== undefined && child.stripItemID === selectedID && child.visible)
                return child
        }
        return null
    }

    function revealSelectedIfNeeded() {
        const item = selectedItem()
        if (!item || viewportWidth <= 0)
            return
        offset = WindowSupport.offsetToReveal(item.x, item.x + item.width, viewportWidth, offset, contentWidth)
    }

    function refresh() {
        clampOffset()
        revealSelectedIfNeeded()
    }

    onViewportWidthChanged: refresh()
    onContentWidthChanged: refresh()
    onSelectedIDChanged: revealSelectedIfNeeded()

    Row {
        id: row
        x: -root.offset
        anchors.verticalCenter: parent.verticalCenter
        spacing: root.spacing
        // The tabs' extents move whenever the row lays itself out again.
        onPositioningComplete: root.refresh()
    }

    // Wheel events over the strip; a press passes through to the tabs.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: wheel => {
            if (root.contentWidth <= root.viewportWidth || root.viewportWidth <= 0) {
                wheel.accepted = false
                return
            }
            // Trackpads report points; wheels report lines of 120 eighths
            // of a degree, 14 points each.
            const precise = wheel.pixelDelta.x !== 0 || wheel.pixelDelta.y !== 0
            const dx = precise ? wheel.pixelDelta.x : wheel.angleDelta.x / 120 * 14
            const dy = precise ? wheel.pixelDelta.y : wheel.angleDelta.y / 120 * 14
            root.offset = WindowSupport.nextWheelOffset(root.offset, root.contentWidth, root.viewportWidth, dx, dy)
            wheel.accepted = true
        }
    }
}
