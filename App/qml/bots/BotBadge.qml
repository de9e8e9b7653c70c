import QtQuick
import Mirel.App
import Mirel.DesignSystem

// The avatar of a bot or group chat in the lists and the editor, drawn from
// its colour and the initial of its name: a rounded square in the bot's
// colour (the default grey is drawn in the badge's green) with the initial,
// or for a group a tinted tile with the grid glyph. A running bot gets a
// pulsing outline, a bot with an unseen reply a dot.
Item {
    id: root
    property string name
    property bool isGroup: false
    property string status: "idle"
    property real size: 20
    property string colorHex

    readonly property color accent: BotEditorRules.paintedColor(colorHex)
    readonly property string initial: {
        const clean = name.trim()
        return clean.length > 0 ? String.fromCodePoint(clean.codePointAt(0)).toUpperCase() : ""
    }

    readonly property real dotSize: Math.max(size * 0.46, 9)

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    Rectangle {
        id: card
        anchors.fill: parent
        radius: root.size * 0.27
        color: root.isGroup ? Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.15) : root.accent
        Text {
            visible: !root.isGroup
            anchors.centerIn: parent
            text: root.initial
            textFormat: Text.PlainText
            font: MirelTokens.uiFont(root.size * 0.5, Font.DemiBold)
            color: "white"
        }
        MirelSymbol {
            visible: root.isGroup
            anchors.centerIn: parent
            systemName: "square.grid.2x2.fill"
            size: root.size * 0.5
            weight: Font.Medium
            color: root.accent
        }
    }
    Rectangle {
        visible: root.status === "running"
        anchors.fill: parent
        anchors.margins: -2
        radius: card.radius + 2
        color: "transparent"
        border.width: 1.5
        border.color: MirelTokens.Colors.statusRunning
        SequentialAnimation on opacity {
            running: root.status === "running"
            loops: Animation.Infinite
            NumberAnimation { from: 1; to: 0.35; duration: 700; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 0.35; to: 1; duration: 700; easing.type: Easing.InOutQuad }
        }
    }
    Rectangle {
        visible: root.status === "waiting"
        width: root.dotSize
        height: width
        radius: width / 2
        anchors { right: parent.right; top: parent.top; rightMargin: -width / 3; topMargin: -width / 3 }
        color: MirelTokens.Colors.statusWaiting
        border.width: 1
        border.color: MirelTokens.Colors.bgWindow
        Text {
            anchors.centerIn: parent
            text: "!"
            font: MirelTokens.uiFont(root.dotSize * 0.7, Font.Bold)
            color: "white"
        }
    }
}
