pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mirel.App
import Mirel.DesignSystem

// The collapsible card at the top of an assistant reply: a spinner while the
// turn streams, a headline with the elapsed time and the running step, and,
// unfolded, the last five tool steps or two information rows. While the turn
// streams with a known start it ticks once a second.
Item {
    id: root
    objectName: "chat.thinkingProcessCard"

    property bool isStreaming: false
    property bool hasOutputText: false
    // Text or undefined.
    property var toolSummary
    property string modelName
    // Epoch milliseconds or undefined.
    property var startedAtMs
    property var completedAtMs
    // Maps {id, title, detail, status, startedAtMs, completedAtMs}, oldest first.
    property var progressSteps: []
    property bool expanded: false

    readonly property bool live: isStreaming && startedAtMs !== undefined && startedAtMs !== null
    // The tick's time while live; the still time otherwise.
    property double liveNowMs: Date.now()
    readonly property double nowMs: live ? liveNowMs
                                         : ChatProcessCards.stillNowMs(isStreaming, startedAtMs, completedAtMs)
    readonly property var elapsedText: live ? ChatProcessCards.formatDuration(startedAtMs, liveNowMs)
                                            : ChatProcessCards.stillElapsedText(isStreaming, startedAtMs, completedAtMs)
    readonly property string headline: ChatProcessCards.headlineText(isStreaming, elapsedText, toolSummary,
                                                                      progressSteps)
    readonly property var steps: progressSteps ? progressSteps : []
    readonly property int hiddenStepCount: Math.max(0, steps.length - ChatProcessCards.maxShownSteps)
    readonly property var shownSteps: hiddenStepCount > 0 ? steps.slice(hiddenStepCount) : steps
    readonly property bool hasSummary: !ChatProcessCards.isBlank(toolSummary)
    readonly property alias headerButton: header

    function toggle() { expanded = !expanded }

    implicitHeight: column.implicitHeight
    implicitWidth: column.implicitWidth
    Accessible.role: Accessible.Grouping
    Accessible.name: headline

    Timer {
        interval: 1000
        repeat: true
        triggeredOnStart: true
        running: root.live
        onTriggered: root.liveNowMs = Date.now()
    }

    Column {
        id: column
        width: root.width
        spacing: 6

        MirelPlainButton {
            id: header
            objectName: "chat.thinkingProcessCard.header"
            focusPolicy: Qt.TabFocus
            Accessible.role: Accessible.Button
            Accessible.name: root.headline
            padding: 0
            topPadding: 2
            bottomPadding: 2
            width: Math.min(implicitWidth, column.width)
            background: null
            contentItem: Row {
                spacing: 5
                // Made only while the turn streams.
                Repeater {
                    model: root.isStreaming ? 1 : 0
                    ChatSpinner {
                        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                        size: 16 * 0.72
                    }
                }
                Text {
                    id: headlineLabel
                    objectName: "chat.thinkingProcessCard.headline"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, column.width - 40)
                    text: root.headline
                    textFormat: Text.PlainText
                    font: MirelTokens.uiFont(12, Font.Medium)
                    color: MirelTokens.Colors.textSecondary
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                MirelSymbol {
                    objectName: "chat.thinkingProcessCard.chevron"
                    anchors.verticalCenter: parent.verticalCenter
                    systemName: root.expanded ? "chevron.down" : "chevron.right"
                    size: 9.5
                    weight: Font.DemiBold
                    color: MirelTokens.Colors.textTertiary
                }
            }
            onClicked: root.toggle()
        }

        Item {
            id: detailHolder
            objectName: "chat.thinkingProcessCard.detailHolder"
            width: column.width
            // The unfolded part, made while it shows or eases shut.
            readonly property Item detail: detailRepeater.count > 0 ? detailRepeater.itemAt(0) : null
            height: root.expanded && detail ? detail.height : 0
            visible: height > 0
            clip: true
            Behavior on height {
                NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
            }

            Repeater {
                id: detailRepeater
                model: root.expanded || detailHolder.height > 0 ? 1 : 0
                Rectangle {
                    id: detail
                    objectName: "chat.thinkingProcessCard.detail"
                    width: parent ? parent.width : 0
                    height: detailColumn.implicitHeight + 18
                    radius: 10
                    color: MirelTokens.withOpacity(MirelTokens.Colors.bgWindow, 0.72)
                    border.width: 1
                    border.color: MirelTokens.withOpacity(MirelTokens.Colors.borderHairline, 0.85)

                    Column {
                        id: detailColumn
                        x: 12
                        y: 9
                        width: parent.width - 24
                        spacing: 6

                        Text {
                            objectName: "chat.thinkingProcessCard.folded"
                            visible: root.hiddenStepCount > 0
                            text: visible ? ChatProcessCards.foldedStepsText(root.hiddenStepCount) : ""
                            textFormat: Text.PlainText
                            font: MirelTokens.uiFont(11)
                            color: MirelTokens.Colors.textTertiary
                        }

                        Repeater {
                            model: root.shownSteps
                            delegate: RowLayout {
                                id: stepRow
                                required property var modelData
                                readonly property string status: modelData.status
                                readonly property bool running: status === "in_progress"
                                // A failed step keeps its last word ("denied") in sight.
                                readonly property bool showsDetail: (running || status === "failed")
                                                                   && typeof modelData.detail === "string"
                                                                   && modelData.detail.length > 0
                                readonly property var duration: ChatProcessCards.stepDurationText(modelData, root.nowMs)
                                objectName: "chat.thinkingProcessCard.step." + modelData.id
                                width: detailColumn.width
                                spacing: 8
                                Accessible.role: Accessible.StaticText
                                Accessible.name: modelData.title

                                Item {
                                    Layout.preferredWidth: 14
                                    Layout.preferredHeight: 14
                                    Layout.alignment: Qt.AlignVCenter
                                    ChatSpinner {
                                        visible: stepRow.running
                                        anchors.centerIn: parent
                                        size: 16 * 0.7
                                    }
                                    MirelSymbol {
                                        objectName: "chat.thinkingProcessCard.stepIcon"
                                        visible: !stepRow.running
                                        anchors.centerIn: parent
                                        systemName: stepRow.status === "done" ? "checkmark.circle"
                                                  : stepRow.status === "failed" ? "xmark.circle" : "circle"
                                        size: stepRow.status === "pending" ? 11.5 : 12
                                        color: stepRow.status === "failed" ? MirelTokens.Colors.statusDanger
                                                                           : MirelTokens.Colors.textTertiary
                                    }
                                }
                                Text {
                                    objectName: "chat.thinkingProcessCard.stepTitle"
                                    Layout.fillWidth: true
                                    Layout.maximumWidth: Math.ceil(implicitWidth) // whole points: a layout rounds the width down
                                    text: stepRow.modelData.title
                                    textFormat: Text.PlainText
                                    font: MirelTokens.uiFont(12, stepRow.running ? Font.Medium : Font.Normal)
                                    color: stepRow.status === "done" ? MirelTokens.Colors.textTertiary
                                                                     : MirelTokens.Colors.textPrimary
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "chat.thinkingProcessCard.stepDetail"
                                    visible: stepRow.showsDetail
                                    Layout.fillWidth: true
                                    Layout.maximumWidth: Math.ceil(implicitWidth) // whole points: a layout rounds the width down
                                    text: visible ? stepRow.modelData.detail : ""
                                    textFormat: Text.PlainText
                                    font: MirelTokens.uiFont(11)
                                    color: MirelTokens.Colors.textTertiary
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                }
                                Item {
                                    Layout.fillWidth: true
                                    Layout.minimumWidth: 6
                                }
                                Text {
                                    objectName: "chat.thinkingProcessCard.stepDuration"
                                    visible: stepRow.duration !== undefined
                                    text: visible ? stepRow.duration : ""
                                    textFormat: Text.PlainText
                                    font: MirelTokens.uiFont(11)
                                    color: MirelTokens.Colors.textTertiary
                                }
                            }
                        }

                        // Without steps: the model and what the turn is doing.
                        Repeater {
                            model: root.steps.length === 0 ? root.infoRows : []
                            delegate: Row {
                                id: infoRow
                                required property var modelData
                                objectName: "chat.thinkingProcessCard.info"
                                width: detailColumn.width
                                spacing: 7
                                Item {
                                    width: 14
                                    height: infoText.implicitHeight > 0 ? Math.min(infoText.implicitHeight, 16) : 14
                                    MirelSymbol {
                                        objectName: "chat.thinkingProcessCard.infoIcon"
                                        anchors.centerIn: parent
                                        systemName: infoRow.modelData.icon
                                        size: 10.5
                                        weight: Font.Medium
                                        color: infoRow.modelData.active ? MirelTokens.Colors.accentPrimary
                                                                        : MirelTokens.Colors.textTertiary
                                    }
                                }
                                Text {
                                    id: infoText
                                    objectName: "chat.thinkingProcessCard.infoText"
                                    width: infoRow.width - 14 - 7
                                    text: infoRow.modelData.text
                                    textFormat: Text.PlainText
                                    font: MirelTokens.uiFont(11.5)
                                    color: MirelTokens.Colors.textSecondary
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    readonly property var infoRows: [
        {icon: "sparkles", text: qsTranslate("L10n", "模型引擎：") + modelName, active: false},
        hasSummary ? {icon: "wrench.and.screwdriver", text: qsTranslate("L10n", "过程记录：") + toolSummary,
                      active: isStreaming && !hasOutputText}
                   : isStreaming ? {icon: "brain", text: qsTranslate("L10n", "正在结合上下文与工作区工具进行推理…"),
                                    active: !hasOutputText}
                                 : {icon: "brain", text: qsTranslate("L10n", "已完成上下文推理与工具调度"), active: false}
    ]
}
