import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Three panes side by side with a splitter between each pair. The widths come
// from the layout controller's state fitted to the row's width; a collapsed
// side pane and its splitter are not built at all. While a splitter is
// dragged the new width is drawn at once from this row's own state and goes
// to the layout controller (and its file) only when the button is released.
Item {
    id: root
    required property LayoutController layoutController
    property Component leftPane
    property Component centerPane
    property Component rightPane

    readonly property bool leftShown: !layoutController.panes.leftCollapsed
    readonly property bool rightShown: !layoutController.panes.rightCollapsed
    readonly property alias geometry: geometry
    readonly property alias leftItem: leftLoader.item
    readonly property alias centerItem: centerLoader.item
    readonly property alias rightItem: rightLoader.item

    clip: true

    SplitPanesGeometry {
        id: geometry
        layout: root.layoutController.panes
        containerWidth: root.width
    }

    Loader {
        id: leftLoader
        active: root.leftShown
        x: 0
        width: geometry.leftWidth
        height: root.height
        clip: true
        sourceComponent: root.leftPane
    }
    SplitterHandle {
        id: leftSplitter
        visible: root.leftShown
        a11yId: "split.left"
        x: geometry.leftWidth
        height: root.height
        onDrag: travel => geometry.dragLeft(travel)
        onEnded: geometry.endLeftDrag()
    }
    Loader {
        id: centerLoader
        x: root.leftShown ? geometry.leftWidth + 1 : 0
        width: geometry.centerWidth
        height: root.height
        clip: true
        sourceComponent: root.centerPane
    }
    SplitterHandle {
        id: rightSplitter
        visible: root.rightShown
        a11yId: "split.right"
        x: centerLoader.x + centerLoader.width
        height: root.height
        onDrag: travel => geometry.dragRight(travel)
        onEnded: geometry.endRightDrag()
    }
    Loader {
        id: rightLoader
        active: root.rightShown
        x: rightSplitter.x + 1
        width: geometry.rightWidth
        height: root.height
        clip: true
        sourceComponent: root.rightPane
    }
}
