pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The task board of the conversation shown in the chat: a toolbar with the
// conversation, its progress and the "新建", "拆解" and "导入" chips, a strip
// of status filters, the add bar, the notice banner and the cards. The state
// and every action live in the host; the view draws them and hands clicks
// over.
Rectangle {
    id: root
    objectName: "panel.board.shell"
    required property AppSession session

    readonly property TaskBoardPanelHost host: boardHost
    readonly property var statuses: ["ready", "inProgress", "inReview", "done"]
    readonly property var statusLabels: ["待办", "进行中", "待验收", "已完成"]
    // The single bots' names as a plain array.
    readonly property var memberNames: {
        const out = []
        const names = boardHost.memberBotNames
        for (let i = 0; i < names.length; ++i)
            out.push(names[i])
        return out
    }

    function statusColor(status) {
        switch (status) {
        case "inProgress": return MirelTokens.Colors.accentPrimary
        case "inReview": return MirelTokens.Colors.statusWaiting
        case "done": return MirelTokens.Colors.statusRunning
        }
        return MirelTokens.Colors.textSecondary
    }
    function statusSymbol(status) {
        switch (status) {
        case "inProgress": return "clock.fill"
        case "inReview": return "eye.circle.fill"
        case "done": return "checkmark.circle.fill"
        }
        return "circle"
    }

    color: MirelTokens.Colors.bgWindow
    Accessible.role: Accessible.Pane
    Accessible.name: "任务看板"

    TaskBoardPanelHost {
        id: boardHost
        session: root.session
    }

    // A plain button of the panel: a label row on a rounded fill.
    component ActionChip: MirelPlainButton {
        id: chip
        property string symbol
        property bool active: false
        property string a11yId
        objectName: a11yId
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: text
        leftPadding: 7
        rightPadding: 7
        topPadding: 3.5
        bottomPadding: 3.5
        contentItem: Row {
            spacing: 3.5
            MirelSymbol {
                anchors.verticalCenter: parent.verticalCenter
                systemName: chip.symbol
                size: 10
                weight: Font.DemiBold
                color: chip.active ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.textSecondary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.text
                textFormat: Text.PlainText
                font: MirelTokens.uiFont(11, Font.Medium)
                color: chip.active ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.textSecondary
            }
        }
        background: Rectangle {
            radius: 6
            color: chip.active ? MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.1)
                               : MirelTokens.Colors.bgSurface
            border.width: chip.visualFocus ? 1 : 0
            border.color: MirelTokens.Colors.accentPrimary
        }
    }

    component Rule: Rectangle {
        width: parent ? parent.width : 0
        height: 0.5
        color: MirelTokens.Colors.borderHairline
    }

    Column {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }

        // --- Toolbar ---
        Item {
            width: parent.width
            height: 36

            Row {
                id: titleRow
                anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                spacing: 8
                width: Math.max(0, parent.width - 24 - chips.width - 8)

                Row {
                    id: titleLabel
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    width: Math.min(implicitWidth, titleRow.width - pill.width - 8)
                    clip: true

                    MirelBotBadge {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.session.roster.currentBot.id.length > 0
                        isGroup: root.session.roster.currentBot.isGroup
                        status: {
                            const s = root.session.roster.currentBot.status
                            return s === MirelBotStatuses.MirelBotStatus.running ? "running"
                                 : s === MirelBotStatuses.MirelBotStatus.waiting ? "waiting" : "idle"
                        }
                        size: 16
                        colorHex: root.session.roster.currentBot.iconColorHex
                    }
                    Text {
                        objectName: "board.title"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.session.roster.currentBot.id.length > 0 ? root.session.roster.currentBot.name
                                                                            : "任务看板"
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        font: MirelTokens.uiFont(12, Font.DemiBold)
                        color: MirelTokens.Colors.textPrimary
                    }
                }

                Rectangle {
                    id: pill
                    anchors.verticalCenter: parent.verticalCenter
                    width: progress.implicitWidth + 12
                    height: progress.implicitHeight + 3
                    radius: height / 2
                    color: MirelTokens.Colors.bgSurface
                    Text {
                        id: progress
                        objectName: "board.progress"
                        anchors.centerIn: parent
                        text: boardHost.doneCount + "/" + boardHost.taskCount
                        textFormat: Text.PlainText
                        font: MirelTokens.monoFont("vevedoza", 10.5, Font.Medium)
                        color: MirelTokens.Colors.textTertiary
                    }
                }
            }

            Row {
                id: chips
                anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                spacing: 8
                ActionChip {
                    a11yId: "board.new"
                    text: "新建"
                    symbol: "plus"
                    active: boardHost.showsComposer
                    onClicked: boardHost.toggleComposer()
                }
                ActionChip {
                    a11yId: "board.extract"
                    text: "拆解"
                    symbol: "sparkles"
                    onClicked: boardHost.extractFromLatestReply()
                }
                ActionChip {
                    a11yId: "board.import"
                    text: "导入"
                    symbol: "tray.and.arrow.down"
                    onClicked: boardHost.importWorkspaceBoard()
                }
            }
        }

        Rule {}

        // --- Status filters ---
        Item {
            width: parent.width
            height: filterBlock.height + 14

            Flickable {
                anchors { fill: parent; leftMargin: 12; rightMargin: 12; topMargin: 7; bottomMargin: 7 }
                contentWidth: filterBlock.width
                contentHeight: filterBlock.height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                Rectangle {
                    id: filterBlock
                    width: filterRow.width + 4
                    height: filterRow.height + 4
                    radius: 7
                    color: MirelTokens.Colors.bgSurface

                    Row {
                        id: filterRow
                        x: 2
                        y: 2
                        spacing: 4
                        Repeater {
                            model: 1 + root.statuses.length
                            delegate: MirelPlainButton {
                                id: filterChip
                                required property int index
                                readonly property string target: index === 0 ? "" : root.statuses[index - 1]
                                readonly property bool isActive: boardHost.filterStatus === target
                                readonly property int count: index === 0 ? boardHost.taskCount
                                                                         : (boardHost.statusCounts[index - 1] || 0)
                                objectName: "board.filter." + (index === 0 ? "all" : target)
                                text: (index === 0 ? "全部" : root.statusLabels[index - 1]) + " " + count
                                focusPolicy: Qt.StrongFocus
                                Accessible.role: Accessible.Button
                                Accessible.name: text
                                leftPadding: 8
                                rightPadding: 8
                                topPadding: 3.5
                                bottomPadding: 3.5
                                onClicked: boardHost.filterStatus = target
                                contentItem: Row {
                                    spacing: 4
                                    Rectangle {
                                        visible: filterChip.index > 0
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 5.5
                                        height: 5.5
                                        radius: 2.75
                                        color: root.statusColor(filterChip.target)
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: filterChip.text
                                        textFormat: Text.PlainText
                                        font: MirelTokens.uiFont(11, filterChip.isActive ? Font.DemiBold : Font.Normal)
                                        color: filterChip.isActive ? MirelTokens.Colors.textPrimary
                                                                   : MirelTokens.Colors.textSecondary
                                    }
                                }
                                background: Rectangle {
                                    radius: 5
                                    color: filterChip.isActive ? MirelTokens.Colors.bgWindow : "transparent"
                                    border.width: filterChip.isActive || filterChip.visualFocus ? 0.5 : 0
                                    border.color: filterChip.visualFocus
                                                  ? MirelTokens.Colors.accentPrimary
                                                  : MirelTokens.withOpacity(MirelTokens.Colors.borderHairline, 0.75)
                                }
                            }
                        }
                    }
                }
            }
        }

        Rule {}

        // --- Add bar ---
        Rectangle {
            visible: boardHost.showsComposer
            width: parent.width
            height: visible ? 44 : 0
            color: MirelTokens.withOpacity(MirelTokens.Colors.bgSurface, 0.6)

            Row {
                anchors { left: parent.left; right: parent.right; leftMargin: 12; rightMargin: 12
                          verticalCenter: parent.verticalCenter }
                spacing: 8

                MirelTextField {
                    id: titleField
                    a11yId: "board.newTitle"
                    width: parent.width - assigneePicker.width - addButton.width - 16
                    height: 28
                    fontSize: 12
                    leftPadding: 10
                    rightPadding: 10
                    placeholderText: "输入子任务标题，Enter 添加…"
                    text: boardHost.newTitle
                    onTextEdited: boardHost.newTitle = text
                    onAccepted: boardHost.commitNewTask()
                    background: Rectangle {
                        radius: 7
                        color: MirelTokens.Colors.bgWindow
                        border.width: titleField.activeFocus ? 1 : 0.5
                        border.color: titleField.activeFocus ? MirelTokens.Colors.accentPrimary
                                                             : MirelTokens.Colors.borderHairline
                    }
                }
                MirelPicker {
                    id: assigneePicker
                    a11yId: "board.newAssignee"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 96
                    title: "指派"
                    options: [{ value: "", title: "未指派" }].concat( // qmllint disable type
                                 root.memberNames.map(name => ({ value: name, title: name })))
                    selection: boardHost.newAssignee
                    onPicked: value => boardHost.newAssignee = value
                }
                MirelButton {
                    id: addButton
                    a11yId: "board.add"
                    anchors.verticalCenter: parent.verticalCenter
                    title: "添加"
                    prominent: true
                    small: true
                    enabled: boardHost.newTitle.trim().length > 0
                    onClicked: boardHost.commitNewTask()
                }
            }
        }
        Rule { visible: boardHost.showsComposer }

        // --- Notice banner ---
        Rectangle {
            visible: boardHost.bannerNotice.length > 0
            width: parent.width
            height: visible ? Math.max(26, noticeText.implicitHeight + 12) : 0
            color: MirelTokens.withOpacity(MirelTokens.Colors.bgSurface, 0.7)

            MirelSymbol {
                id: noticeIcon
                anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                systemName: "sparkles"
                size: 11
                weight: Font.Medium
                color: MirelTokens.Colors.accentPrimary
            }
            MirelStatusText {
                id: noticeText
                objectName: "board.notice"
                anchors { left: noticeIcon.right; leftMargin: 6; right: closeNotice.left; rightMargin: 6
                          verticalCenter: parent.verticalCenter }
                text: boardHost.bannerNotice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font: MirelTokens.uiFont(11)
                color: MirelTokens.Colors.textSecondary
            }
            MirelPlainButton {
                id: closeNotice
                objectName: "board.closeNotice"
                anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                width: 16
                height: 16
                Accessible.role: Accessible.Button
                Accessible.name: "关闭"
                onClicked: boardHost.dismissNotice()
                contentItem: MirelSymbol {
                    systemName: "xmark"
                    size: 9
                    weight: Font.DemiBold
                    color: MirelTokens.Colors.textTertiary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
        Rule { visible: boardHost.bannerNotice.length > 0 }
    }

    // --- The cards, or the empty state ---
    ListView {
        id: cardList
        objectName: "board.cards"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        clip: true
        model: boardHost.cards
        spacing: 8
        topMargin: 14
        bottomMargin: 14
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        ScrollBar.vertical: MirelOverlayScrollBar {}

        delegate: Rectangle {
            id: card
            required property string id
            required property string title
            required property string status
            required property string statusLabel
            required property string nextStatusLabel
            required property string assigneeName
            required property string lane
            required property bool hasAssigneeBot
            required property string assigneeColorHex

            objectName: "board.card." + id
            x: 14
            width: cardList.width - 28
            height: cardColumn.implicitHeight + 22
            radius: 10
            color: MirelTokens.Colors.bgWindow
            border.width: 0.5
            border.color: MirelTokens.Colors.borderHairline
            Accessible.role: Accessible.ListItem
            Accessible.name: title + "，" + statusLabel

            Column {
                id: cardColumn
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 11 }
                spacing: 8

                Item {
                    width: parent.width
                    height: Math.max(statusButton.height + 1, cardTitle.implicitHeight, 18)

                    MirelPlainButton {
                        id: statusButton
                        objectName: "board.status." + card.id
                        y: 1
                        width: 16
                        height: 16
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: "点击推进状态（" + card.statusLabel + " → " + card.nextStatusLabel + "）"
                        ToolTip.text: Accessible.name
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        onClicked: boardHost.advance(card.id)
                        contentItem: MirelSymbol {
                            systemName: root.statusSymbol(card.status)
                            size: 14
                            weight: Font.Medium
                            color: root.statusColor(card.status)
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                    Text {
                        id: cardTitle
                        objectName: "board.cardTitle." + card.id
                        anchors { left: statusButton.right; leftMargin: 8; right: deleteButton.left; rightMargin: 4 }
                        text: card.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: {
                            const f = MirelTokens.uiFont(12.5, Font.Medium)
                            f.strikeout = card.status === "done"
                            return f
                        }
                        color: card.status === "done" ? MirelTokens.Colors.textTertiary
                                                      : MirelTokens.Colors.textPrimary
                    }
                    MirelPlainButton {
                        id: deleteButton
                        objectName: "board.delete." + card.id
                        anchors.right: parent.right
                        width: 18
                        height: 18
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: "删除"
                        onClicked: boardHost.remove(card.id)
                        contentItem: MirelSymbol {
                            systemName: "xmark"
                            size: 9.5
                            weight: Font.DemiBold
                            color: MirelTokens.Colors.textTertiary
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }

                Item {
                    width: parent.width
                    height: 20

                    Row {
                        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                        spacing: 6

                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: statusPill.implicitWidth + 12
                            height: statusPill.implicitHeight + 4
                            radius: height / 2
                            color: MirelTokens.withOpacity(root.statusColor(card.status), 0.1)
                            Text {
                                id: statusPill
                                anchors.centerIn: parent
                                text: card.statusLabel
                                textFormat: Text.PlainText
                                font: MirelTokens.uiFont(10.5, Font.Medium)
                                color: root.statusColor(card.status)
                            }
                        }
                        Text {
                            visible: card.lane.length > 0
                            anchors.verticalCenter: parent.verticalCenter
                            text: card.lane
                            textFormat: Text.PlainText
                            font: MirelTokens.monoFont("vevedoza", 10)
                            color: MirelTokens.Colors.textTertiary
                        }
                        MirelPlainButton {
                            id: assigneeButton
                            objectName: "board.assignee." + card.id
                            anchors.verticalCenter: parent.verticalCenter
                            focusPolicy: Qt.StrongFocus
                            Accessible.role: Accessible.ButtonMenu
                            Accessible.name: card.assigneeName.length > 0 ? card.assigneeName : "指派"
                            leftPadding: 6
                            rightPadding: 6
                            topPadding: 2
                            bottomPadding: 2
                            onClicked: assigneeMenu.openFor(card.id, assigneeButton)
                            contentItem: Row {
                                spacing: 4
                                MirelBotBadge {
                                    visible: card.hasAssigneeBot
                                    anchors.verticalCenter: parent.verticalCenter
                                    size: 14
                                    colorHex: card.assigneeColorHex
                                }
                                MirelSymbol {
                                    visible: !card.hasAssigneeBot
                                    anchors.verticalCenter: parent.verticalCenter
                                    systemName: "person.badge.plus"
                                    size: 10
                                    color: MirelTokens.Colors.textTertiary
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: card.assigneeName.length > 0 ? card.assigneeName : "指派"
                                    textFormat: Text.PlainText
                                    font: MirelTokens.uiFont(11)
                                    color: MirelTokens.Colors.textSecondary
                                }
                            }
                            background: Rectangle {
                                radius: 5
                                color: MirelTokens.Colors.bgSurface
                                border.width: assigneeButton.visualFocus ? 1 : 0
                                border.color: MirelTokens.Colors.accentPrimary
                            }
                        }
                    }

                    MirelPlainButton {
                        id: dispatchButton
                        objectName: "board.dispatch." + card.id
                        visible: card.status !== "done"
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: "派发"
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 3
                        bottomPadding: 3
                        onClicked: boardHost.dispatch(card.id)
                        contentItem: Row {
                            spacing: 3
                            MirelSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                systemName: "paperplane.fill"
                                size: 9
                                color: MirelTokens.Colors.accentPrimary
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "派发"
                                textFormat: Text.PlainText
                                font: MirelTokens.uiFont(11, Font.Medium)
                                color: MirelTokens.Colors.accentPrimary
                            }
                        }
                        background: Rectangle {
                            radius: 6
                            color: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.1)
                            border.width: dispatchButton.visualFocus ? 1 : 0
                            border.color: MirelTokens.Colors.accentPrimary
                        }
                    }
                }
            }
        }
    }

    // --- Empty state ---
    Item {
        anchors.fill: cardList
        visible: cardList.count === 0

        Rectangle {
            id: emptyCard
            objectName: "board.empty"
            anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 36 }
            width: Math.min(340, parent.width - 32)
            height: emptyColumn.implicitHeight + 56
            radius: 12
            color: MirelTokens.withOpacity(MirelTokens.Colors.bgSurface, 0.55)
            border.width: 0.5
            border.color: MirelTokens.withOpacity(MirelTokens.Colors.borderHairline, 0.8)

            Column {
                id: emptyColumn
                anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 28
                          leftMargin: 20; rightMargin: 20 }
                spacing: 12

                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 40
                    height: 40
                    radius: 10
                    color: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.1)
                    MirelSymbol {
                        anchors.centerIn: parent
                        systemName: "checklist"
                        size: 20
                        weight: Font.Medium
                        color: MirelTokens.Colors.accentPrimary
                    }
                }
                Column {
                    width: parent.width
                    spacing: 4
                    Text {
                        objectName: "board.emptyTitle"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: boardHost.filterStatus.length === 0 ? "暂无拆解任务" : "当前状态暂无任务"
                        textFormat: Text.PlainText
                        font: MirelTokens.uiFont(13, Font.DemiBold)
                        color: MirelTokens.Colors.textPrimary
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(260, parent.width)
                        horizontalAlignment: Text.AlignHCenter
                        text: "在对话中让 Bot 拆解目标后点「拆解」，或直接导入工作区 spec/tasks/BOARD.md。"
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        lineHeightMode: Text.FixedHeight
                        lineHeight: font.pixelSize > 0 ? font.pixelSize * 1.2 + 2.5 : 17
                        font: MirelTokens.uiFont(11.5)
                        color: MirelTokens.Colors.textSecondary
                    }
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    topPadding: 2

                    MirelPlainButton {
                        id: decomposeButton
                        objectName: "board.decompose"
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: "让 AI 拆解任务"
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 6
                        bottomPadding: 6
                        onClicked: boardHost.requestDecomposition()
                        contentItem: Row {
                            spacing: 4
                            MirelSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                systemName: "sparkles"
                                size: 11.5
                                weight: Font.Medium
                                color: "white"
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "让 AI 拆解任务"
                                textFormat: Text.PlainText
                                font: MirelTokens.uiFont(11.5, Font.Medium)
                                color: "white"
                            }
                        }
                        background: Rectangle {
                            radius: 7
                            color: MirelTokens.Colors.accentPrimary
                            border.width: decomposeButton.visualFocus ? 2 : 0
                            border.color: MirelTokens.Colors.textPrimary
                        }
                    }
                    MirelPlainButton {
                        id: importButton
                        objectName: "board.importBoard"
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: "导入 BOARD"
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 6
                        bottomPadding: 6
                        onClicked: boardHost.importWorkspaceBoard()
                        contentItem: Text {
                            text: "导入 BOARD"
                            textFormat: Text.PlainText
                            font: MirelTokens.uiFont(11.5, Font.Medium)
                            color: MirelTokens.Colors.textPrimary
                        }
                        background: Rectangle {
                            radius: 7
                            color: MirelTokens.Colors.bgWindow
                            border.width: importButton.visualFocus ? 1 : 0.5
                            border.color: importButton.visualFocus ? MirelTokens.Colors.accentPrimary
                                                                   : MirelTokens.Colors.borderHairline
                        }
                    }
                }
            }
        }
    }

    // The assignee choices of one card: "未指派", then every single bot.
    Popup {
        id: assigneeMenu
        objectName: "board.assigneeMenu"
        property string taskID

        function openFor(taskID, anchor) {
            assigneeMenu.taskID = taskID
            const at = anchor.mapToItem(root, 0, anchor.height + 2)
            assigneeMenu.x = Math.min(at.x, root.width - assigneeMenu.width - 4)
            assigneeMenu.y = at.y
            assigneeMenu.open()
        }

        padding: 4
        width: 160
        modal: false
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            radius: 8
            color: MirelTokens.Colors.bgWindow
            border.width: 1
            border.color: MirelTokens.Colors.borderHairline
        }
        contentItem: Column {
            Repeater {
                model: [""].concat(root.memberNames) // qmllint disable type
                delegate: ItemDelegate {
                    id: choice
                    required property string modelData
                    required property int index
                    objectName: index === 0 ? "board.assignee.none" : "board.assignee.bot." + index
                    width: assigneeMenu.width - 8
                    implicitHeight: 26
                    leftPadding: 10
                    text: index === 0 ? "未指派" : modelData
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                    onClicked: {
                        boardHost.assign(assigneeMenu.taskID, choice.modelData)
                        assigneeMenu.close()
                    }
                    contentItem: Text {
                        text: choice.text
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        font: MirelTokens.uiFont(12.5)
                        color: MirelTokens.Colors.textPrimary
                    }
                    background: Rectangle {
                        radius: 5
                        color: choice.hovered || choice.activeFocus ? MirelTokens.Colors.bgSurface : "transparent"
                    }
                }
            }
        }
    }
}
