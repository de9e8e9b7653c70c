import QtQuick
import Mirel.DesignSystem
import Mirel.App

// One row of a bot or group chat: the avatar (the bot badge),
// the name and at most one trailing detail (the workspace hint, else a tag
// chip on rows taller than 32, else the meta text while idle), on a rounded
// background that marks the selected and the hovered row. A pure view of its
// inputs (name, isGroup, status, meta, tag, workspaceHint, colorHex and
// rowHeight, held by BotRowItem with the trailing detail they choose); the
// list attaches selection, menus and dragging.
BotRowItem {
    id: root
    property bool isSelected: false
    // Set by a list that handles a click on the avatar (avatarTapped).
    property bool avatarTappable: false
    // Draws the keyboard focus ring; a row inside a button follows the
    // button's focus.
    property bool showsFocus: activeFocus
    signal avatarTapped()

    readonly property bool hovering: hover.hovered
    readonly property real badgeSize: rowHeight > 32 ? 20 : 18

    implicitHeight: rowHeight
    height: rowHeight
    Accessible.role: Accessible.ListItem
    Accessible.name: name
    Accessible.selected: isSelected

    // Of the row's width, what the trailing detail may take at most.
    readonly property real trailingLimit: (width - 16) / 2
    readonly property real trailingWidth: trailingKind === "tag" ? chip.width : trailingKind === "" ? 0 : detailText.width

    HoverHandler { id: hover }

    // The parts stand side by side on the row rather than inside one
    // another, and a part with nothing to show is not shown: a list lays
    // out and draws few items per row.
    Rectangle {
        id: background
        anchors { fill: parent; leftMargin: 8; rightMargin: 8 }
        visible: root.isSelected || root.hovering || root.showsFocus
        radius: 8
        color: root.isSelected ? MirelTokens.Colors.bgSurfaceActive
                               : root.hovering ? MirelTokens.Colors.bgSurfaceHover : "transparent"
        border.width: root.showsFocus ? 2 : 0
        border.color: MirelTokens.Colors.accentPrimary
    }
    MirelBotBadge {
        id: avatar
        objectName: "botRow.avatar"
        anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
        isGroup: root.isGroup
        isPrivate: false
        status: root.status
        size: root.badgeSize
        colorHex: root.colorHex
        Accessible.role: Accessible.Button
        Accessible.name: root.name + qsTranslate("L10n", " 的资料")
        Accessible.ignored: !root.avatarTappable
        Accessible.onPressAction: if (root.avatarTappable) root.avatarTapped()
        // Takes the click, so the row under it is not chosen as well.
        TapHandler {
            enabled: root.avatarTappable
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: root.avatarTapped()
        }
    }
    Text {
        id: title
        objectName: "botRow.title"
        anchors {
            left: avatar.right; leftMargin: 8
            right: parent.right; rightMargin: 16 + (root.trailingWidth > 0 ? root.trailingWidth + 4 : 0)
            verticalCenter: parent.verticalCenter
        }
        text: root.visibleName
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
        color: MirelTokens.Colors.textPrimary
        font: root.isSelected ? MirelTokens.Typography.rowTitleSelected : MirelTokens.Typography.rowTitle
    }
    // The trailing detail takes what it needs, up to half the row; the name
    // gets the rest. The workspace hint or the meta text: one text item for
    // both. A detail not shown holds no text to lay out; what it holds follows
    // the row's inputs, not whether the row is shown, so a row a list parks
    // and takes back is not laid out again for it.
    Text {
        id: detailText
        readonly property bool isHint: root.trailingKind === "hint"
        visible: isHint || root.trailingKind === "meta"
        anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
        width: Math.min(implicitWidth, root.trailingLimit)
        horizontalAlignment: Text.AlignRight
        text: isHint ? root.workspaceHint : root.trailingKind === "meta" ? root.meta : ""
        elide: isHint ? Text.ElideMiddle : Text.ElideRight
        textFormat: Text.PlainText
        font: isHint ? MirelTokens.uiFont(10.5, Font.Normal) : MirelTokens.Typography.rowMeta
        color: MirelTokens.Colors.textTertiary
        opacity: !isHint ? 1 : root.hovering ? 0.95 : 0.65
    }
    Rectangle {
        id: chip
        objectName: "botRow.tag"
        visible: root.trailingKind === "tag"
        anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
        width: Math.min(chipText.implicitWidth + 12, root.trailingLimit)
        height: chipText.implicitHeight + 4
        radius: height / 2
        color: MirelTokens.Colors.bgSurface
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
        Text {
            id: chipText
            anchors { fill: parent; leftMargin: 6; rightMargin: 6 }
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: root.trailingKind === "tag" ? root.tag : ""
            elide: Text.ElideRight
            textFormat: Text.PlainText
            font: MirelTokens.uiFont(10, Font.Medium)
            color: MirelTokens.Colors.textSecondary
        }
    }
}
