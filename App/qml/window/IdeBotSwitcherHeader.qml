import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The components below read this view's ids through the context they are
// made in. A Loader makes its items in a context of its own, where Qt 6.4
// refuses bound components, so qmllint cannot follow these reads.
// qmllint disable unqualified

// The 40-point header above the IDE layout's compact conversation: the
// pinned bots as pill tabs in a wheel-scrolled strip (each with the bot's
// context menu), the all-bots button
// with its popover and the new-bot button with its sheet.
Item {
    id: root
    required property AppSession session
    required property LayoutController layoutController
    property bool showBotEditor: false

    // Bot names by id, re-read whenever the bots change.
    property int botsRevision: 0
    function botName(id) {
        botsRevision
        const row = session.roster.bots.indexOfId(id)
        return row < 0 ? undefined : session.roster.bots.get(row).name // qmllint disable type
    }

    Connections {
        target: root.session.roster.bots
        function onRowsReplaced() { ++root.botsRevision }
    }

    implicitHeight: 40
    height: 40

    Row {
        x: 10
        width: root.width - 20
        height: parent.height
        spacing: 6

        HorizontalWheelTabStrip {
            id: strip
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - allBots.width - newBot.width - 2 * parent.spacing
            fixedHeight: 26
            spacing: 6
            selectedID: root.session.roster.currentBotID

            Repeater {
                model: root.session.roster.pinnedBotIDs
                delegate: MirelPillTab {
                    id: pill
                    required property string modelData
                    readonly property var stripItemID: modelData
                    readonly property var name: root.botName(modelData)
                    // A pinned id without a bot takes no place.
                    visible: name !== undefined
                    title: name !== undefined ? name : ""
                    isSelected: root.session.roster.currentBotID === modelData
                    size: "compact"
                    activeStyle: "surfaceActive"
                    // A name longer than the whole strip is cut to fit it;
                    // every other one shows whole, scrolled into sight.
                    maximumWidth: strip.width > 0 ? strip.width : Infinity
                    a11yId: "panel.mode2.activeBot." + modelData
                    onClicked: root.session.selectBot(modelData)
                    focusPolicy: Qt.TabFocus
                    Keys.onPressed: event => contextMenu.takeMenuKey(event)

                    // The pill drags its bot like a sidebar row, and
                    // carries the bot's context menu.
                    RowDragSource {
                        anchors.fill: parent
                        payload: pill.modelData
                        label: VisibleText.name(pill.title)
                    }
                    BotRenameContextMenu {
                        id: contextMenu
                        anchors.fill: parent
                        botID: pill.modelData
                        botName: pill.title
                        session: root.session
                    }
                }
            }
        }

        MirelPlainButton {
            id: allBots
            objectName: "panel.mode2.allBots"
            Accessible.role: Accessible.Button
            Accessible.name: L10n.Chrome.allBots
            Accessible.description: L10n.AllBots.shortcut
            ToolTip.text: L10n.AllBots.shortcut
            ToolTip.visible: hovered
            ToolTip.delay: 600
            anchors.verticalCenter: parent.verticalCenter
            hoverEnabled: true
            focusPolicy: Qt.TabFocus
            leftPadding: 9
            rightPadding: 9
            topPadding: 0
            bottomPadding: 0
            height: 26
            contentItem: Text {
                textFormat: Text.PlainText
                text: L10n.Chrome.allBots
                font: MirelTokens.uiFont(11.5, Font.Medium)
                color: MirelTokens.Colors.textPrimary
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: MirelTokens.Radius.pill
                color: MirelTokens.Colors.bgSurface
                border.width: 1
                border.color: MirelTokens.Colors.borderHairline
            }
            onClicked: root.session.sidebar.showsAllBots = !root.session.sidebar.showsAllBots

            FlagPopup {
                objectName: "panel.mode2.allBotsPopover"
                keepsContent: true
                shown: root.session.sidebar.showsAllBots
                onDismissed: root.session.sidebar.showsAllBots = false
                x: allBots.width - width
                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                content: Component {
                    AllBotsPopoverSlot {
                        session: root.session
                        layoutController: root.layoutController
                    }
                }
            }
        }

        MirelIconButton {
            id: newBot
            anchors.verticalCenter: parent.verticalCenter
            systemName: "plus"
            helpText: L10n.Sidebar.newBot
            a11yId: "panel.mode2.newBot"
            isActive: false
            filled: true
            onClicked: root.showBotEditor = true
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: MirelTokens.Colors.borderHairline
    }

    FlagPopup {
        objectName: "panel.mode2.newBotSheet"
        sheet: true
        // Closed by its buttons and Escape only, never by a click beside it.
        closePolicy: Popup.CloseOnEscape
        shown: root.showBotEditor
        onDismissed: root.showBotEditor = false
        content: Component {
            NewBotSheetSlot {
                session: root.session
                layoutController: root.layoutController
                initialWorkspaceID: ""
                onClose: root.showBotEditor = false
            }
        }
    }
}
