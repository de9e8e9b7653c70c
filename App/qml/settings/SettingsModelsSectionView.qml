import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The delegates and components below read this view's ids through the
// context they are made in; this view is itself made by a Loader, whose
// context Qt 6.4 keeps apart from bound components, so qmllint cannot
// follow these reads.
// qmllint disable unqualified

// The models and providers card: the catalogue's models (custom ones
// deletable), and a form that adds a model aligned with a provider of the
// catalogue, with that provider's key and its live model list as chips.
SettingsSurface {
    id: root
    objectName: "settings.models.section"
    required property AppSession session
    signal catalogueChanged()
    spacing: 12

    readonly property ProviderModelsSection section: sectionState
    // The chips' entries, read from the section once per change.
    readonly property var chipEntries: sectionState.suggestions

    ProviderModelsSection {
        id: sectionState
        session: root.session
        onCatalogueChanged: root.catalogueChanged()
    }
    Component.onCompleted: sectionState.appeared()

    Text {
        text: "可用模型"
        font: MirelTokens.uiFont(13, Font.DemiBold)
        color: MirelTokens.Colors.textPrimary
    }
    Repeater {
        model: sectionState.models
        delegate: Item {
            id: modelRow
            required property var modelData
            objectName: "settings.models.row"
            width: root.contentWidth
            height: rowColumn.implicitHeight + 8
            Column {
                id: rowColumn
                y: 4
                anchors.left: parent.left
                anchors.right: rowTrailing.left
                anchors.rightMargin: 8
                spacing: 2
                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    text: modelRow.modelData.displayName
                    font: MirelTokens.uiFont(12.5, Font.Medium)
                    color: MirelTokens.Colors.textPrimary
                    elide: Text.ElideRight
                }
                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    text: modelRow.modelData.subtitle
                    font: MirelTokens.uiFont(11)
                    color: MirelTokens.Colors.textSecondary
                    elide: Text.ElideRight
                }
            }
            Item {
                id: rowTrailing
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: modelRow.modelData.isBuiltin ? builtinLabel.implicitWidth : deleteButton.implicitWidth
                height: Math.max(builtinLabel.implicitHeight, deleteButton.implicitHeight)
                Text {
                    id: builtinLabel
                    visible: modelRow.modelData.isBuiltin
                    anchors.verticalCenter: parent.verticalCenter
                    text: "内置"
                    font: MirelTokens.uiFont(11, Font.Medium)
                    color: MirelTokens.Colors.textTertiary
                }
                MirelButton {
                    id: deleteButton
                    a11yId: "settings.models.delete." + modelRow.modelData.id
                    visible: !modelRow.modelData.isBuiltin
                    small: true
                    title: "删除"
                    onClicked: sectionState.deleteCustomModel(modelRow.modelData.id)
                }
            }
        }
    }
    Rectangle {
        width: root.contentWidth
        height: 1
        color: MirelTokens.Colors.borderHairline
    }
    Text {
        text: "+ 添加模型（对齐 QEX 服务商与协议预设）"
        font: MirelTokens.uiFont(12.5, Font.DemiBold)
        color: MirelTokens.Colors.textPrimary
    }
    Row {
        spacing: 10
        width: root.contentWidth
        MirelPicker {
            a11yId: "settings.models.provider"
            title: "服务商"
            width: (parent.width - 10) / 2
            options: sectionState.providers.map(p => ({ value: p.id, title: p.displayName })) // qmllint disable type
            selection: sectionState.selectedProviderId
            onPicked: value => sectionState.selectedProviderId = value
        }
        MirelPicker {
            a11yId: "settings.models.protocol"
            title: "协议格式"
            width: (parent.width - 10) / 2
            options: sectionState.protocols.map(p => ({ value: p.rawValue, title: p.displayName })) // qmllint disable type
            selection: sectionState.selectedProtocol
            onPicked: value => sectionState.selectedProtocol = value
        }
    }
    // The provider's key.
    Rectangle {
        id: keyBox
        readonly property int cornerRows: Math.floor(Math.min(Math.min(width, height) / 2, radius))
        width: root.contentWidth
        height: keyColumn.implicitHeight + 20
        radius: 8
        color: MirelTokens.withOpacity(MirelTokens.Colors.bgWindow, 0.65)
        // The box's fill without its rounded corners again, opaque over the
        // card it lies on: a redraw fills it instead of blending it.
        MirelBlendedFill {
            x: keyBox.cornerRows
            width: keyBox.width - 2 * keyBox.cornerRows
            height: keyBox.height
            blendedColor: keyBox.color
            backdrop: root.color
        }
        MirelBlendedFill {
            y: keyBox.cornerRows
            width: keyBox.width
            height: keyBox.height - 2 * keyBox.cornerRows
            blendedColor: keyBox.color
            backdrop: root.color
        }
        Column {
            id: keyColumn
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 6
            Item {
                width: parent.width
                height: Math.max(envName.implicitHeight, providerKeyStatus.implicitHeight)
                Text {
                    id: envName
                    textFormat: Text.PlainText
                    text: sectionState.apiKeyEnvName
                    font: MirelTokens.uiFont(11.5, Font.Medium)
                    color: MirelTokens.Colors.textSecondary
                }
                Text {
                    id: providerKeyStatus
                    objectName: "settings.models.providerKeyStatus"
                    anchors.right: parent.right
                    textFormat: Text.PlainText
                    text: sectionState.keyConfigured ? "已配置 " + sectionState.keyMaskedPreview
                                                     : "未配置（配置后自动拉取最新模型）"
                    font: MirelTokens.uiFont(11, sectionState.keyConfigured ? Font.Medium : Font.Normal)
                    color: sectionState.keyConfigured ? MirelTokens.Colors.statusRunning
                                                      : MirelTokens.Colors.textTertiary
                }
            }
            Row {
                spacing: 8
                width: parent.width
                MirelTextField {
                    id: providerKeyField
                    a11yId: "settings.models.providerKeyField"
                    secure: true
                    width: parent.width - saveFetch.width - refresh.width - 16
                    placeholderText: "输入 " + sectionState.apiKeyEnvName + "（保存至 ~/.qex/.credentials.yaml）"
                    Connections {
                        target: sectionState
                        // A provider change throws a typed key away; a key
                        // leaves the field only once it is stored.
                        function onProviderChanged() { providerKeyField.clear() }
                        function onProviderKeySaved() { providerKeyField.clear() }
                    }
                    onAccepted: if (saveFetch.enabled) saveFetch.clicked()
                }
                MirelButton {
                    id: saveFetch
                    a11yId: "settings.models.saveAndFetch"
                    small: true
                    prominent: true
                    title: "保存并拉取"
                    enabled: providerKeyField.text.trim().length > 0 && !sectionState.fetching
                    onClicked: sectionState.saveProviderKeyAndFetch(providerKeyField.text)
                }
                MirelButton {
                    id: refresh
                    a11yId: "settings.models.refreshModels"
                    small: true
                    title: sectionState.fetching ? "拉取中…" : "刷新模型"
                    enabled: sectionState.keyConfigured && !sectionState.fetching
                    onClicked: sectionState.fetchLiveModels()
                }
            }
        }
    }
    // The suggestions: the live list when fetched, else the provider's own.
    Column {
        width: root.contentWidth
        spacing: 6
        Row {
            spacing: 6
            Text {
                textFormat: Text.PlainText
                objectName: "settings.models.suggestionsHeader"
                text: sectionState.hasFetchedModels ? "最新可用模型:" : "预设模型:"
                font: MirelTokens.uiFont(11, Font.Medium)
                color: MirelTokens.Colors.textSecondary
            }
            // Made only while a fetch runs: the ring is a shape in a layer.
            Loader {
                active: sectionState.fetching
                visible: active
                sourceComponent: ChatSpinner {
                    size: 14
                }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "settings.models.fetchNote"
                visible: sectionState.fetchStatusNote.length > 0
                text: sectionState.fetchStatusNote
                font: MirelTokens.uiFont(10.5)
                color: MirelTokens.Colors.textTertiary
            }
        }
        Flickable {
            visible: root.chipEntries.length > 0
            width: parent.width
            height: chips.implicitHeight
            contentWidth: chips.implicitWidth
            clip: true
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            Row {
                id: chips
                spacing: 6
                // One chip per place, kept while the list changes: a new
                // list of as many entries (each fetch of a long list gives
                // the first 40 again) changes the chips' texts, not the
                // chips.
                Repeater {
                    model: root.chipEntries.length
                    delegate: MirelPlainButton {
                        id: chip
                        required property int index
                        readonly property var entry: root.chipEntries[index] ?? { displayName: "", modelId: "" }
                        readonly property bool selected: sectionState.customModelId === entry.modelId
                        objectName: "settings.models.chip"
                        Accessible.role: Accessible.Button
                        Accessible.name: entry.displayName
                        focusPolicy: Qt.StrongFocus
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 3
                        bottomPadding: 3
                        onClicked: sectionState.pickSuggestion(index)
                        Keys.onReturnPressed: sectionState.pickSuggestion(index)
                        contentItem: Text {
                            textFormat: Text.PlainText
                            text: chip.entry.displayName
                            font: MirelTokens.uiFont(11, Font.Medium)
                            color: chip.selected ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.textPrimary
                        }
                        background: Rectangle {
                            radius: height / 2
                            color: MirelTokens.Colors.bgSurfaceHover
                            border.width: chip.visualFocus ? 2 : 1
                            border.color: chip.selected || chip.visualFocus ? MirelTokens.Colors.accentPrimary
                                                                            : MirelTokens.Colors.borderHairline
                        }
                    }
                }
            }
        }
    }
    Row {
        spacing: 8
        width: root.contentWidth
        MirelTextField {
            a11yId: "settings.models.customName"
            width: (parent.width - 8) / 2
            placeholderText: "显示名称"
            text: sectionState.customName
            onTextEdited: sectionState.customName = text
        }
        MirelTextField {
            a11yId: "settings.models.customModelId"
            width: (parent.width - 8) / 2
            placeholderText: "Model ID"
            text: sectionState.customModelId
            onTextEdited: sectionState.customModelId = text
        }
    }
    MirelTextField {
        a11yId: "settings.models.customBaseURL"
        width: root.contentWidth
        placeholderText: "Base URL"
        text: sectionState.customBaseURL
        onTextEdited: sectionState.customBaseURL = text
    }
    Item {
        width: root.contentWidth
        height: addButton.implicitHeight
        Text {
            objectName: "settings.models.footer"
            anchors.left: parent.left
            anchors.right: addButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: "协议: " + sectionState.selectedProtocol + " · 凭证键: " + sectionState.apiKeyEnvName
            font: MirelTokens.uiFont(11)
            color: MirelTokens.Colors.textTertiary
            elide: Text.ElideRight
        }
        MirelButton {
            id: addButton
            a11yId: "settings.models.add"
            anchors.right: parent.right
            prominent: true
            title: "添加"
            enabled: sectionState.canAdd
            onClicked: sectionState.addCustomModel()
        }
    }
}
