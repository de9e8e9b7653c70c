import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// One row of the plug-ins panel: an icon badge, the title and either the
// catalogue badge or an on/off switch, then the package text and the
// description.
Rectangle {
    id: root
    property var meta: ({})
    property bool isSwitch: false
    property bool on: false
    signal toggled(bool value)

    readonly property bool builtIn: !isSwitch && meta.badge === "内置"
    readonly property color tint: isSwitch ? (on ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.textSecondary)
                                           : (builtIn ? MirelTokens.Colors.statusRunning : MirelTokens.Colors.accentPrimary)

    objectName: "plugins.row." + meta.id
    implicitHeight: content.implicitHeight + 20
    radius: 9
    color: MirelTokens.Colors.bgWindow
    border.width: 0.5
    border.color: MirelTokens.withOpacity(MirelTokens.Colors.borderHairline, 0.85)

    Column {
        id: content
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 5

        Item {
            width: parent.width
            height: Math.max(22, toggle.visible ? toggle.height : 0, badge.visible ? badge.height : 0)

            Rectangle {
                id: iconBadge
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                radius: 6
                color: MirelTokens.withOpacity(root.tint, 0.1)
                MirelSymbol {
                    anchors.centerIn: parent
                    systemName: root.meta.icon || ""
                    size: 11
                    weight: Font.Medium
                    color: root.tint
                }
            }
            Text {
                anchors {
                    left: iconBadge.right; leftMargin: 8
                    right: root.isSwitch ? toggle.left : badge.left; rightMargin: 8
                    verticalCenter: parent.verticalCenter
                }
                text: root.meta.title || ""
                font: MirelTokens.uiFont(12.5, Font.Medium)
                color: MirelTokens.Colors.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
                textFormat: Text.PlainText
            }
            Rectangle {
                id: badge
                visible: !root.isSwitch
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: badgeText.implicitWidth + 12
                height: badgeText.implicitHeight + 4
                radius: height / 2
                color: root.builtIn ? MirelTokens.withOpacity(MirelTokens.Colors.statusRunning, 0.1)
                                    : MirelTokens.Colors.bgSurface
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: root.meta.badge || ""
                    font: MirelTokens.uiFont(10, Font.Medium)
                    color: root.builtIn ? MirelTokens.Colors.statusRunning : MirelTokens.Colors.textSecondary
                    textFormat: Text.PlainText
                }
            }
            MirelPlainButton {
                id: toggle
                objectName: "plugins.switch." + root.meta.id
                visible: root.isSwitch
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: 30
                height: 18
                activeFocusOnTab: true
                Accessible.role: Accessible.CheckBox
                Accessible.name: root.on ? L10n.PluginShell.enabled : L10n.PluginShell.disabled
                Accessible.checkable: true
                Accessible.checked: root.on
                // The switch draws the stored value, never a state of its own.
                onClicked: root.toggled(!root.on)
                background: Rectangle {
                    radius: height / 2
                    color: root.on ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.bgSurfaceActive
                    border.width: toggle.visualFocus ? 2 : 0
                    border.color: MirelTokens.Colors.textPrimary
                    Rectangle {
                        width: 14
                        height: 14
                        radius: 7
                        y: 2
                        x: root.on ? parent.width - width - 2 : 2
                        color: "white"
                    }
                }
                contentItem: Item {}
            }
        }
        Text {
            width: parent.width
            text: root.meta.pkg || ""
            font: MirelTokens.monoFont("vevedoza", 10)
            color: MirelTokens.Colors.textTertiary
            elide: Text.ElideMiddle
            maximumLineCount: 1
            textFormat: Text.PlainText
        }
        Text {
            width: parent.width
            text: root.meta.desc || ""
            font: MirelTokens.uiFont(11.5)
            color: MirelTokens.Colors.textSecondary
            lineHeightMode: Text.FixedHeight
            lineHeight: fontMetrics.height + 2
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            FontMetrics { id: fontMetrics; font: MirelTokens.uiFont(11.5) }
        }
    }
}
