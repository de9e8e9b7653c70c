import QtQuick
import Mirel.DesignSystem
import Mirel.App

// One row of the file tree: disclosure mark, icon, name (and the missing
// note), inset by depth. Folders toggle, files open (the panel decides how).
Item {
    id: row
    objectName: "tree." + nodeID
    property string nodeID
    property string name
    property int depth: 0
    property bool isFolder: false
    property bool isMissing: false
    property bool isExpanded: false
    property bool isActive: false
    property string symbol: "doc"
    signal activated

    implicitHeight: label.implicitHeight + 10
    height: implicitHeight

    Accessible.role: isFolder ? Accessible.TreeItem : Accessible.Button
    Accessible.name: name
    Accessible.onPressAction: row.activated()
    activeFocusOnTab: true
    Keys.onReturnPressed: row.activated()
    Keys.onSpacePressed: row.activated()

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: row.isActive ? MirelTokens.Colors.bgSurfaceActive
                            : (hover.containsMouse || row.activeFocus) ? MirelTokens.Colors.bgSurfaceHover : "transparent"
    }

    Row {
        id: label
        x: 8 + row.depth * 16
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - x - 8
        spacing: 6

        Item {
            width: 10
            height: parent.height
            MirelSymbol {
                anchors.centerIn: parent
                visible: row.isFolder
                systemName: row.isExpanded ? "chevron.down" : "chevron.right"
                size: 9
                weight: Font.DemiBold
                color: MirelTokens.Colors.textTertiary
            }
        }
        MirelSymbol {
            anchors.verticalCenter: parent.verticalCenter
            systemName: row.symbol
            size: 11
            color: MirelTokens.Colors.textSecondary
        }
        Text {
            textFormat: Text.PlainText
            id: nameText
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, label.width - 10 - 6 - 11 - 12 - (missingText.visible ? missingText.implicitWidth + 6 : 0))
            text: VisibleText.name(row.name)
            elide: Text.ElideRight
            maximumLineCount: 1
            font: MirelTokens.uiFont(12.5, row.isActive ? Font.Medium : Font.Normal)
            color: row.isMissing ? MirelTokens.Colors.statusDanger : MirelTokens.Colors.textPrimary
        }
        Text {
            textFormat: Text.PlainText
            id: missingText
            anchors.verticalCenter: parent.verticalCenter
            visible: row.isMissing
            text: L10n.Workspace.missing
            font: MirelTokens.uiFont(10)
            color: MirelTokens.Colors.statusDanger
        }
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.activated()
    }
}
