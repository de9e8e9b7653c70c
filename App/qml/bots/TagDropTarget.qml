import QtQuick
import Mirel.DesignSystem

// Makes the view it fills a drop target for dragged text (a tag or
// workspace section): while a drag hovers over it, it is tinted and
// outlined in the accent colour (inset 4 points from either side; a host
// whose section spans several views turns the outline off); a drop
// whose text is not empty hands the text on (`textDropped`) and is
// accepted, any other drop is refused. With `dropEnabled` false it shows
// nothing and takes no drop. A host that tints more than this view (a
// whole section) binds `highlighted` itself. The target is itself the drop
// area, one item for each of the many rows that carry one.
DropArea {
    id: root
    property bool dropEnabled: true
    property string tagTitle
    readonly property bool targeted: containsDrag
    property bool highlighted: targeted
    property bool outlined: true
    signal textDropped(string text)

    enabled: dropEnabled
    keys: ["text/plain"]
    onDropped: drop => {
        const text = root.dropText(drop)
        if (text.length === 0) {
            drop.accepted = false
            return
        }
        drop.accept(Qt.CopyAction)
        root.textDropped(text)
    }

    // The text a drop carries: the source's own payload for a drag inside
    // the window, else the plain text of the drag.
    function dropText(drop) {
        const source = drop.source
        if (source && source.payload !== undefined && source.payload !== null)
            return String(source.payload)
        if (drop.hasText && drop.text.length > 0)
            return drop.text
        const text = drop.getDataAsString("text/plain")
        return text ? text : ""
    }

    Rectangle {
        anchors { fill: parent; leftMargin: 4; rightMargin: 4 }
        radius: 8
        visible: root.dropEnabled && root.highlighted
        color: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.08)
        border.width: root.outlined ? 1 : 0
        border.color: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.55)
    }
}
