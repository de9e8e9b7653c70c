import QtQuick

// How far the parts of one cut block of a Markdown page are scrolled
// sideways (see SideScrollLink): the block's index on the page and the
// distance.
QtObject {
    property int block: -1
    property real x: 0
}
