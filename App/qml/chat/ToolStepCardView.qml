pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mirel.App
import Mirel.DesignSystem

// One tool step as a card of its own: a status icon, the step's summary and a
// chip naming the kind of tool; unfolded, the whole summary in a monospaced,
// selectable box.
Rectangle {
    id: root
    objectName: "chat.toolStepCard"

    property string summary
    property bool isRunning: false
    property bool expanded: false

    readonly property string toolLabel: ChatProcessCards.toolChipLabel(summary)
    readonly property alias headerButton: header

    function toggle() { expanded = !expanded }

    implicitWidth: header.implicitWidth
    implicitHeight: column.implicitHeight
    radius: 10
    color: MirelTokens.Colors.bgSurface
    clip: true
    Accessible.role: Accessible.Grouping
    Accessible.name: summary

    Column {
        id: column
        width: root.width

        MirelPlainButton {
            id: header
            objectName: "chat.toolStepCard.header"
            width: parent.width
            focusPolicy: Qt.TabFocus
            Accessible.role: Accessible.Button
            Accessible.name: root.summary
            leftPadding: 10
            rightPadding: 10
            topPadding: 7
            bottomPadding: 7
            background: null
            contentItem: RowLayout {
                spacing: 6
                MirelSymbol {
                    Layout.preferredWidth: 10
                    systemName: root.expanded ? "chevron.down" : "chevron.right"
                    size: 9.5
                    weight: Font.DemiBold
                    color: MirelTokens.Colors.textTertiary
                }
                MirelSymbol {
                    objectName: "chat.toolStepCard.status"
                    systemName: root.isRunning ? "circle.dotted" : "checkmark.circle.fill"
                    size: 11.5
                    color: root.isRunning ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.statusRunning
                }
                Text {
                    objectName: "chat.toolStepCard.summary"
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth) // whole points: a layout rounds the width down
                    text: root.summary
                    textFormat: Text.PlainText
                    font: MirelTokens.uiFont(12, Font.Medium)
                    color: MirelTokens.Colors.textPrimary
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                Item {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 6
                }
                Rectangle {
                    objectName: "chat.toolStepCard.chip"
                    implicitWidth: chipText.implicitWidth + 12
                    implicitHeight: chipText.implicitHeight + 4
                    radius: 4
                    color: MirelTokens.Colors.bgWindow
                    border.width: 1
                    border.color: MirelTokens.Colors.borderHairline
                    Text {
                        id: chipText
                        objectName: "chat.toolStepCard.chipText"
                        anchors.centerIn: parent
                        text: root.toolLabel
                        textFormat: Text.PlainText
                        font: MirelTokens.monoFont("vevedoza", 10.5)
                        color: MirelTokens.Colors.textSecondary
                    }
                }
            }
            onClicked: root.toggle()
        }

        Item {
            objectName: "chat.toolStepCard.unfolded"
            width: parent.width
            height: root.expanded ? unfolded.implicitHeight : 0
            visible: height > 0
            clip: true
            Behavior on height {
                NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
            }
            Column {
                id: unfolded
                width: parent.width
                Rectangle {
                    width: parent.width
                    height: 1
                    color: MirelTokens.Colors.borderHairline
                }
                Rectangle {
                    width: parent.width
                    implicitHeight: fullSummary.implicitHeight + 20
                    color: MirelTokens.Colors.bgWindow
                    TextEdit {
                        id: fullSummary
                        objectName: "chat.toolStepCard.fullSummary"
                        x: 10
                        y: 10
                        width: parent.width - 20
                        text: root.summary
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        activeFocusOnPress: false
                        wrapMode: TextEdit.Wrap
                        font: MirelTokens.monoFont("vevedoza", 11.5)
                        color: MirelTokens.Colors.textSecondary
                        selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3)
                        selectedTextColor: color
                    }
                }
            }
        }
    }

    // The outline is drawn over the content, inside the clip.
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: "transparent"
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }
}
