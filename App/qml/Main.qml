import QtQuick
import QtQuick.Window

Window {
    id: mainWindow
    objectName: "main.window"
    width: 1280
    height: 820
    minimumWidth: 960
    minimumHeight: 640
    visible: true
    title: "Mirel"
    // The app draws its own chrome bar.
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "#F6F5F2"

    Text {
        anchors.centerIn: parent
        text: "Mirel"
        font.pixelSize: 28
        color: "#3A3A3C"
    }
}
