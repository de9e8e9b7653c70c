pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The avatar-colour popover of the bot context menu: eighteen swatches in
// three rows of six (the bot's colour marked), the badge in that colour and
// a colour well that opens a picker of its own for any other colour. Only a colour the user chooses is
// handed on (`picked`, "#" and six upper-case hexadecimal digits): showing
// the popover, and the well taking the bot's colour as it opens, hand on
// nothing.
Item {
    id: root
    objectName: "bot.colorPopover"
    required property BotListModel bots
    required property string botID
    signal picked(string hex)

    // Counts the changes of the bots, whose model object stays the same.
    property int botsRevision: 0
    readonly property string currentHex: botsRevision >= 0 ? BotRenameSupport.currentHex(bots, botID) : ""
    readonly property var swatches: BotRenameSupport.colorSwatches
    // The colour well's selection, taken from the bot's colour each time the
    // popover is shown.
    property color customColor: BotEditorRules.paintedColor(currentHex)

    Connections {
        target: root.bots
        function onRowsReplaced() { ++root.botsRevision }
    }
    // Called each time the popover is shown; hands on nothing.
    function resetCustomColor() {
        customColor = BotEditorRules.paintedColor(currentHex)
        picking = false
    }
    // True while the picker below the well is open.
    property bool picking: false
    Component.onCompleted: resetCustomColor()

    implicitWidth: 204
    implicitHeight: column.implicitHeight + 24
    Accessible.role: Accessible.Dialog
    Accessible.name: qsTranslate("L10n", "头像颜色…")

    // The popover's frame: the floating glass (the popover material, an
    // opaque fill on this platform, where nothing behind it is blurred) with
    // the glass outline.
    MirelGlassSurface {
        anchors.fill: parent
        material: "popover"
        radius: 12
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: MirelTokens.Colors.borderGlassInner
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }

    Column {
        id: column
        x: 12
        y: 12
        width: root.width - 24
        spacing: 12

        Grid {
            anchors.horizontalCenter: parent.horizontalCenter
            columns: 6
            columnSpacing: 8
            rowSpacing: 8
            Repeater {
                model: root.swatches
                delegate: MirelPlainButton {
                    id: swatch
                    required property string modelData
                    readonly property bool chosen: BotRenameSupport.sameHex(root.currentHex, modelData)
                    objectName: "bot.colorPopover.swatch." + modelData
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData
                    Accessible.checked: chosen
                    width: 24
                    height: 25
                    focusPolicy: Qt.TabFocus
                    contentItem: Item {}
                    background: Item {
                        Rectangle {
                            anchors.centerIn: parent
                            width: 22 + 3
                            height: width
                            radius: width / 2
                            color: "transparent"
                            border.width: swatch.chosen ? 1.5 : 0.5
                            border.color: swatch.chosen ? MirelTokens.withOpacity(MirelTokens.Colors.textPrimary, 0.6)
                                                        : Qt.rgba(0, 0, 0, 0.08)
                        }
                        Rectangle {
                            anchors.centerIn: parent
                            width: 22
                            height: 22
                            radius: 11
                            color: swatch.modelData
                        }
                        MirelSymbol {
                            anchors.centerIn: parent
                            visible: swatch.chosen
                            systemName: "checkmark"
                            size: 10
                            color: "white"
                        }
                    }
                    onClicked: root.picked(swatch.modelData)
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: MirelTokens.Colors.borderHairline
        }

        Item {
            width: parent.width
            height: 26
            MirelBotBadge {
                objectName: "bot.colorPopover.badge"
                anchors.verticalCenter: parent.verticalCenter
                size: 24
                colorHex: root.currentHex
            }
            MirelPlainButton {
                id: well
                objectName: "bot.colorPopover.well"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: 38
                height: 22
                focusPolicy: Qt.TabFocus
                Accessible.role: Accessible.Button
                Accessible.name: qsTranslate("L10n", "自定义颜色")
                contentItem: Item {}
                background: Rectangle {
                    radius: 5
                    color: MirelTokens.Colors.bgWindow
                    border.width: 1
                    border.color: MirelTokens.Colors.borderHairline
                    Rectangle {
                        anchors { fill: parent; margins: 3 }
                        radius: 3
                        color: root.customColor
                    }
                }
                onClicked: {
                    picker.start(root.customColor)
                    root.picking = true
                    picker.forceActiveFocus()
                }
            }
        }

        BotColorPicker {
            id: picker
            objectName: "bot.colorPopover.picker"
            visible: root.picking
            width: parent.width
            onCanceled: {
                root.picking = false
                well.forceActiveFocus()
            }
            onAccepted: chosen => {
                root.picking = false
                root.customColor = chosen
                const hex = BotRenameSupport.hexOfColor(chosen)
                if (hex.length > 0)
                    root.picked(hex)
                well.forceActiveFocus()
            }
        }
    }
}
