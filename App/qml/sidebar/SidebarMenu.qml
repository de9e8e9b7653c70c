pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// A pop-up menu of the sidebar drawn with the design tokens: a floating card
// of its Actions, each an item named by the action's objectName; an action
// declared with `property bool destructive: true` reads in the danger
// colour. MenuSeparator items divide groups; a Menu inside is a submenu,
// its item named by the submenu's objectName.
Menu {
    id: root
    padding: 4
    implicitWidth: 168

    background: Rectangle {
        radius: 8
        color: MirelTokens.Colors.bgWindow
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }

    delegate: MirelMenuItem {
        id: item
        readonly property bool destructive: action !== null && action.destructive === true // qmllint disable type
        objectName: action ? action.objectName : subMenu ? subMenu.objectName : ""
        implicitHeight: 26
        leftPadding: 10
        rightPadding: 10
        Accessible.role: Accessible.MenuItem
        Accessible.name: text
        contentItem: Text {
            textFormat: Text.PlainText
            text: item.text
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            font: MirelTokens.uiFont(12.5)
            color: item.destructive ? MirelTokens.Colors.statusDanger : MirelTokens.Colors.textPrimary
        }
        arrow: Text {
            visible: item.subMenu !== null
            x: item.width - width - 8
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: "›"
            font: MirelTokens.uiFont(12.5)
            color: MirelTokens.Colors.textSecondary
        }
        background: Rectangle {
            radius: 5
            color: item.highlighted ? MirelTokens.Colors.bgSurfaceActive : "transparent"
        }
    }
}
