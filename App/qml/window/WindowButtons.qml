pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The window's close, minimise and zoom buttons, drawn by the chrome bar in
// the place the system buttons would take: three 12-point circles, 20 points
// apart from x 14, that show their symbols while the pointer is over any of
// them.
Item {
    id: root
    signal closeRequested()
    signal minimizeRequested()
    signal zoomRequested()

    readonly property bool hovering: hover.hovered

    implicitWidth: 74
    implicitHeight: 44

    HoverHandler {
        id: hover
    }

    // The model holds no colour, so an appearance change recolours the
    // buttons instead of rebuilding them.
    Repeater {
        model: [
            { id: "chrome.window.close", symbol: "xmark", name: "关闭" },
            { id: "chrome.window.minimize", symbol: "minus", name: "最小化" },
            { id: "chrome.window.zoom", symbol: "plus", name: "缩放" }
        ]
        delegate: MirelPlainButton {
            id: button
            required property var modelData
            required property int index
            readonly property color fill: index === 0 ? MirelTokens.Colors.statusDanger
                                        : index === 1 ? MirelTokens.Colors.statusWaiting
                                                      : MirelTokens.Colors.statusRunning
            objectName: modelData.id
            Accessible.role: Accessible.Button
            Accessible.name: modelData.name
            focusPolicy: Qt.NoFocus
            x: 14 + index * 20
            width: 14
            height: 14
            y: Math.round((root.height - height) / 2)
            padding: 0
            contentItem: MirelSymbol {
                systemName: button.modelData.symbol
                size: 9
                weight: Font.Bold
                color: Qt.darker(button.fill, 2.6)
                visible: root.hovering
            }
            background: Rectangle {
                anchors.centerIn: parent
                width: 12
                height: 12
                radius: 6
                color: button.fill
                border.width: MirelTokens.hairlineWidth
                border.color: MirelTokens.Colors.borderHairline
            }
            onClicked: {
                if (index === 0)
                    root.closeRequested()
                else if (index === 1)
                    root.minimizeRequested()
                else
                    root.zoomRequested()
            }
        }
    }
}
