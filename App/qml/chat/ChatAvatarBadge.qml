pragma ComponentBehavior: Bound

import QtQuick
import Mirel.App
import Mirel.DesignSystem

// The avatar of a bot or of the user in the transcript, drawn from its
// colour and the initial of its name: a rounded square for a bot (with a
// turning outline while it runs), a circle for the user.
Item {
    id: root
    property string name
    // "#RRGGBB"; undefined, empty or the default grey draw the default colour.
    property var colorHex
    property real size: 20
    property bool isUser: false
    property bool running: false

    readonly property bool hasOwnColor: {
        if (typeof colorHex !== "string")
            return false
        const c = colorHex.trim().toUpperCase()
        return c.length > 0 && c !== "#8E8E93"
    }
    // A bot without a colour of its own is drawn in the badge's green.
    readonly property color baseColor: hasOwnColor ? MirelTokens.mirelHex(colorHex) : Qt.rgba(0.13, 0.79, 0.54, 1)
    readonly property string initial: name.length > 0 ? String.fromCodePoint(name.codePointAt(0)).toUpperCase() : ""

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.fill: parent
        radius: root.isUser ? width / 2 : width * 0.28
        color: root.baseColor
        Text {
            anchors.centerIn: parent
            text: root.initial
            textFormat: Text.PlainText
            font: MirelTokens.uiFont(root.size * 0.5, Font.DemiBold)
            color: "white"
        }
    }
    Rectangle {
        objectName: "chat.avatar.running"
        visible: root.running
        anchors.fill: parent
        anchors.margins: -2
        radius: root.isUser ? width / 2 : width * 0.3
        color: "transparent"
        border.width: 1.5
        border.color: MirelTokens.Colors.statusRunning
        SequentialAnimation on opacity {
            running: root.running
            loops: Animation.Infinite
            NumberAnimation { from: 1; to: 0.35; duration: 700; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 0.35; to: 1; duration: 700; easing.type: Easing.InOutQuad }
        }
    }
}
