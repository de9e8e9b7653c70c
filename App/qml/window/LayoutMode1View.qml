import QtQuick
import Mirel.DesignSystem
import Mirel.App

// The components below read this view's ids through the context they are
// made in. A Loader makes its items in a context of its own, where Qt 6.4
// refuses bound components, so qmllint cannot follow these reads.
// qmllint disable unqualified

// The chat layout: the bot list on the left, the conversation in the
// centre, and the tabbed inspector on the right.
Item {
    id: root
    required property AppSession session
    required property LayoutController layoutController

    readonly property alias panes: panes

    // The first tab whose id is the active id; null when there is none.
    property int tabsRevision: 0
    readonly property var activeTab: {
        tabsRevision
        session.inspector.inspectorTabs.count
        const row = session.inspector.inspectorTabs.indexOfId(session.inspector.activeInspectorID)
        return row < 0 ? null : session.inspector.inspectorTabs.get(row)
    }
    // The terminal store is not observed: re-read on every terminal change.
    readonly property string activeTerminalID: {
        session.terminal.terminalEpoch
        return WindowSupport.activeTerminalID(session)
    }

    Connections {
        target: root.session.inspector.inspectorTabs
        function onRowsReplaced() { ++root.tabsRevision }
    }

    DualSplitPanes {
        id: panes
        anchors.fill: parent
        layoutController: root.layoutController

        leftPane: Component {
            MirelGlassSurface {
                objectName: "panel.mode1.left"
                Accessible.role: Accessible.Pane
                Accessible.name: L10n.Panel.bots
                material: "sidebar"
                SidebarSlot {
                    anchors.fill: parent
                    session: root.session
                    layoutController: root.layoutController
                }
            }
        }
        centerPane: Component {
            Item {
                objectName: "panel.mode1.center"
                Accessible.role: Accessible.Pane
                Accessible.name: L10n.Panel.chat
                ChatStageSlot {
                    anchors.fill: parent
                    session: root.session
                    layoutController: root.layoutController
                    compact: false
                }
            }
        }
        rightPane: Component {
            MirelGlassSurface {
                objectName: "panel.mode1.right"
                Accessible.role: Accessible.Pane
                material: "sidebar"
                InspectorTabBar {
                    id: tabBar
                    anchors { left: parent.left; right: parent.right; top: parent.top }
                    session: root.session
                    layoutController: root.layoutController
                }
                Loader {
                    id: body
                    // Another tab gets a panel of its own, even of the same kind.
                    readonly property string tabID: root.activeTab ? root.activeTab.id : ""
                    onTabIDChanged: {
                        active = false
                        active = true
                    }
                    objectName: "panel.mode1.inspectorBody"
                    anchors { left: parent.left; right: parent.right; top: tabBar.bottom; bottom: parent.bottom }
                    sourceComponent: root.inspectorBody(root.activeTab, root.activeTerminalID)
                }
            }
        }
    }

    function inspectorBody(tab, terminalID) {
        if (!tab)
            return launcherBody
        switch (tab.kind) {
        case "files": return filesBody
        case "preview": return previewBody
        case "board": return boardBody
        case "plugins": return pluginsBody
        case "memory": return memoryBody
        case "terminal": return terminalID.length > 0 ? terminalBody : terminalPlaceholderBody
        case "botProfile": return botProfileBody
        case "userProfile": return userProfileBody
        }
        return launcherBody
    }

    // Each body but the file tree is read by name when its tab is first
    // shown, not as the window starts.
    readonly property var paneProperties: ({ session: root.session, layoutController: root.layoutController })
    // Resolved again whenever the trees change: a tab restored from the
    // panel state shows its file once the file's root is known.
    readonly property var previewFile: activeTab && activeTab.fileID !== undefined && session.workspaces.treeRevision >= 0
                                       ? session.workspaces.resolveFileNodeValue(activeTab.fileID) : session.files.selectedFile
    readonly property string profileBotID: activeTab && activeTab.targetID !== undefined ? activeTab.targetID
                                                                                         : session.roster.currentBotID

    Component {
        id: launcherBody
        ViewLoader { view: "InspectorInlineLauncherView.qml"; viewProperties: root.paneProperties }
    }
    Component {
        id: filesBody
        FileTreeSlot { session: root.session; layoutController: root.layoutController; opensInInspector: true }
    }
    Component {
        id: previewBody
        ViewLoader {
            id: preview
            view: "PreviewSlot.qml"
            viewProperties: ({ session: root.session, layoutController: root.layoutController,
                               file: root.previewFile, fillsWindow: false })
            Binding { target: preview.item; property: "file"; value: root.previewFile; when: preview.item !== null }
        }
    }
    Component {
        id: boardBody
        ViewLoader { view: "TaskBoardSlot.qml"; viewProperties: root.paneProperties }
    }
    Component {
        id: pluginsBody
        ViewLoader { view: "PluginsSlot.qml"; viewProperties: root.paneProperties }
    }
    Component {
        id: memoryBody
        ViewLoader { view: "MemorySlot.qml"; viewProperties: root.paneProperties }
    }
    Component {
        id: terminalBody
        ViewLoader {
            id: terminal
            view: "TerminalPanelSlot.qml"
            viewProperties: ({ session: root.session, layoutController: root.layoutController,
                               sessionID: root.activeTerminalID })
            Binding { target: terminal.item; property: "sessionID"; value: root.activeTerminalID; when: terminal.item !== null }
        }
    }
    Component {
        id: terminalPlaceholderBody
        TerminalPlaceholder { session: root.session }
    }
    Component {
        id: botProfileBody
        ViewLoader {
            id: botProfile
            view: "BotProfileSlot.qml"
            viewProperties: ({ session: root.session, layoutController: root.layoutController,
                               botID: root.profileBotID })
            Binding { target: botProfile.item; property: "botID"; value: root.profileBotID; when: botProfile.item !== null }
        }
    }
    Component {
        id: userProfileBody
        ViewLoader { view: "UserProfileSlot.qml"; viewProperties: root.paneProperties }
    }
}
