import QtQuick
import Mirel.DesignSystem

// A section's header or its empty line in the all-bots popover's list: both
// take a dragged bot for their section (in the tag and workspace
// groupings). The row hides while it is parked for reuse, and once it was
// taken out of the list while something still holds its item.
Item {
    id: root
    required property int index
    required property string sectionTitle
    required property int sectionCount
    // Whether the popover's grouping takes drops on a section; a drop is
    // handed to the popover through `droppedOnSection`.
    required property bool dropEnabled
    signal droppedOnSection(string text, string sectionTitle)
    property bool pooled: false

    ListView.onPooled: pooled = true
    ListView.onReused: pooled = false
    visible: index >= 0 && !pooled

    TagDropTarget {
        anchors.fill: parent
        dropEnabled: root.dropEnabled
        onTextDropped: text => root.droppedOnSection(text, root.sectionTitle)
    }
}
