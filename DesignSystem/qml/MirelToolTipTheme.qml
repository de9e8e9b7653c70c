import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// Dresses the one tooltip that every `ToolTip.text` of a window shows: its
// text is drawn as plain text (a file or bot name in a tooltip is never
// read as markup), on the design tokens' elevated surface with a hairline,
// in both appearances. The tooltip is one for all windows of the QML
// engine, so one of these in the main window dresses it for every window;
// it draws nothing of its own.
//
// The shared tooltip stays with the control that showed it until that
// control hides it; a control that is hidden or disabled while its tooltip
// is up (the send button turning from stop back to send) no longer leaves
// its tooltip standing.
Item {
    id: root
    visible: false
    width: 0
    height: 0

    // This Qt's QML linter does not take the attached tooltip for a ToolTip.
    readonly property ToolTip shared: ToolTip.toolTip // qmllint disable type

    Text {
        id: label
        objectName: "mirel.tooltip.text"
        text: root.shared ? root.shared.text : ""
        textFormat: Text.PlainText
        color: MirelTokens.Colors.textPrimary
        font: MirelTokens.Typography.rowMeta
        wrapMode: Text.Wrap
    }
    Rectangle {
        id: frame
        color: MirelTokens.Colors.bgSurfaceElevated
        border.color: MirelTokens.Colors.borderHairline
        border.width: 1
        radius: MirelTokens.Radius.icon
    }

    // The control the tooltip stands for: hidden or disabled, its tooltip
    // goes with it.
    readonly property Item owner: shared ? shared.parent : null
    readonly property bool ownerShown: !owner || (owner.visible && owner.enabled)
    onOwnerShownChanged: {
        if (!ownerShown && shared)
            shared.close()
    }

    Component.onCompleted: {
        // A tooltip takes in only items without a visual parent; these stay
        // this item's children as objects, which keeps them alive.
        label.parent = null
        frame.parent = null
        shared.contentItem = label
        shared.background = frame
        shared.padding = 6
        shared.leftPadding = 8
        shared.rightPadding = 8
    }
}
