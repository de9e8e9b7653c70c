import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// The thin overlay scroll bar: 7 wide, no track, a pill-shaped knob in the
// label colour at 26 % opacity, shown while scrolling or hovered. Works as an
// attached bar (`ScrollBar.vertical: MirelOverlayScrollBar {}`) or, with
// `target` set, as a bar that drives a flickable on its own.
ScrollBar {
    id: root
    // The flickable this bar follows when it is not attached to one.
    property Flickable target: null
    readonly property bool isMirelOverlayScrollBar: true
    // The knob rectangle as drawn, for callers that lay out around it.
    readonly property rect knobRect: Qt.rect(knob.x, knob.y, knob.width, knob.height)

    policy: ScrollBar.AsNeeded
    interactive: true
    minimumSize: 0.05
    padding: 0
    implicitWidth: orientation === Qt.Vertical ? 7 : 100
    implicitHeight: orientation === Qt.Vertical ? 100 : 7

    background: null
    contentItem: Item {
        implicitWidth: 7
        implicitHeight: 7
        opacity: root.policy === ScrollBar.AlwaysOn || (root.active && root.size < 1.0) ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }

        Rectangle {
            id: knob
            readonly property bool horizontalBar: parent.height < parent.width
            // 1.25 across the bar, 1 along it.
            readonly property real insetX: horizontalBar ? 1 : 1.25
            readonly property real insetY: horizontalBar ? 1.25 : 1
            x: insetX
            y: insetY
            width: parent.width - 2 * insetX
            height: parent.height - 2 * insetY
            visible: width > 1 && height > 1
            radius: Math.min(width, height) / 2
            color: MirelTokens.withOpacity(MirelTokens.Colors.textPrimary, 0.26)
        }
    }

    // A bar with a target (and that target as parent) follows and drives
    // that flickable directly.
    Binding on size {
        when: root.target !== null
        value: !root.target ? 1 : root.orientation === Qt.Vertical ? root.target.visibleArea.heightRatio
                                                                   : root.target.visibleArea.widthRatio
    }
    Binding on position {
        when: root.target !== null && !root.pressed
        value: !root.target ? 0 : root.orientation === Qt.Vertical ? root.target.visibleArea.yPosition
                                                                   : root.target.visibleArea.xPosition
    }
    Binding on active {
        when: root.target !== null
        value: root.hovered || root.pressed || (!!root.target && (root.target.moving || root.target.dragging))
    }
    x: target && orientation === Qt.Vertical ? target.width - width : 0
    y: target && orientation === Qt.Horizontal ? target.height - height : 0
    width: target && orientation === Qt.Horizontal ? target.width : implicitWidth
    height: target && orientation === Qt.Vertical ? target.height : implicitHeight
    onPositionChanged: {
        if (!target || !pressed)
            return
        if (orientation === Qt.Vertical)
            target.contentY = target.originY + position * target.contentHeight
        else
            target.contentX = target.originX + position * target.contentWidth
    }
}
