pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mirel.App
import Mirel.DesignSystem

// One fenced code block: a band with the language's name and a copy button
// above the code, coloured token by token. Long lines scroll sideways.
Rectangle {
    id: root
    objectName: "code.block.highlighted"

    // The block's content exactly as shown and copied.
    property string code
    // What the copy button copies in place of `code` when set (a view that
    // shows a long block in parts gives each part the whole block).
    property string copiedText
    // Or, when set, the body whose code block `copiedBlock` is copied, read
    // at the press (a block too long to hand to every part shown).
    property ChatMarkdownBody copiedFrom: null
    property int copiedBlock: -1
    // The fence's language tag as written; undefined, null, empty or unknown
    // show "Plain".
    property var language
    // True for a short while after the copy button was pressed.
    property bool copied: false

    readonly property string languageLabel: HighlightedCode.label(language)
    // The code coloured by a caller that keeps it; empty: coloured here.
    property string highlightedHtml
    readonly property string attributed: highlightedHtml.length > 0 ? highlightedHtml
                                                                    : HighlightedCode.html(code, language, MirelTokens.dark)
    readonly property alias codeTextItem: codeText
    readonly property alias codeArea: codeArea

    function copyCode() {
        MirelClipboard.setText(copiedFrom ? copiedFrom.codeText(copiedBlock) : copiedText.length > 0 ? copiedText : code)
        copied = true
        // Every press schedules its own reset; none is cancelled, so the label
        // comes back 1.2 s after the first of several presses.
        resetTimer.createObject(root)
    }

    Component {
        id: resetTimer
        Timer {
            interval: 1200
            running: true
            onTriggered: {
                root.copied = false
                destroy()
            }
        }
    }

    Accessible.name: languageLabel
    implicitWidth: Math.max(toolbar.implicitWidth, codeText.implicitWidth + 24)
    implicitHeight: column.implicitHeight
    color: MirelTokens.Colors.bgWindow
    radius: 10

    Column {
        id: column
        width: root.width
        spacing: 0

        Item {
            id: toolbar
            objectName: "code.block.toolbar"
            width: parent.width
            implicitWidth: toolbarRow.implicitWidth + 20
            height: toolbarRow.implicitHeight + 16

            // The band fills its area; its top corners follow the block's.
            Rectangle {
                anchors.fill: parent
                radius: root.radius
                color: MirelTokens.Colors.bgSurface
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: Math.min(parent.height, root.radius)
                color: MirelTokens.Colors.bgSurface
            }

            RowLayout {
                id: toolbarRow
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                spacing: 8

                Rectangle {
                    objectName: "code.block.language"
                    Layout.alignment: Qt.AlignVCenter
                    implicitWidth: languageText.implicitWidth + 16
                    implicitHeight: languageText.implicitHeight + 6
                    radius: height / 2
                    color: MirelTokens.Colors.bgSurface

                    Text {
                        id: languageText
                        anchors.centerIn: parent
                        text: root.languageLabel
                        textFormat: Text.PlainText
                        font: MirelTokens.uiFont(11, Font.DemiBold)
                        color: MirelTokens.Colors.textSecondary
                    }
                }

                Item {
                    Layout.fillWidth: true
                }

                MirelPlainButton {
                    id: copyButton
                    objectName: "code.block.copy"
                    Layout.alignment: Qt.AlignVCenter
                    readonly property string label: root.copied ? "已复制" : "复制"
                    Accessible.name: label
                    padding: 0
                    background: null
                    contentItem: Row {
                        spacing: 4
                        MirelSymbol {
                            objectName: "code.block.copy.symbol"
                            anchors.verticalCenter: parent.verticalCenter
                            systemName: root.copied ? "checkmark" : "doc.on.doc"
                            size: 11
                            weight: Font.Medium
                            color: MirelTokens.Colors.textSecondary
                        }
                        Text {
                            objectName: "code.block.copy.label"
                            anchors.verticalCenter: parent.verticalCenter
                            text: copyButton.label
                            textFormat: Text.PlainText
                            font: MirelTokens.uiFont(11, Font.Medium)
                            color: MirelTokens.Colors.textSecondary
                        }
                    }
                    onClicked: root.copyCode()
                }
            }
        }

        Flickable {
            id: codeArea
            objectName: "code.block.scroll"
            width: parent.width
            height: contentHeight
            contentWidth: Math.max(width, codeText.implicitWidth + 24)
            contentHeight: codeText.implicitHeight + 24
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            TextEdit {
                id: codeText
                objectName: "code.block.text"
                x: 12
                y: 12
                readOnly: true
                selectByMouse: true
                activeFocusOnPress: false
                wrapMode: TextEdit.NoWrap
                textFormat: TextEdit.RichText
                font: MirelTokens.monoFont("vevedoza", 12.5, Font.Normal)
                color: MirelTokens.Colors.textPrimary
                text: root.attributed
            }

            Component.onCompleted: MirelScrollStyler.attachBar(codeArea, Qt.Horizontal)
        }
    }

    // The outline is drawn over the content.
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: "transparent"
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }
}
