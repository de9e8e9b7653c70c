import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The components below read this view's ids through the context they are
// made in. A Loader makes its items in a context of its own, where Qt 6.4
// refuses bound components, so qmllint cannot follow these reads.
// qmllint disable unqualified

// The content of the main window: the chrome bar above the active layout
// (chat or IDE, by the layout controller's mode), the settings sheet and the
// full-window image lightbox. Each time the window comes on screen it
// applies the MIREL_APPEARANCE override and asks the session to start the
// default engine (the session does so only once per process).
//
// The places that other views fill are slot files in slots/, each built
// here or by the layouts with an objectName "slot.<name>":
//   slot.sidebar          SidebarSlot            chat layout, left pane
//   slot.settingsFooter   SettingsFooterSlot     under the left pane (IDE; the sidebar's own in chat)
//   slot.chatStage        ChatStageSlot          chat centre (compact: false), IDE right (compact: true)
//   slot.composer         ComposerSlot           inside the chat stage, at its bottom
//   slot.fileTree         FileTreeSlot           inspector "files" tab, IDE left "files" tab
//   slot.preview          PreviewSlot            inspector "preview" tab, IDE centre
//   slot.openFileTabs     OpenFileTabsSlot       IDE centre, above the preview
//   slot.taskBoard        TaskBoardSlot          inspector "board" tab
//   slot.plugins          PluginsSlot            inspector "plugins" tab, IDE left "plugins" tab
//   slot.memory           MemorySlot             inspector "memory" tab, IDE left "memory" tab
//   slot.terminalPanel    TerminalPanelSlot      inspector "terminal" tab with an active session
//   slot.terminalDrawer   TerminalDrawerSlot     IDE centre, at its bottom
//   slot.botProfile       BotProfileSlot         inspector "botProfile" tab, IDE profile sheet
//   slot.userProfile      UserProfileSlot        inspector "userProfile" tab, IDE profile sheet
//   slot.inlineLauncher   InlineLauncherSlot     inspector body without a tab to show
//   slot.inspectorLauncher InspectorLauncherPopoverSlot  popover of the inspector's "+"
//   slot.allBots          AllBotsPopoverSlot     popover of the IDE header's all-bots button
//   slot.newBotSheet      NewBotSheetSlot        sheet of the IDE header's "+"
//   slot.quickSearch      QuickSearchSlot        Ctrl+K sheet of the chrome bar
//   slot.settings         SettingsSheetSlot      settings sheet (layoutController.showsSettings)
//   slot.lightbox         LightboxSlot           over the whole window (session.composer.lightbox.state)
// A view drops in by replacing its slot file's placeholder content; the
// frame stays as it is.
Item {
    id: root
    required property AppSession session
    required property LayoutController layoutController
    property Menu applicationMenu: null

    readonly property alias chrome: chrome
    readonly property Item activeLayout: layoutLoader.item as Item
    // A state without images shows nothing and takes no clicks.
    readonly property bool showsLightbox: session.composer.lightbox.state.images.length > 0

    function cameOnScreen() {
        WindowSupport.applyAppearanceOverride()
        if (typeof session.bootstrapDefaultEngineIfNeeded === "function")
            session.bootstrapDefaultEngineIfNeeded()
    }

    // The window calls this each time it comes on screen.
    Rectangle {
        anchors.fill: parent
        color: MirelTokens.Colors.bgWindow
    }

    WindowChromeView {
        id: chrome
        z: 10
        anchors { left: parent.left; right: parent.right; top: parent.top }
        session: root.session
        layoutController: root.layoutController
        applicationMenu: root.applicationMenu
    }

    // The layout not shown (and all it holds) is read only once the mode
    // turns to it.
    ViewLoader {
        id: layoutLoader
        objectName: "main.layout"
        anchors { left: parent.left; right: parent.right; top: chrome.bottom; bottom: parent.bottom }
        clip: true
        view: root.layoutController.mode === "ide" ? "LayoutMode2View.qml" : "LayoutMode1View.qml"
        viewProperties: ({ session: root.session, layoutController: root.layoutController })
    }

    FlagPopup {
        id: settingsSheet
        objectName: "main.settingsSheet"
        sheet: true
        buildsInSlices: true
        shown: root.layoutController.showsSettings
        onDismissed: root.layoutController.showsSettings = false
        content: Component {
            SettingsSheetSlot {
                session: root.session
                layoutController: root.layoutController
            }
        }
    }

    ViewLoader {
        id: lightbox
        anchors.fill: parent
        z: 100
        shows: root.showsLightbox
        view: "LightboxSlot.qml"
        viewProperties: ({ session: root.session, layoutController: root.layoutController })
    }

    // The views that loaders read by name on first showing: read in the
    // background once the first frame is out, so that showing one later
    // costs no more than it did when all of them were read at start.
    readonly property var laterViews: ["LayoutMode2View.qml", "LightboxSlot.qml", "InspectorInlineLauncherView.qml",
                                       "PreviewSlot.qml", "TaskBoardSlot.qml", "PluginsSlot.qml", "MemorySlot.qml",
                                       "TerminalPanelSlot.qml", "BotProfileSlot.qml", "UserProfileSlot.qml"]
    property var readViews: []
    Connections {
        target: root.Window.window
        enabled: root.readViews.length === 0
        function onFrameSwapped() {
            root.readViews = root.laterViews.map(view => Qt.createComponent(view, Component.Asynchronous))
        }
    }

    WindowResizeEdges {
        anchors.fill: parent
        z: 50
    }
}
