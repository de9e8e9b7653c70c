import QtQuick
import QtQuick.Window
import Mirel.DesignSystem
import "window"

// The application's one window: frameless, with its own chrome bar, 1280 by
// 820 at start and never smaller than 960 by 640. It shows MainWindowView
// (window/MainWindowView.qml, which lists the slots other views fill) and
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

    readonly property var session: typeof appSession !== "undefined" ? appSession : null
    readonly property var windowLayout: typeof layoutController !== "undefined" ? layoutController : null
    readonly property bool ready: session !== null && windowLayout !== null


    Loader {
        id: commands
        active: mainWindow.ready
        sourceComponent: ApplicationCommands {
            session: mainWindow.session
            layoutController: mainWindow.windowLayout
        }
    }
    onVisibleChanged: {
        if (visible && content.item)
            content.item.cameOnScreen()
    }

    Loader {
        id: content
        objectName: "main.content"
        anchors.fill: parent
        active: mainWindow.ready
        sourceComponent: MainWindowView {
            session: mainWindow.session
            layoutController: mainWindow.windowLayout
            applicationMenu: commands.item ? commands.item.menu : null
        }
        onLoaded: if (mainWindow.visible) item.cameOnScreen()
    }
}
