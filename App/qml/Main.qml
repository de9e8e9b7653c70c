import QtQuick
import QtQuick.Window
import Mirel.DesignSystem
import Mirel.App

// The application's one window: frameless, with its own chrome bar, 1280 by
// 820 at start and never smaller than 960 by 640. It shows MainWindowView
// (MainWindowView.qml, which lists the slots other views fill) and
// owns the application's menu commands and their shortcuts.
Window {
    id: mainWindow
    objectName: "main.window"
    width: 1280
    height: 820
    minimumWidth: 960
    minimumHeight: 640
    visible: true
    title: Qt.application.name
    flags: Qt.Window | Qt.FramelessWindowHint
    color: MirelTokens.Colors.bgWindow

    // Qt's own controls in this window (tooltips, plain menus, the folder
    // and file dialogs) take their colours from the design tokens, so they
    // follow the appearance like the rest of the window.
    palette.window: MirelTokens.Colors.bgSurfaceElevated
    palette.windowText: MirelTokens.Colors.textPrimary
    palette.base: MirelTokens.Colors.bgWindow
    palette.alternateBase: MirelTokens.Colors.bgSurface
    palette.text: MirelTokens.Colors.textPrimary
    palette.placeholderText: MirelTokens.Colors.textTertiary
    palette.button: MirelTokens.Colors.bgSurface
    palette.buttonText: MirelTokens.Colors.textPrimary
    palette.brightText: MirelTokens.Colors.bgWindow
    palette.highlight: MirelTokens.Colors.accentPrimary
    palette.highlightedText: "#FFFFFF"
    palette.toolTipBase: MirelTokens.Colors.bgSurfaceElevated
    palette.toolTipText: MirelTokens.Colors.textPrimary
    palette.link: MirelTokens.Colors.accentPrimary
    palette.light: MirelTokens.Colors.bgSurfaceElevated
    palette.midlight: MirelTokens.Colors.bgSurface
    palette.mid: MirelTokens.Colors.textTertiary
    palette.dark: MirelTokens.Colors.textSecondary
    palette.shadow: MirelTokens.Colors.textTertiary

    // The application's state and the window's layout, given by the entry;
    // every view below is handed what it reads from these two.
    required property AppSession session
    required property LayoutController layoutController

    // Every `ToolTip.text` of the application is drawn through it.
    MirelToolTipTheme {}

    ApplicationCommands {
        id: commands
        session: mainWindow.session
        layoutController: mainWindow.layoutController
    }
    onVisibleChanged: {
        if (visible)
            content.cameOnScreen()
    }
    Component.onCompleted: {
        if (visible)
            content.cameOnScreen()
    }

    MainWindowView {
        id: content
        objectName: "main.content"
        anchors.fill: parent
        session: mainWindow.session
        layoutController: mainWindow.layoutController
        applicationMenu: commands.menu
    }
}
