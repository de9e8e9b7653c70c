import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// A colour picker drawn from plain gradients and rectangles, so it paints
// the same with or without a GPU: a saturation/brightness field over the
// chosen hue, a hue strip, a "#RRGGBB" field and 取消 / 好. `start(color)`
// takes the colour to begin from; `accepted` hands on the colour chosen,
// `canceled` reports that the user left without one.
Item {
    id: root
    signal accepted(color chosen)
    signal canceled()

    // The colour being picked, as hue, saturation and value (0...1 each).
    property real hue: 0
    property real saturation: 0
    property real value: 1
    readonly property color color: Qt.hsva(hue, saturation, value, 1)
    readonly property string hex: BotRenameSupport.hexOfColor(color)

    function start(initial) {
        const c = Qt.color(initial)
        hue = c.hsvHue >= 0 ? c.hsvHue : 0
        saturation = c.hsvSaturation
        value = c.hsvValue
        hexField.text = hex
    }
    // Takes "#RRGGBB" or "RRGGBB"; anything else leaves the colour as it is.
    function takeHex(text) {
        const t = text.trim()
        if (!/^#?[0-9A-Fa-f]{6}$/.test(t))
            return false
        start(t.startsWith("#") ? t : "#" + t)
        return true
    }
    function accept() {
        if (hexField.text.toUpperCase() !== hex)
            takeHex(hexField.text)
        root.accepted(root.color)
    }

    implicitWidth: 180
    implicitHeight: layout.implicitHeight
    Keys.onEscapePressed: event => {
        root.canceled()
        event.accepted = true
    }

    Column {
        id: layout
        width: root.width
        spacing: 8

        // Saturation grows to the right, brightness upwards.
        Rectangle {
            id: field
            objectName: "bot.colorPopover.picker.field"
            width: parent.width
            height: 112
            radius: 4
            border.width: 1
            border.color: MirelTokens.Colors.borderHairline
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "white" }
                GradientStop { position: 1; color: Qt.hsva(root.hue, 1, 1, 1) }
            }
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: "black" }
                }
            }
            Rectangle {
                width: 10
                height: 10
                radius: 5
                x: root.saturation * field.width - width / 2
                y: (1 - root.value) * field.height - height / 2
                color: "transparent"
                border.width: 2
                border.color: root.value > 0.6 && root.saturation < 0.4 ? "black" : "white"
            }
            MouseArea {
                anchors.fill: parent
                function take(mouse) {
                    root.saturation = Math.max(0, Math.min(1, mouse.x / width))
                    root.value = Math.max(0, Math.min(1, 1 - mouse.y / height))
                    hexField.text = root.hex
                }
                onPressed: mouse => take(mouse)
                onPositionChanged: mouse => take(mouse)
            }
        }

        Rectangle {
            id: hueStrip
            objectName: "bot.colorPopover.picker.hue"
            width: parent.width
            height: 12
            radius: 3
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0 / 6; color: "#FF0000" }
                GradientStop { position: 1 / 6; color: "#FFFF00" }
                GradientStop { position: 2 / 6; color: "#00FF00" }
                GradientStop { position: 3 / 6; color: "#00FFFF" }
                GradientStop { position: 4 / 6; color: "#0000FF" }
                GradientStop { position: 5 / 6; color: "#FF00FF" }
                GradientStop { position: 6 / 6; color: "#FF0000" }
            }
            Rectangle {
                width: 4
                height: parent.height + 4
                y: -2
                x: root.hue * hueStrip.width - width / 2
                radius: 2
                color: "white"
                border.width: 1
                border.color: Qt.rgba(0, 0, 0, 0.35)
            }
            MouseArea {
                anchors.fill: parent
                anchors.margins: -3
                function take(mouse) {
                    root.hue = Math.max(0, Math.min(1, (mouse.x - 3) / hueStrip.width))
                    hexField.text = root.hex
                }
                onPressed: mouse => take(mouse)
                onPositionChanged: mouse => take(mouse)
            }
        }

        Row {
            spacing: 6
            width: parent.width
            Rectangle {
                width: 22
                height: 22
                radius: 4
                anchors.verticalCenter: parent.verticalCenter
                color: root.color
                border.width: 1
                border.color: MirelTokens.Colors.borderHairline
            }
            MirelTextField {
                id: hexField
                a11yId: "bot.colorPopover.picker.hex"
                width: parent.width - 22 - 6
                placeholderText: "#RRGGBB"
                Accessible.name: qsTranslate("L10n", "自定义颜色")
                maximumLength: 7
                validator: RegularExpressionValidator { regularExpression: /#?[0-9A-Fa-f]{0,6}/ }
                onTextEdited: root.takeHex(text)
                onAccepted: root.accept()
            }
        }

        Row {
            anchors.right: parent.right
            spacing: 6
            MirelButton {
                a11yId: "bot.colorPopover.picker.cancel"
                title: "取消"
                small: true
                onClicked: root.canceled()
            }
            MirelButton {
                a11yId: "bot.colorPopover.picker.ok"
                title: "好"
                small: true
                prominent: true
                onClicked: root.accept()
            }
        }
    }
}
