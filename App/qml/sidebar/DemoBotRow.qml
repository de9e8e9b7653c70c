import QtQuick
import Mirel.DesignSystem

// One row of a bot or group chat: the avatar (the bot's colour and initial),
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

    HoverHandler { id: hover }

    Rectangle {
        id: background
        anchors { fill: parent; leftMargin: 8; rightMargin: 8 }
        radius: 8
        color: root.isSelected ? MirelTokens.Colors.bgSurfaceActive
                               : root.hovering ? MirelTokens.Colors.bgSurfaceHover : "transparent"

        Row {
            id: content
            anchors { left: parent.left; leftMargin: 8; right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            spacing: 8

            Rectangle {
                id: avatar
                objectName: "botRow.avatar"
                width: root.badgeSize
                height: root.badgeSize
                radius: root.isGroup ? 5 : width / 2
                anchors.verticalCenter: parent.verticalCenter
                color: MirelTokens.mirelHex(root.colorHex.length > 0 ? root.colorHex : "#8E8E93")
                Text {
                    anchors.centerIn: parent
                    text: root.name.length > 0 ? root.name.charAt(0).toUpperCase() : ""
                    color: MirelTokens.Colors.bgWindow
                    font: MirelTokens.uiFont(root.badgeSize * 0.5, Font.DemiBold)
                }
                TapHandler {
                    onTapped: if (root.avatarTappable) root.avatarTapped()
                }
            }
            Text {
                id: title
                width: Math.max(0, content.width - avatar.width - trailing.width - 8 - 4 - 8)
                anchors.verticalCenter: parent.verticalCenter
                text: root.name
                elide: Text.ElideRight
                maximumLineCount: 1
                color: MirelTokens.Colors.textPrimary
                font: root.isSelected ? MirelTokens.Typography.rowTitleSelected : MirelTokens.Typography.rowTitle
            }
            Item { width: 4; height: 1 }
            Item {
                id: trailing
                anchors.verticalCenter: parent.verticalCenter
                width: root.trailingKind === "" ? 0
                       : root.trailingKind === "hint" ? Math.min(hintText.implicitWidth, content.width * 0.4)
                       : root.trailingKind === "tag" ? chip.width : metaText.implicitWidth
                height: root.rowHeight

                Text {
                    id: hintText
                    visible: root.trailingKind === "hint"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    width: parent.width
                    horizontalAlignment: Text.AlignRight
                    text: root.workspaceHint
                    elide: Text.ElideMiddle
                    font: MirelTokens.uiFont(10.5, Font.Normal)
                    color: MirelTokens.Colors.textTertiary
                    opacity: root.hovering ? 0.95 : 0.65
                }
                Rectangle {
                    id: chip
                    visible: root.trailingKind === "tag"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    width: chipText.implicitWidth + 12
                    height: chipText.implicitHeight + 4
                    radius: height / 2
                    color: MirelTokens.Colors.bgSurface
                    border.width: 1
                    border.color: MirelTokens.Colors.borderHairline
                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: root.tag
                        font: MirelTokens.uiFont(10, Font.Medium)
                        color: MirelTokens.Colors.textSecondary
                    }
                }
                Text {
                    id: metaText
                    visible: root.trailingKind === "meta"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    text: root.meta
                    font: MirelTokens.Typography.rowMeta
                    color: MirelTokens.Colors.textTertiary
                }
            }
        }
    }
}
