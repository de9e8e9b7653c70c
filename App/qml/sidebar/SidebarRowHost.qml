import QtQml
import Mirel.App

// What a row of the sidebar list reaches of the sidebar holding it: the
// session, the layout, the menus, the grouping shown and the section under
// a drag; a row's drag and drop are handed to the sidebar as signals (the
// drag's picture is the sidebar's, so that it can leave the row). Rows take
// this rather than the sidebar itself, whose type names the row types: a
// row naming the sidebar's type would make the two name each other.
QtObject {
    id: root
    required property AppSession session
    required property LayoutController layoutController
    required property SidebarMenus menus
    // The context menu of the bot rows, one for them all.
    required property BotRenameContextMenu botMenu
    required property string grouping
    // A row's drag is under way.
    required property bool dragging
    // The section a drag hovers over, empty when none.
    property string dropSection

    // Points are in scene coordinates.
    signal dragBegun(string payload, string label, point scenePoint)
    signal dragMoved(point scenePoint)
    signal dragEnded()
    // The row being dragged went away: the drag ends without a drop.
    signal dragCancelled()
    // The text of a drag dropped on the section `title`.
    signal textDropped(string text, string title)

    function beginDrag(payload, label, scenePoint) { root.dragBegun(payload, label, scenePoint) }
    function moveDrag(scenePoint) { root.dragMoved(scenePoint) }
    function endDrag() { root.dragEnded() }
    function cancelDrag() { root.dragCancelled() }
    function dropText(text, title) { root.textDropped(text, title) }
}
