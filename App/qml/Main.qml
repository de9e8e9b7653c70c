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

    // The application's state and the window's layout, given by the entry;
    // every view below is handed what it reads from these two.
    required property AppSession session
    required property LayoutController layoutController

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
