import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The components below read this view's ids through the context they are
// made in. A Loader makes its items in a context of its own, where Qt 6.4
// refuses bound components, so qmllint cannot follow these reads.
// qmllint disable unqualified

// The IDE layout: the icon-tabbed left pane (file tree, plug-ins, memory)
// with the settings footer; the open-file tabs, the file preview and the
// terminal drawer in the centre; the compact conversation with its bot
// switcher on the right. Bot and user profiles open in a sheet.
Item {
    id: root
    required property AppSession session
    required property LayoutController layoutController

    readonly property alias panes: panes
    // The drawer shows only while it is marked visible and a terminal
    // session exists; the store is re-read on every terminal change.
    readonly property bool showsDrawer: {
        session.terminal.terminalEpoch
        return session.terminal.isTerminalDrawerVisible && WindowSupport.terminalSessionCount(session) > 0
    }
    readonly property bool showsProfile: session.profiles.ideProfileTarget.id !== ""

    DualSplitPanes {
        id: panes
        anchors.fill: parent
        layoutController: root.layoutController

        leftPane: Component {
            MirelGlassSurface {
                objectName: "panel.mode2.left"
                Accessible.role: Accessible.Pane
                Accessible.name: L10n.Panel.files
                material: "sidebar"
                IdeIconTabBar {
                    id: iconTabs
                    anchors { left: parent.left; right: parent.right; top: parent.top }
                    a11yId: "panel.mode2.leftTabs"
                    selection: root.layoutController.ideLeftTab
                    onActivated: tab => root.layoutController.ideLeftTab = tab
                }
                Loader {
                    objectName: "panel.mode2.leftBody"
                    anchors { left: parent.left; right: parent.right; top: iconTabs.bottom; bottom: footer.top }
                    sourceComponent: root.layoutController.ideLeftTab === "plugins" ? pluginsBody
                                   : root.layoutController.ideLeftTab === "memory" ? memoryBody : filesBody
                }
                SettingsFooterSlot {
                    id: footer
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                    session: root.session
                    layoutController: root.layoutController
                }
            }
        }
        centerPane: Component {
            Item {
                objectName: "panel.mode2.center"
                Accessible.role: Accessible.Pane
                Accessible.name: L10n.Panel.preview
                OpenFileTabsSlot {
                    id: fileTabs
                    anchors { left: parent.left; right: parent.right; top: parent.top }
                    session: root.session
                    layoutController: root.layoutController
                }
                PreviewSlot {
                    anchors { left: parent.left; right: parent.right; top: fileTabs.bottom; bottom: drawer.top }
                    session: root.session
                    layoutController: root.layoutController
                    file: root.session.files.selectedFile
                    fillsWindow: true
                }
                Loader {
                    id: drawer
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                    active: root.showsDrawer
                    // The drawer is exactly the session's drawer height (a
                    // Loader of a set size sizes its item, not the reverse).
                    height: active ? root.session.terminal.terminalDrawerHeight : 0
                    sourceComponent: TerminalDrawerSlot {
                        session: root.session
                        layoutController: root.layoutController
                    }
                }
            }
        }
        rightPane: Component {
            MirelGlassSurface {
                objectName: "panel.mode2.right"
                Accessible.role: Accessible.Pane
                Accessible.name: L10n.Panel.chat
                material: "sidebar"
                IdeBotSwitcherHeader {
                    id: switcher
                    anchors { left: parent.left; right: parent.right; top: parent.top }
                    session: root.session
                    layoutController: root.layoutController
                }
                ChatStageSlot {
                    anchors { left: parent.left; right: parent.right; top: switcher.bottom; bottom: parent.bottom }
                    session: root.session
                    layoutController: root.layoutController
                    compact: true
                }
            }
        }
    }

    Component {
        id: filesBody
        FileTreeSlot { session: root.session; layoutController: root.layoutController; opensInInspector: false }
    }
    Component {
        id: pluginsBody
        PluginsSlot { session: root.session; layoutController: root.layoutController }
    }
    Component {
        id: memoryBody
        MemorySlot { session: root.session; layoutController: root.layoutController }
    }

    // The profile sheet, open while the session holds a profile target.
    FlagPopup {
        id: profileSheet
        objectName: "panel.mode2.profileSheet"
        sheet: true
        shown: root.showsProfile
        onDismissed: root.session.profiles.clearIdeProfileTarget()
        content: Component {
            Rectangle {
                id: sheetCard
                readonly property inspectorItem target: root.session.profiles.ideProfileTarget
                implicitWidth: 380
                implicitHeight: 480
                radius: MirelTokens.Radius.modal
                color: MirelTokens.Colors.bgWindow
                border.width: 1
                border.color: MirelTokens.Colors.borderHairline
                clip: true

                Item {
                    id: header
                    width: parent.width
                    height: Math.max(headerTitle.implicitHeight, closeButton.implicitHeight) + 20
                    Text {
                        textFormat: Text.PlainText
                        id: headerTitle
                        anchors { left: parent.left; leftMargin: 16; right: closeButton.left; rightMargin: 8 }
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheetCard.target.title || ""
                        font: MirelTokens.uiFont(13.5, Font.DemiBold)
                        color: MirelTokens.Colors.textPrimary
                        elide: Text.ElideRight
                    }
                    MirelPlainButton {
                        id: closeButton
                        objectName: "panel.mode2.profileSheet.close"
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                        text: "关闭"
                        hoverEnabled: true
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 3
                        bottomPadding: 3
                        contentItem: Text {
                            textFormat: Text.PlainText
                            text: closeButton.text
                            font: MirelTokens.uiFont(11.5)
                            color: MirelTokens.Colors.textPrimary
                        }
                        background: Rectangle {
                            radius: 5
                            color: closeButton.down ? MirelTokens.Colors.bgSurfaceActive
                                                    : (closeButton.hovered ? MirelTokens.Colors.bgSurfaceHover
                                                                           : MirelTokens.Colors.bgSurface)
                            border.width: 1
                            border.color: MirelTokens.Colors.borderHairline
                        }
                        onClicked: root.session.profiles.clearIdeProfileTarget()
                    }
                }
                Rectangle {
                    id: divider
                    anchors.top: header.bottom
                    width: parent.width
                    height: 1
                    color: MirelTokens.Colors.borderHairline
                }
                Loader {
                    anchors { left: parent.left; right: parent.right; top: divider.bottom; bottom: parent.bottom }
                    active: root.showsProfile
                    sourceComponent: sheetCard.target.kind === InspectorKinds.InspectorKind.botProfile ? botProfileSheetBody : userProfileSheetBody
                }
            }
        }
    }
    Component {
        id: botProfileSheetBody
        BotProfileSlot {
            session: root.session
            layoutController: root.layoutController
            botID: root.session.profiles.ideProfileTarget.targetID !== "" ? root.session.profiles.ideProfileTarget.targetID
                                                                        : root.session.roster.currentBotID
        }
    }
    Component {
        id: userProfileSheetBody
        UserProfileSlot { session: root.session; layoutController: root.layoutController }
    }
}
