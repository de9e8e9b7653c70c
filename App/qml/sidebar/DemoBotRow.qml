import QtQuick
import Mirel.DesignSystem
import Mirel.App

// One row of a bot or group chat: the avatar (the bot badge),
// the name and at most one trailing detail (the workspace hint, else a tag
// chip on rows taller than 32, else the meta text while idle), on a rounded
// background that marks the selected and the hovered row. A pure view of its
// inputs; the list attaches selection, menus and dragging.
Item {
    id: root
    property string name
    property bool isGroup: false
    property string status: "idle"
    property bool isSelected: false
    property string meta
    property string tag
    property string workspaceHint
    property string colorHex
    property real rowHeight: 36
    // Set by a list that handles a click on the avatar (avatarTapped).
    property bool avatarTappable: false
    // Draws the keyboard focus ring; a row inside a button follows the
    // button's focus.
    property bool showsFocus: activeFocus
    signal avatarTapped()

    readonly property bool hovering: hover.hovered
    readonly property real badgeSize: rowHeight > 32 ? 20 : 18
    readonly property string trailingKind: workspaceHint.length > 0 ? "hint"
                                          : (rowHeight > 32 && tag.length > 0) ? "tag"
                                          : (status === "idle" && meta.length > 0) ? "meta" : ""

    implicitHeight: rowHeight
    height: rowHeight
    Accessible.role: Accessible.ListItem
    Accessible.name: name
    Accessible.selected: isSelected

    HoverHandler { id: hover }

    Rectangle {
        id: background
        anchors { fill: parent; leftMargin: 8; rightMargin: 8 }
        radius: 8
        color: root.isSelected ? MirelTokens.Colors.bgSurfaceActive
                               : root.hovering ? MirelTokens.Colors.bgSurfaceHover : "transparent"
        border.width: root.showsFocus ? 2 : 0
        border.color: MirelTokens.Colors.accentPrimary

        MirelBotBadge {
            id: avatar
            objectName: "botRow.avatar"
            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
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
            MouseArea {
                anchors.fill: parent
                enabled: root.avatarTappable
                onClicked: root.avatarTapped()
            }
        }
        Text {
            id: title
            objectName: "botRow.title"
            anchors {
                left: avatar.right; leftMargin: 8
                right: trailing.left; rightMargin: trailing.width > 0 ? 4 : 0
                verticalCenter: parent.verticalCenter
            }
            text: VisibleText.name(root.name)
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            color: MirelTokens.Colors.textPrimary
            font: root.isSelected ? MirelTokens.Typography.rowTitleSelected : MirelTokens.Typography.rowTitle
        }
        // The trailing detail takes what it needs, up to half the row; the
        // name gets the rest.
        Item {
            id: trailing
            anchors { right: parent.right; rightMargin: 8; top: parent.top; bottom: parent.bottom }
            readonly property real wanted: root.trailingKind === "tag" ? chipText.implicitWidth + 12
                                         : root.trailingKind === "" ? 0 : detailText.implicitWidth
            width: Math.min(wanted, background.width / 2)

            // The workspace hint or the meta text: one text item for both.
            Text {
                id: detailText
                readonly property bool isHint: root.trailingKind === "hint"
                visible: isHint || root.trailingKind === "meta"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: Math.min(implicitWidth, parent.width)
                horizontalAlignment: Text.AlignRight
                text: isHint ? root.workspaceHint : root.meta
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
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: parent.width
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
                    text: root.tag
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    font: MirelTokens.uiFont(10, Font.Medium)
                    color: MirelTokens.Colors.textSecondary
                }
            }
        }
    }
}
