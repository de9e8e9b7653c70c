pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.App
import Mirel.DesignSystem

// A tool's request to run, inside an assistant reply: the tool's name, what
// it will run and, while unanswered, three answers. An answer goes out
// through `answered` (the message block hands it to the session); the card
// keeps nothing itself and shows the answer once its card state says so.
Item {
    id: root
    objectName: "chat.approvalCard"

    property string messageID
    // {id, tool, command, state}; state is "pending", "approved",
    // "alwaysAllowed" or "denied".
    property var card: ({})

    readonly property string state: card && card.state ? card.state : "pending"
    readonly property bool pending: state === "pending"
    readonly property string answerText: state === "approved" ? L10n.Chat.approve
                                       : state === "alwaysAllowed" ? L10n.Chat.alwaysAllow
                                       : state === "denied" ? L10n.Chat.deny : ""

    // The user's answer for the message `messageID`: "approved",
    // "alwaysAllowed" or "denied".
    signal answered(string messageID, string state)

    // The answer button the keyboard pressed. As the answers hide, the
    // keyboard moves on to what follows the card: on the hidden button no
    // key would do anything.
    property Item keyboardAnswer: null
    function answer(button, state) {
        keyboardAnswer = button.activeFocus ? button : null
        answered(messageID, state)
    }
    onPendingChanged: {
        const button = keyboardAnswer
        keyboardAnswer = null
        const window = button && !pending ? button.Window.window : null
        if (!window || (window.activeFocusItem && window.activeFocusItem !== button
                        && window.activeFocusItem !== window.contentItem))
            return
        const next = button.nextItemInFocusChain(true)
        if (next && next.visible && next !== button)
            next.forceActiveFocus(Qt.TabFocusReason)
    }

    implicitWidth: column.implicitWidth + 20
    implicitHeight: column.implicitHeight + 20
    Accessible.role: Accessible.Grouping
    Accessible.name: card && card.tool ? card.tool : ""

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }

    Column {
        id: column
        x: 10
        y: 10
        width: root.width - 20
        spacing: 8

        Text {
            objectName: "chat.approvalCard.tool"
            width: parent.width
            text: root.card && root.card.tool ? root.card.tool : ""
            textFormat: Text.PlainText
            font: MirelTokens.uiFont(11, Font.DemiBold)
            color: MirelTokens.Colors.textSecondary
            elide: Text.ElideRight
        }

        Rectangle {
            width: parent.width
            implicitHeight: command.implicitHeight + 16
            radius: 8
            color: MirelTokens.Colors.bgSurface
            TextEdit {
                id: command
                objectName: "chat.approvalCard.command"
                x: 8
                y: 8
                width: parent.width - 16
                text: root.card && root.card.command ? root.card.command : ""
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                activeFocusOnPress: false
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                font: MirelTokens.monoFont("vevedoza", 12)
                color: MirelTokens.Colors.textPrimary
                selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3)
                selectedTextColor: color
            }
        }

        Row {
            objectName: "chat.approvalCard.answers"
            spacing: 8
            visible: root.pending
            height: visible ? implicitHeight : 0

            component AnswerButton: MirelPlainButton {
                id: answerButton
                property color fill: MirelTokens.Colors.bgSurface
                property color titleColor: MirelTokens.Colors.textPrimary
                property bool outlined: true
                Accessible.role: Accessible.Button
                Accessible.name: text
                focusPolicy: Qt.TabFocus
                hoverEnabled: true
                leftPadding: 10
                rightPadding: 10
                implicitHeight: 24
                implicitWidth: label.implicitWidth + leftPadding + rightPadding
                contentItem: Text {
                    id: label
                    text: answerButton.text
                    textFormat: Text.PlainText
                    font: MirelTokens.uiFont(11.5, Font.Medium)
                    color: answerButton.titleColor
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: height / 2
                    color: answerButton.fill
                    border.width: answerButton.outlined ? 1 : 0
                    border.color: MirelTokens.Colors.borderHairline
                    opacity: answerButton.down ? 0.8 : 1
                }
            }

            AnswerButton {
                id: once
                objectName: "chat.approval.once"
                text: L10n.Chat.approve
                fill: MirelTokens.Colors.accentPrimary
                titleColor: "white"
                outlined: false
                onClicked: root.answer(once, "approved")
            }
            AnswerButton {
                id: always
                objectName: "chat.approval.always"
                text: L10n.Chat.alwaysAllow
                onClicked: root.answer(always, "alwaysAllowed")
            }
            AnswerButton {
                id: deny
                objectName: "chat.approval.deny"
                text: L10n.Chat.deny
                onClicked: root.answer(deny, "denied")
            }
        }

        Text {
            objectName: "chat.approvalCard.answer"
            visible: !root.pending
            text: root.answerText
            textFormat: Text.PlainText
            font: MirelTokens.uiFont(11.5, Font.Medium)
            color: MirelTokens.Colors.textSecondary
        }
    }
}
