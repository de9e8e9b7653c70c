import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The members popover and the rows' buttons are made by Loaders, in a
// context of their own where Qt 6.4 refuses bound components, so qmllint
// cannot follow their reads of this view's ids.
// qmllint disable unqualified

// The 40-point strip over a group chat's transcript: the group's badge and
// name, its member count, the board button (the task board in the
// inspector) and the members button with the members popover, from which a
// member is messaged directly.
Item {
    id: root
    objectName: "chat.groupStrip"
    required property AppSession session
    // The group (the current bot), its members (bots) and the stage's flag.
    required property var currentBot
    required property var members
    property bool compact: false
    property bool showsMembersPopover: false
    // "看板": the stage shows the board, wherever the window keeps it.
    signal boardRequested()

    readonly property bool hasCurrentBot: !!currentBot && currentBot.id !== ""
    readonly property var memberItems: ChatStageRules.groupMemberItems(members, session.composer.selectedModel)

    implicitHeight: 40
    height: 40

    component StripButton: MirelPlainButton {
        id: stripButton
        property string symbol
        property real symbolSize: 11.5
        focusPolicy: Qt.TabFocus
        leftPadding: 8
        rightPadding: 8
        topPadding: 4
        bottomPadding: 4
        Accessible.role: Accessible.Button
        Accessible.name: text
        contentItem: Row {
            spacing: 4
            MirelSymbol {
                anchors.verticalCenter: parent.verticalCenter
                systemName: stripButton.symbol
                size: stripButton.symbolSize
                color: MirelTokens.Colors.textSecondary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: stripButton.text
                font: MirelTokens.uiFont(11.5, Font.Medium)
                color: MirelTokens.Colors.textSecondary
            }
        }
        background: Rectangle {
            radius: 6
            color: MirelTokens.Colors.bgSurface
        }
    }

    Row {
        id: leading
        x: root.compact ? 12 : 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        MirelBotBadge {
            visible: root.hasCurrentBot
            anchors.verticalCenter: parent.verticalCenter
            isGroup: true
            size: 18
            status: root.hasCurrentBot ? ["idle", "running", "waiting"][root.currentBot.status] || "idle" : "idle"
            colorHex: root.hasCurrentBot ? root.currentBot.iconColorHex : ""
        }
        Text {
            objectName: "chat.groupStrip.name"
            visible: root.hasCurrentBot
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, Math.max(60, root.width - trailing.width - 160))
            textFormat: Text.PlainText
            text: root.hasCurrentBot ? VisibleText.name(root.currentBot.name) : ""
            elide: Text.ElideRight
            maximumLineCount: 1
            font: MirelTokens.uiFont(12.5, Font.DemiBold)
            color: MirelTokens.Colors.textPrimary
        }
        Text {
            objectName: "chat.groupStrip.count"
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: qsTranslate("L10n", "%1 位成员").arg(root.members.length)
            font: MirelTokens.uiFont(11.5)
            color: MirelTokens.Colors.textTertiary
        }
    }

    Row {
        id: trailing
        anchors { right: parent.right; rightMargin: root.compact ? 12 : 20; verticalCenter: parent.verticalCenter }
        spacing: 8
        StripButton {
            objectName: "chat.groupStrip.board"
            text: qsTranslate("L10n", "看板")
            symbol: "checklist"
            onClicked: root.boardRequested()
        }
        StripButton {
            id: membersButton
            objectName: "chat.groupStrip.members"
            text: qsTranslate("L10n", "成员")
            symbol: "person.2"
            symbolSize: 12
            onClicked: root.showsMembersPopover = !root.showsMembersPopover

            FlagPopup {
                objectName: "chat.groupStrip.membersPopover"
                shown: root.showsMembersPopover
                onDismissed: root.showsMembersPopover = false
                x: membersButton.width - width
                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                content: Component {
                    GroupMembersPopoverView {
                        groupTitle: root.hasCurrentBot ? root.currentBot.name : "Mirel"
                        members: root.memberItems
                        onStartDirectMessage: item => {
                            root.session.selectBot(item.id)
                            root.showsMembersPopover = false
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: MirelTokens.Colors.borderHairline
    }
}
