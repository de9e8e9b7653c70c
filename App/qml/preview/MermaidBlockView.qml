import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// A fenced Mermaid block as a left-to-right chain of boxes, one per node the
// flowchart reader finds, the last one emphasised; with fewer than two nodes
// a note and the source as written. The source's edges, direction and node
// shapes are not drawn.
Item {
    id: root
    property string source

    readonly property var chart: PreviewDocuments.mermaidFlowchart(source)
    readonly property bool showsFallback: chart.isLimitedFallback || chart.nodes.length === 0

    objectName: "preview.mermaid"
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: MirelTokens.Colors.bgWindow
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }

    Column {
        id: column
        width: root.width
        spacing: 0

        Item {
            objectName: "preview.mermaid.header"
            width: parent.width
            height: 28
            Text {
                objectName: "preview.mermaid.title"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "mermaid"
                textFormat: Text.PlainText
                font: MirelTokens.uiFont(11, Font.Medium)
                color: MirelTokens.Colors.textSecondary
            }
            Text {
                objectName: "preview.mermaid.kind"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "flowchart LR"
                textFormat: Text.PlainText
                font: MirelTokens.uiFont(11)
                color: MirelTokens.Colors.textTertiary
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: MirelTokens.Colors.borderHairline
            }
        }

        Loader {
            width: parent.width
            sourceComponent: root.showsFallback ? fallbackBody : chainBody
        }
    }

    // The delegates and components below read this view's ids through the
    // context they are made in. A Loader makes its items in a context of its own,
    // where Qt 6.4 refuses bound components, so qmllint cannot follow these reads.
    // qmllint disable unqualified
    Component {
        id: fallbackBody
        Column {
            objectName: "preview.mermaid.fallback"
            width: parent ? parent.width : 0
            Text {
                objectName: "preview.mermaid.note"
                x: 12
                topPadding: 12
                bottomPadding: 12
                width: parent.width - 24
                wrapMode: Text.Wrap
                text: L10n.Preview.mermaidFallback
                textFormat: Text.PlainText
                font: MirelTokens.uiFont(12)
                color: MirelTokens.Colors.textSecondary
            }
            TextEdit {
                objectName: "preview.mermaid.source"
                x: 12
                width: parent.width - 24
                bottomPadding: 12
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                text: root.source
                textFormat: TextEdit.PlainText
                font: MirelTokens.monoFont("vevedoza", 12)
                color: MirelTokens.Colors.textPrimary
            }
        }
    }

    Component {
        id: chainBody
        Flickable {
            id: chainScroll
            objectName: "preview.mermaid.chain"
            width: parent ? parent.width : 0
            height: chain.height + 32
            contentWidth: chain.width + 32
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Row {
                id: chain
                x: 16
                y: 16
                spacing: 0
                Repeater {
                    model: root.chart.nodes
                    Row {
                        id: step
                        required property var modelData
                        required property int index
                        readonly property bool isLast: index === root.chart.nodes.length - 1
                        anchors.verticalCenter: parent.verticalCenter
                        MirelSymbol {
                            objectName: "preview.mermaid.arrow"
                            visible: step.index > 0
                            width: visible ? implicitWidth + 16 : 0
                            height: 44
                            systemName: "chevron.right"
                            size: 11
                            weight: Font.DemiBold
                            color: MirelTokens.Colors.textSecondary
                        }
                        Rectangle {
                            objectName: "preview.mermaid.node"
                            readonly property string label: step.modelData.label
                            readonly property bool emphasised: step.isLast
                            width: nodeLabel.implicitWidth + 24
                            height: 44
                            radius: 8
                            color: step.isLast ? MirelTokens.Colors.bubbleUserBg : MirelTokens.Colors.bgSurface
                            border.width: 1
                            border.color: step.isLast ? MirelTokens.Colors.accentPrimary
                                                      : MirelTokens.Colors.borderHairline
                            Text {
                                id: nodeLabel
                                anchors.centerIn: parent
                                text: step.modelData.label
                                textFormat: Text.PlainText
                                font: MirelTokens.uiFont(12, step.isLast ? Font.DemiBold : Font.Medium)
                                color: MirelTokens.Colors.textPrimary
                            }
                        }
                    }
                }
            }
        }
    }
}
