pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.inspectorLauncher": the content of the inspector's "+" popover;
// an entry opens its panel through the session, which closes the popover.
Item {
    id: root
    objectName: "slot.inspectorLauncher"
    required property var session
    required property var layoutController

    readonly property var entries: [
        { kind: "files", value: InspectorKinds.InspectorKind.files, title: L10n.Launcher.files, symbol: "folder" },
        { kind: "plugins", value: InspectorKinds.InspectorKind.plugins, title: L10n.Launcher.plugins,
          symbol: "puzzlepiece.extension" },
        { kind: "memory", value: InspectorKinds.InspectorKind.memory, title: L10n.Launcher.memory, symbol: "brain" },
        { kind: "terminal", value: InspectorKinds.InspectorKind.terminal, title: L10n.Launcher.terminal,
          symbol: "terminal" }
    ]

    implicitWidth: 220
    implicitHeight: column.implicitHeight + 16

    Column {
        id: column
        x: 8
        y: 8
        width: root.width - 16
        spacing: 2

        Text {
            textFormat: Text.PlainText
            leftPadding: 6
            bottomPadding: 4
            text: L10n.Launcher.title
            font: MirelTokens.uiFont(11, Font.Medium)
            color: MirelTokens.Colors.textTertiary
        }
        Repeater {
            model: root.entries
            delegate: AbstractButton {
                id: entry
                required property var modelData
                objectName: "slot.inspectorLauncher." + modelData.kind
                Accessible.role: Accessible.MenuItem
                Accessible.name: modelData.title
                width: column.width
                height: 28
                hoverEnabled: true
                leftPadding: 6
                contentItem: Row {
                    spacing: 8
                    MirelSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        systemName: entry.modelData.symbol
                        size: 12
                        color: MirelTokens.Colors.textSecondary
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.modelData.title
                        font: MirelTokens.uiFont(12.5)
                        color: MirelTokens.Colors.textPrimary
                    }
                }
                background: Rectangle {
                    radius: MirelTokens.Radius.control
                    color: entry.hovered ? MirelTokens.Colors.bgSurfaceHover : "transparent"
                }
                onClicked: root.session.openInspector(modelData.value)
            }
        }
    }
}
