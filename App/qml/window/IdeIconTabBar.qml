pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The three icon tabs at the top of the IDE layout's left pane. The owner
// keeps the selection and writes it from `activated`.
Item {
    id: root
    property string selection: "files"
    property string a11yId
    signal activated(string tab)

    readonly property var tabs: [
        { tab: "files", title: L10n.Panel.files, symbol: "folder" },
        { tab: "plugins", title: L10n.Panel.plugins, symbol: "puzzlepiece.extension" },
        { tab: "memory", title: L10n.Panel.memory, symbol: "doc.text" }
    ]

    objectName: a11yId
    Accessible.role: Accessible.PageTabList
    implicitHeight: 72
    height: 72

    Row {
        id: row
        x: 12
        width: root.width - 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Repeater {
            model: root.tabs
            delegate: MirelPlainButton {
                id: cell
                required property var modelData
                readonly property bool active: root.selection === modelData.tab

                objectName: root.a11yId + "." + modelData.tab
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.title
                Accessible.checked: active
                width: (row.width - row.spacing * (root.tabs.length - 1)) / root.tabs.length
                focusPolicy: Qt.TabFocus
                topPadding: 6
                bottomPadding: 6
                leftPadding: 0
                rightPadding: 0
                implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

                contentItem: Column {
                    spacing: 3
                    MirelSymbol {
                        anchors.horizontalCenter: parent.horizontalCenter
                        systemName: cell.modelData.symbol
                        size: 13
                        weight: cell.active ? Font.DemiBold : Font.Normal
                        color: cell.active ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: cell.modelData.title
                        font: MirelTokens.uiFont(11, cell.active ? Font.DemiBold : Font.Normal)
                        color: cell.active ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
                        horizontalAlignment: Text.AlignHCenter
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                }
                background: Rectangle {
                    radius: MirelTokens.Radius.pill
                    color: cell.active ? MirelTokens.Colors.bgSurfaceActive : "transparent"
                }
                onClicked: root.activated(modelData.tab)
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: MirelTokens.Colors.borderHairline
    }
}
