import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The delegates and components below read this view's ids through the
// context they are made in; this view is itself made by a Loader, whose
// context Qt 6.4 keeps apart from bound components, so qmllint cannot
// follow these reads.
// qmllint disable unqualified

// The presets tab: the list of presets (built-ins marked "内置") on the
// left, the selected one's draft on the right, saved, created and deleted
// through the presets state of this opening of the window.
Row {
    id: root
    objectName: "settings.presets.pane"
    required property AgentPresetsPane presets

    spacing: 16
    width: parent ? parent.width : 480

    Column {
        id: list
        width: 160
        spacing: 6
        Repeater {
            model: root.presets.presets
            delegate: MirelPlainButton {
                id: presetRow
                required property string presetId
                required property string presetName
                required property bool isBuiltin
                readonly property bool selected: root.presets.selectedPresetId === presetId
                objectName: "settings.presets.row." + presetId
                Accessible.role: Accessible.ListItem
                Accessible.name: presetName
                Accessible.selected: selected
                focusPolicy: Qt.StrongFocus
                width: list.width
                leftPadding: 10
                rightPadding: 10
                topPadding: 8
                bottomPadding: 8
                onClicked: root.presets.select(presetId)
                Keys.onReturnPressed: clicked()
                contentItem: Item {
                    implicitHeight: nameText.implicitHeight
                    Text {
                        id: nameText
                        anchors.left: parent.left
                        anchors.right: badge.left
                        anchors.rightMargin: 4
                        textFormat: Text.PlainText
                        text: presetRow.presetName
                        elide: Text.ElideRight
                        font: MirelTokens.uiFont(12.5, presetRow.selected ? Font.DemiBold : Font.Normal)
                        color: MirelTokens.Colors.textPrimary
                    }
                    Text {
                        id: badge
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: presetRow.isBuiltin
                        width: presetRow.isBuiltin ? implicitWidth : 0
                        text: "内置"
                        font: MirelTokens.uiFont(10)
                        color: MirelTokens.Colors.textTertiary
                    }
                }
                background: Rectangle {
                    radius: 8
                    color: presetRow.selected ? MirelTokens.Colors.bgSurfaceActive : MirelTokens.Colors.bgSurface
                    border.width: presetRow.visualFocus ? 2 : 0
                    border.color: MirelTokens.Colors.accentPrimary
                }
            }
        }
        Item { width: 1; height: 2 }
        MirelButton {
            a11yId: "settings.presets.create"
            title: "+ 新建预设"
            enabled: !root.presets.busy
            onClicked: root.presets.createPreset()
        }
    }

    Column {
        id: editor
        width: root.width - list.width - root.spacing
        spacing: 10
        MirelTextField {
            a11yId: "settings.presets.name"
            width: editor.width
            placeholderText: "名称"
            text: root.presets.draftName
            onTextEdited: root.presets.draftName = text
        }
        Text {
            text: "System Prompt"
            font: MirelTokens.uiFont(11.5, Font.Medium)
            color: MirelTokens.Colors.textSecondary
        }
        Rectangle {
            id: promptBox
            readonly property int straightFrom: Math.floor(Math.min(Math.min(width, height) / 2, radius))
            width: editor.width
            height: Math.max(120, promptEdit.implicitHeight + 12)
            radius: 8
            color: MirelTokens.Colors.bgWindow
            border.width: promptEdit.activeFocus ? 2 : 1
            border.color: promptEdit.activeFocus ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.borderHairline
            // The straight parts of the box's outer sides again, opaque over
            // the window colour it lies on (a focused border is opaque
            // already): a redraw fills these columns instead of blending
            // them row by row.
            MirelBlendedFill {
                y: promptBox.straightFrom
                width: 1
                height: promptBox.height - 2 * promptBox.straightFrom
                blendedColor: promptBox.border.color
                backdrop: MirelTokens.Colors.bgWindow
            }
            MirelBlendedFill {
                x: promptBox.width - width
                y: promptBox.straightFrom
                width: 1
                height: promptBox.height - 2 * promptBox.straightFrom
                blendedColor: promptBox.border.color
                backdrop: MirelTokens.Colors.bgWindow
            }
            TextEdit {
                id: promptEdit
                objectName: "settings.presets.prompt"
                Accessible.role: Accessible.EditableText
                Accessible.name: "System Prompt"
                anchors.fill: parent
                anchors.margins: 6
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                activeFocusOnTab: true
                // Tab leaves the editor instead of typing a tab character.
                Keys.onTabPressed: event => {
                    nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true
                }
                Keys.onBacktabPressed: event => {
                    nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true
                }
                font: MirelTokens.uiFont(12.5)
                color: MirelTokens.Colors.textPrimary
                text: root.presets.draftPrompt
                onTextChanged: if (text !== root.presets.draftPrompt) root.presets.draftPrompt = text
            }
        }
        Item {
            width: editor.width
            height: Math.max(temperatureText.implicitHeight, 24)
            Text {
                textFormat: Text.PlainText
                id: temperatureText
                objectName: "settings.presets.temperature"
                anchors.verticalCenter: parent.verticalCenter
                text: root.presets.temperatureLabel
                font: MirelTokens.uiFont(12)
                color: MirelTokens.Colors.textPrimary
            }
            Slider {
                id: temperatureSlider
                objectName: "settings.presets.temperatureSlider"
                Accessible.name: root.presets.temperatureLabel
                anchors.left: temperatureText.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                height: 24
                from: 0
                to: 2
                stepSize: 0.1
                snapMode: Slider.SnapAlways
                value: root.presets.draftTemperature
                onMoved: root.presets.draftTemperature = value
                focusPolicy: Qt.StrongFocus
                background: Rectangle {
                    x: temperatureSlider.leftPadding
                    y: temperatureSlider.topPadding + temperatureSlider.availableHeight / 2 - height / 2
                    width: temperatureSlider.availableWidth
                    height: 4
                    radius: 2
                    color: MirelTokens.Colors.bgSurfaceActive
                    Rectangle {
                        width: temperatureSlider.visualPosition * parent.width
                        height: parent.height
                        radius: 2
                        color: MirelTokens.Colors.accentPrimary
                    }
                }
                handle: Rectangle {
                    x: temperatureSlider.leftPadding + temperatureSlider.visualPosition
                       * (temperatureSlider.availableWidth - width)
                    y: temperatureSlider.topPadding + temperatureSlider.availableHeight / 2 - height / 2
                    width: 16
                    height: 16
                    radius: 8
                    color: MirelTokens.Colors.bgWindow
                    border.width: temperatureSlider.visualFocus ? 2 : 1
                    border.color: temperatureSlider.visualFocus ? MirelTokens.Colors.accentPrimary
                                                                : MirelTokens.Colors.borderHairline
                }
            }
        }
        MirelPicker {
            a11yId: "settings.presets.defaultModel"
            title: "默认模型"
            width: 220
            options: root.presets.modelNames.map(n => ({ value: n, title: n })) // qmllint disable type
            selection: root.presets.draftDefaultModel
            onPicked: value => root.presets.draftDefaultModel = value
        }
        Row {
            spacing: 8
            MirelButton {
                a11yId: "settings.presets.save"
                title: "保存"
                prominent: true
                enabled: !root.presets.busy
                onClicked: root.presets.savePreset()
            }
            MirelButton {
                a11yId: "settings.presets.delete"
                title: "删除"
                visible: root.presets.selectedIsCustom
                enabled: !root.presets.busy
                onClicked: root.presets.deletePreset()
            }
        }
        MirelStatusText {
            textFormat: Text.PlainText
            objectName: "settings.presets.notice"
            visible: text.length > 0
            width: editor.width
            wrapMode: Text.Wrap
            text: root.presets.notice
            font: MirelTokens.uiFont(11.5)
            color: MirelTokens.Colors.textSecondary
        }
    }
}
