import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The components below read this view's ids through the context they are
// made in. A Loader makes its items in a context of its own, where Qt 6.4
// refuses bound components, so qmllint cannot follow these reads.
// qmllint disable unqualified

// The window's own 44-point title bar: the window buttons, the pane toggles,
// the chat/IDE switcher, the terminal toggle (IDE layout only) and the
// light/dark toggle. Its empty area moves the window and zooms it on a
// double click; its search button opens quick search. Every change goes to the layout
// controller or the session.
Item {
    id: root
    required property AppSession session
    required property LayoutController layoutController
    // The application menu's commands, offered on a right click.
    property Menu applicationMenu: null

    readonly property bool isIde: layoutController.mode === "ide"
    readonly property bool isDark: MirelTokens.dark
    readonly property alias zoom: zoom

    objectName: "mirel.chrome"
    implicitHeight: 44
    height: 44

    WindowZoomController {
        id: zoom
    }

    MirelGlassSurface {
        anchors.fill: parent
        material: "sidebar"
    }

    // The empty area: press and drag moves the window through the window
    // system (only once the pointer really moves, so a double click still
    // reaches this area), a double click zooms it.
    MouseArea { // pointer only: moves and zooms the window through the window system
        id: dragArea
        objectName: "chrome.dragArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        property point pressPoint
        property bool moving: false
        onPressed: mouse => {
            pressPoint = Qt.point(mouse.x, mouse.y)
            moving = false
            if (mouse.button === Qt.RightButton && root.applicationMenu)
                root.applicationMenu.popup()
        }
        onPositionChanged: mouse => {
            if (moving || !(mouse.buttons & Qt.LeftButton))
                return
            if (Math.abs(mouse.x - pressPoint.x) + Math.abs(mouse.y - pressPoint.y) >= Qt.styleHints.startDragDistance) {
                moving = true
                if (root.Window.window)
                    root.Window.window.startSystemMove()
            }
        }
        onDoubleClicked: mouse => {
            if (mouse.button === Qt.LeftButton)
                zoom.toggle()
        }
    }

    Row {
        id: row
        anchors.fill: parent
        anchors.rightMargin: 12
        spacing: 8

        WindowButtons {
            anchors.verticalCenter: parent.verticalCenter
            onCloseRequested: root.Window.window.close()
            onMinimizeRequested: root.Window.window.showMinimized()
            onZoomRequested: zoom.toggle()
        }
        MirelIconButton {
            anchors.verticalCenter: parent.verticalCenter
            systemName: "sidebar.leading"
            helpText: L10n.Chrome.toggleLeft
            a11yId: "chrome.toggleLeft"
            onClicked: root.layoutController.panes.toggleLeft()
        }
        // The flexible spacer: clicks fall through to the empty area below.
        Item {
            width: row.width - x - trailing.width - row.spacing
            height: parent.height
        }
        Row {
            id: trailing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            MirelSegmentedPill {
                anchors.verticalCenter: parent.verticalCenter
                a11yId: "chrome.layoutSwitcher"
                options: [
                    { value: "chat", title: L10n.Layout.chatMode },
                    { value: "ide", title: L10n.Layout.ideMode }
                ]
                selection: root.layoutController.mode
                onActivated: value => {
                    if (value !== root.layoutController.mode)
                        root.layoutController.toggleMode()
                }
            }
            MirelIconButton {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.isIde
                systemName: "terminal"
                helpText: L10n.Chrome.toggleTerminal
                a11yId: "chrome.toggleTerminal"
                filled: root.session.terminal.isTerminalDrawerVisible
                onClicked: root.session.terminal.toggleTerminal(false, root.layoutController.panes.rightCollapsed,
                                                                 () => root.layoutController.panes.toggleRight())
            }
            MirelIconButton {
                anchors.verticalCenter: parent.verticalCenter
                systemName: root.isDark ? "sun.max" : "moon"
                helpText: root.isDark ? "切换浅色主题" : "切换深色主题"
                a11yId: "chrome.toggleTheme"
                onClicked: root.layoutController.windowAppearance.toggleLightDarkAppearance(root.isDark)
            }
            MirelIconButton {
                anchors.verticalCenter: parent.verticalCenter
                systemName: "sidebar.trailing"
                helpText: L10n.Chrome.toggleRight
                a11yId: "chrome.toggleRight"
                onClicked: root.layoutController.panes.toggleRight()
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: MirelTokens.Colors.borderHairline
    }

    // Quick search, whose key (Ctrl+K) the application's commands bind: a
    // button that takes no place and draws nothing, there for assistive
    // technology to find and press.
    MirelIconButton {
        width: 0
        height: 0
        opacity: 0
        systemName: "magnifyingglass"
        helpText: CommandKeys.hint("quickSearch")
        a11yId: "chrome.quickSearch"
        onClicked: root.session.files.showsQuickSearch = true
    }

    FlagPopup {
        id: quickSearch
        objectName: "chrome.quickSearchSheet"
        sheet: true
        keepsPlace: true
        shown: root.session.files.showsQuickSearch
        onDismissed: root.session.files.showsQuickSearch = false
        onOpened: contentItem.forceActiveFocus()
        content: Component {
            QuickSearchSlot {
                items: quickSearch.shown ? WindowSupport.quickSearchItems(root.session) : []
                onSelect: item => WindowSupport.chooseQuickSearchItem(root.session, item)
                onDismiss: root.session.files.showsQuickSearch = false
            }
        }
    }
}
