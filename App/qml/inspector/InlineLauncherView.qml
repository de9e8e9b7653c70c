pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The launcher card of an empty inspector: "打开面板", a search field, the
// four inspector tools and the recently opened files. Choosing a tool emits
// `openTool` with its raw value, choosing a file `selectAction` with its
// whole entry of `recentFiles`; the launcher changes nothing itself. The
// search filters both lists as it is typed and has no action of its own.
Item {
    id: root
    objectName: "inspector.inlineLauncher.v2"
    property var recentFiles: []
    signal openTool(string tool)
    signal selectAction(string entry)

    property string query: ""
    property string hoveredTool: ""
    property string hoveredFile: ""
    property bool hasHoveredFile: false

    readonly property var filteredTools: InlineLauncherRules.filteredTools(query)
    readonly property var filteredFiles: InlineLauncherRules.filteredFiles(recentFiles, query)

    Rectangle {
        anchors.fill: parent
        color: MirelTokens.Colors.bgWindow
    }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(420, Math.max(0, root.width - 48))
        height: column.implicitHeight + 36
        radius: 14
        color: MirelTokens.Colors.bgSurface
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline

        Column {
            id: column
            x: 18
            y: 18
            width: card.width - 36
            spacing: 14

            Text {
                textFormat: Text.PlainText
                text: qsTr("打开面板")
                font: MirelTokens.uiFont(14, Font.DemiBold)
                color: MirelTokens.Colors.textPrimary
            }

            Rectangle {
                id: searchRow
                objectName: "inspector.inlineLauncher.search"
                width: column.width
                height: 32
                radius: 8
                color: MirelTokens.Colors.bgWindow
                border.width: 1
                border.color: MirelTokens.Colors.borderHairline
                MirelSymbol {
                    id: searchGlyph
                    anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                    systemName: "magnifyingglass"
                    size: 12
                    weight: Font.Medium
                    color: MirelTokens.Colors.textTertiary
                }
                TextField {
                    id: searchField
                    objectName: "inspector.inlineLauncher.search.field"
                    Accessible.role: Accessible.EditableText
                    Accessible.name: placeholderText
                    anchors {
                        left: searchGlyph.right; leftMargin: 8
                        right: parent.right; rightMargin: 10
                        verticalCenter: parent.verticalCenter
                    }
                    placeholderText: qsTr("搜索面板或最近文件")
                    placeholderTextColor: MirelTokens.Colors.textTertiary
                    color: MirelTokens.Colors.textPrimary
                    font: MirelTokens.uiFont(13)
                    selectByMouse: true
                    leftPadding: 0
                    rightPadding: 0
                    background: null
                    text: root.query
                    onTextEdited: root.query = text
                    // Return chooses nothing.
                    Keys.onReturnPressed: event => event.accepted = true
                    Keys.onEnterPressed: event => event.accepted = true
                }
            }

            Column {
                id: toolList
                width: column.width
                spacing: 4
                Repeater {
                    model: root.filteredTools
                    delegate: MirelPlainButton {
                        id: toolRow
                        required property var modelData
                        objectName: "inspector.inlineLauncher.tool." + modelData.id
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.title
                        width: toolList.width
                        height: 36
                        hoverEnabled: true
                        leftPadding: 10
                        rightPadding: 10
                        onHoveredChanged: {
                            if (hovered)
                                root.hoveredTool = modelData.id
                            else if (root.hoveredTool === modelData.id)
                                root.hoveredTool = ""
                        }
                        contentItem: Item {
                            MirelSymbol {
                                id: toolGlyph
                                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                                width: 22
                                height: 22
                                systemName: toolRow.modelData.systemImage
                                size: 13
                                weight: Font.Medium
                                color: MirelTokens.Colors.accentPrimary
                            }
                            Text {
                                anchors { left: toolGlyph.right; leftMargin: 10; verticalCenter: parent.verticalCenter }
                                textFormat: Text.PlainText
                                text: toolRow.modelData.title
                                font: MirelTokens.uiFont(13, Font.Medium)
                                color: MirelTokens.Colors.textPrimary
                            }
                            Text {
                                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                                textFormat: Text.PlainText
                                text: toolRow.modelData.shortcutHint
                                font: MirelTokens.uiFont(11, Font.Medium)
                                color: MirelTokens.Colors.textTertiary
                            }
                        }
                        background: Rectangle {
                            radius: 8
                            color: root.hoveredTool === toolRow.modelData.id ? MirelTokens.Colors.bgSurfaceHover
                                                                              : MirelTokens.Colors.bgWindow
                            border.width: 1
                            border.color: MirelTokens.Colors.borderHairline
                        }
                        onClicked: root.openTool(modelData.id)
                    }
                }
            }

            Column {
                id: recentSection
                width: column.width
                spacing: 6
                Text {
                    textFormat: Text.PlainText
                    text: qsTr("最近文件")
                    font: MirelTokens.uiFont(11.5, Font.DemiBold)
                    color: MirelTokens.Colors.textSecondary
                }
                Repeater {
                    model: root.filteredFiles
                    delegate: MirelPlainButton {
                        id: fileRow
                        required property string modelData
                        readonly property string shownName: InlineLauncherRules.shownName(modelData)
                        objectName: "inspector.inlineLauncher.recent." + shownName
                        Accessible.role: Accessible.Button
                        Accessible.name: shownName
                        width: recentSection.width
                        height: 30
                        hoverEnabled: true
                        leftPadding: 8
                        rightPadding: 8
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: modelData
                        onHoveredChanged: {
                            if (hovered) {
                                root.hoveredFile = modelData
                                root.hasHoveredFile = true
                            } else if (root.hasHoveredFile && root.hoveredFile === modelData) {
                                root.hoveredFile = ""
                                root.hasHoveredFile = false
                            }
                        }
                        contentItem: Item {
                            MirelSymbol {
                                id: fileGlyph
                                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                                width: 18
                                height: 18
                                systemName: "doc"
                                size: 12
                                weight: Font.Medium
                                color: MirelTokens.Colors.textSecondary
                            }
                            Text {
                                anchors {
                                    left: fileGlyph.right; leftMargin: 8
                                    right: parent.right; rightMargin: 4
                                    verticalCenter: parent.verticalCenter
                                }
                                textFormat: Text.PlainText
                                text: VisibleText.name(fileRow.shownName)
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font: MirelTokens.uiFont(12.5)
                                color: MirelTokens.Colors.textPrimary
                            }
                        }
                        background: Rectangle {
                            radius: 6
                            color: root.hasHoveredFile && root.hoveredFile === fileRow.modelData
                                   ? MirelTokens.Colors.bgSurfaceHover : "transparent"
                        }
                        onClicked: root.selectAction(modelData)
                    }
                }
                Text {
                    objectName: "inspector.inlineLauncher.recent.empty"
                    visible: root.filteredFiles.length === 0
                    width: recentSection.width
                    topPadding: 8
                    bottomPadding: 8
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    text: InlineLauncherRules.emptyFilesText(root.query)
                    font: MirelTokens.uiFont(12.5)
                    color: MirelTokens.Colors.textTertiary
                }
            }
        }
    }
}
