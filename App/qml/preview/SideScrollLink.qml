import QtQuick

// Keeps a part of a cut block scrolled sideways as far as the other parts
// of the same block: a scroll of `flickable` is written to `shared` ({block,
// x}), and a scroll of another part of block `blockIndex` read from it.
QtObject {
    id: link
    property Flickable flickable: null
    property SideScrollState shared: null
    property int blockIndex: -1

    property bool applying: false

    function apply() {
        if (!flickable || !shared || shared.block !== blockIndex)
            return
        const furthest = Math.max(0, flickable.contentWidth - flickable.width)
        const x = Math.min(shared.x, furthest)
        if (flickable.contentX === x)
            return
        applying = true
        flickable.contentX = x
        applying = false
    }

    readonly property Connections fromFlickable: Connections {
        target: link.shared ? link.flickable : null
        function onContentXChanged() {
            if (link.applying)
                return
            link.shared.block = link.blockIndex
            link.shared.x = link.flickable.contentX
        }
        function onContentWidthChanged() {
            link.apply()
        }
    }
    readonly property Connections fromShared: Connections {
        target: link.shared
        function onXChanged() {
            link.apply()
        }
    }
    Component.onCompleted: apply()
}
