pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The members of a group chat: a header with the group's title, the count
// and (when `addMember` is given) an add button, then one row per member
// (avatar with its initial and online dot, name with the default mark,
// handle and model, a direct-message button and, when `removeMember` is
// given, a remove button), scrolling inside 320 points; "暂无群成员" when
// there is none. `members` are GroupMemberItem maps (ChatStageRules);
// `addMember` and `removeMember` are optional callbacks.
Item {
    id: root
    objectName: "group.members.popover"
    property string groupTitle
    property var members: []
    property var addMember: null
    property var removeMember: null
    signal startDirectMessage(var member)
    // The row under the pointer, "" when none.
    property string hoveredID

    width: 280
    implicitWidth: 280
    implicitHeight: column.implicitHeight + 24
    height: implicitHeight
    Accessible.role: Accessible.Pane
    Accessible.name: groupTitle

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: MirelTokens.Colors.bgSurface
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }

    component IconButton: MirelPlainButton {
        id: iconButton
        property string symbol
        property string helpText
        width: 22
        height: 22
        focusPolicy: Qt.TabFocus
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: helpText
        ToolTip.text: helpText
        ToolTip.visible: hovered
        ToolTip.delay: 600
        contentItem: Item {
            MirelSymbol {
                anchors.centerIn: parent
                systemName: iconButton.symbol
                size: 12
                color: MirelTokens.Colors.textTertiary
            }
        }
        background: null
    }

    Column {
        id: column
        x: 12
        y: 12
        width: root.width - 24
        spacing: 10

        Item {
            width: parent.width
            height: 24
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, column.width - 70)
                    text: root.groupTitle
                    elide: Text.ElideRight
                    font: MirelTokens.uiFont(13, Font.DemiBold)
                    color: MirelTokens.Colors.textPrimary
                }
                Rectangle {
                    objectName: "group.members.count"
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property string text: String(root.members.length)
                    width: countText.implicitWidth + 12
                    height: 18
                    radius: 9
                    color: MirelTokens.Colors.bgWindow
                    Text {
                        id: countText
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: parent.text
                        font: MirelTokens.uiFont(10.5, Font.DemiBold)
                        color: MirelTokens.Colors.textSecondary
                    }
                }
            }
            MirelPlainButton {
                objectName: "group.members.add"
                visible: typeof root.addMember === "function"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: 24
                height: 24
                focusPolicy: Qt.TabFocus
                Accessible.role: Accessible.Button
                Accessible.name: qsTranslate("L10n", "添加成员")
                ToolTip.text: Accessible.name
                ToolTip.visible: hovered
                contentItem: Item {}
                background: Rectangle {
                    radius: 12
                    color: MirelTokens.Colors.bgWindow
                    MirelSymbol {
                        anchors.centerIn: parent
                        systemName: "plus"
                        size: 12
                        color: MirelTokens.Colors.textSecondary
                    }
                }
                onClicked: root.addMember() // qmllint disable type
            }
        }

        Text {
            objectName: "group.members.empty"
            visible: root.members.length === 0
            width: parent.width
            topPadding: 10
            bottomPadding: 10
            textFormat: Text.PlainText
            text: qsTranslate("L10n", "暂无群成员")
            font: MirelTokens.uiFont(12.5)
            color: MirelTokens.Colors.textTertiary
        }

        ListView {
            id: list
            objectName: "group.members.list"
            visible: root.members.length > 0
            width: parent.width
            height: Math.min(contentHeight, 320)
            clip: true
            spacing: 2
            boundsBehavior: Flickable.StopAtBounds
            model: root.members
            ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
            delegate: Item {
                id: row
                required property var modelData
                readonly property bool hovered: root.hoveredID === modelData.id
                objectName: "group.members.row." + modelData.id
                width: ListView.view.width
                height: 40
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.name

                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: row.hovered ? MirelTokens.Colors.bgSurfaceHover : "transparent"
                }
                HoverHandler {
                    onHoveredChanged: {
                        if (hovered)
                            root.hoveredID = row.modelData.id
                        else if (root.hoveredID === row.modelData.id)
                            root.hoveredID = ""
                    }
                }

                Item {
                    id: avatar
                    x: 6
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    Rectangle {
                        anchors.fill: parent
                        radius: 14
                        color: MirelTokens.Colors.bgWindow
                        Text {
                            objectName: "group.members.initial." + row.modelData.id
                            anchors.centerIn: parent
                            textFormat: Text.PlainText
                            text: ChatStageRules.memberInitial(row.modelData.name)
                            font: MirelTokens.uiFont(11, Font.DemiBold)
                            color: MirelTokens.Colors.textPrimary
                        }
                    }
                    Rectangle {
                        x: parent.width - width + 1
                        y: parent.height - height + 1
                        width: 8
                        height: 8
                        radius: 4
                        color: row.modelData.isOnline ? MirelTokens.Colors.statusRunning : MirelTokens.Colors.textTertiary
                        border.width: 1.5
                        border.color: MirelTokens.Colors.bgSurface
                    }
                }
                Column {
                    anchors { left: avatar.right; leftMargin: 8; right: buttons.left; rightMargin: 4; verticalCenter: parent.verticalCenter }
                    spacing: 2
                    Row {
                        width: parent.width
                        spacing: 4
                        Text {
                            textFormat: Text.PlainText
                            width: Math.min(implicitWidth, parent.width - (defaultMark.visible ? defaultMark.width + 4 : 0))
                            text: VisibleText.name(row.modelData.name)
                            elide: Text.ElideRight
                            font: MirelTokens.uiFont(12.5, Font.Medium)
                            color: MirelTokens.Colors.textPrimary
                        }
                        Text {
                            id: defaultMark
                            objectName: "group.members.default." + row.modelData.id
                            visible: row.modelData.isDefaultResponder
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            text: qsTranslate("L10n", "默认")
                            font: MirelTokens.uiFont(9.5, Font.DemiBold)
                            color: MirelTokens.Colors.textTertiary
                        }
                    }
                    Row {
                        width: parent.width
                        spacing: 6
                        Text {
                            textFormat: Text.PlainText
                            width: Math.min(implicitWidth, parent.width * 0.55)
                            text: qsTranslate("L10n", "@%1").arg(row.modelData.handle)
                            elide: Text.ElideRight
                            font: MirelTokens.uiFont(11)
                            color: MirelTokens.Colors.textSecondary
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, parent.width * 0.45)
                            text: row.modelData.modelLabel
                            elide: Text.ElideRight
                            font: MirelTokens.uiFont(10, Font.Medium)
                            color: MirelTokens.Colors.textTertiary
                        }
                    }
                }
                Row {
                    id: buttons
                    anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
                    IconButton {
                        objectName: "group.members.dm." + row.modelData.id
                        symbol: "message"
                        helpText: qsTranslate("L10n", "私聊")
                        onClicked: root.startDirectMessage(row.modelData)
                    }
                    IconButton {
                        objectName: "group.members.remove." + row.modelData.id
                        visible: typeof root.removeMember === "function"
                        symbol: "minus.circle"
                        helpText: qsTranslate("L10n", "移除")
                        onClicked: root.removeMember(row.modelData) // qmllint disable type
                    }
                }
            }
        }
    }
}
