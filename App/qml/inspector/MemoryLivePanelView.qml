import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The memory browser of one bot: a scope picker, a search box with undo and
// reload, the entries of the scope as cards and a two-field composer. What
// the operations reach is the host's business; the panel calls it and shows
// its phase. Cards only show their entry; the composer adds new entries.
Rectangle {
    id: root
    objectName: "panel.memory.live"
    required property MemoryPanelHost host
    required property string botID

    // View state: the query as typed and the drafts.
    property string query: ""
    property string draftTitle: ""
    property string draftBody: ""

    readonly property bool draftsValid: draftTitle.trim().length > 0 && draftBody.trim().length > 0

    function remember() {
        return root.host.remember(root.draftTitle, root.draftBody)
    }

    color: MirelTokens.Colors.bgWindow
    Accessible.role: Accessible.Pane
    Accessible.name: "记忆面板 · " + botID

    Component.onCompleted: host.reload()

    Connections {
        target: root.host
        function onChangeFinished(ok) {
            if (ok) {
                root.draftTitle = ""
                root.draftBody = ""
            }
        }
    }

    Column {
        id: toolbar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        topPadding: 8
        bottomPadding: 8
        leftPadding: 12
        rightPadding: 12
        spacing: 8

        MirelSegmentedPill {
            a11yId: "memory.scope"
            width: parent.width - 24
            options: [{ value: "team", title: "团队记忆" }, { value: "bot", title: "当前 Bot" }]
            selection: root.host.scope
            onActivated: value => root.host.scope = value
        }

        Row {
            width: parent.width - 24
            spacing: 6

            Rectangle {
                width: parent.width - 2 * (28 + 6)
                height: 30
                radius: 8
                color: MirelTokens.Colors.bgSurface

                MirelSymbol {
                    id: glass
                    anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
                    systemName: "magnifyingglass"
                    size: 11
                    weight: Font.Medium
                    color: MirelTokens.Colors.textTertiary
                }
                TextInput {
                    id: searchInput
                    objectName: "memory.search"
                    anchors {
                        left: glass.right; leftMargin: 6; right: parent.right; rightMargin: 8
                        verticalCenter: parent.verticalCenter
                    }
                    text: root.query
                    onTextEdited: root.query = text
                    font: MirelTokens.uiFont(12.5)
                    color: MirelTokens.Colors.textPrimary
                    selectionColor: MirelTokens.Colors.accentPrimary
                    clip: true
                    activeFocusOnTab: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "搜索记忆"
                    Keys.onReturnPressed: root.host.search(root.query)
                    Keys.onEnterPressed: root.host.search(root.query)

                    Text {
                        anchors.fill: parent
                        visible: searchInput.text.length === 0
                        text: "搜索记忆"
                        font: searchInput.font
                        color: MirelTokens.Colors.textTertiary
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }

            MirelIconButton {
                filled: true
                a11yId: "memory.undo"
                systemName: "arrow.uturn.backward"
                helpText: "撤销"
                enabled: !root.host.busy
                onClicked: root.host.undoLast()
            }
            MirelIconButton {
                filled: true
                a11yId: "memory.reload"
                systemName: "arrow.clockwise"
                helpText: "刷新"
                enabled: !root.host.busy
                onClicked: root.host.reload()
            }
        }

        Text {
            objectName: "memory.localNote"
            visible: root.host.isLocal
            width: parent.width - 24
            text: L10n.MemoryShell.localNote
            font: MirelTokens.uiFont(11)
            color: MirelTokens.Colors.textTertiary
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }

    Rectangle {
        id: topRule
        anchors { left: parent.left; right: parent.right; top: toolbar.bottom }
        height: 1
        color: MirelTokens.Colors.borderHairline
    }

    Item {
        id: content
        anchors { left: parent.left; right: parent.right; top: topRule.bottom; bottom: bottomRule.top }
        clip: true

        Text {
            objectName: "memory.placeholder"
            anchors { fill: parent; margins: 12 }
            visible: root.host.phase === "idle" || root.host.phase === "loading" || root.host.phase === "offline"
            text: root.host.phase === "offline" ? root.host.message : "正在加载记忆…"
            font: MirelTokens.uiFont(12.5)
            color: MirelTokens.Colors.textTertiary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        MirelEmptyStateView {
            anchors.fill: parent
            visible: root.host.phase === "empty"
            compact: true
            title: "暂无长期记忆条目"
            subtitle: "对话中确认的偏好、项目约定会自动沉淀于此，也可发送 /remember 手动记录。"
            header: Component {
                MirelEmptyIconTile { systemName: "lightbulb"; accent: true; compact: true }
            }
        }

        ListView {
            id: cards
            objectName: "memory.cards"
            anchors.fill: parent
            visible: root.host.phase === "ready"
            model: root.host.items
            spacing: 8
            topMargin: 12
            bottomMargin: 12
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: MirelOverlayScrollBar {}

            // The cards read the panel's ids through the context they are
            // made in; qmllint cannot follow reads from a delegate that has
            // required properties.
            // qmllint disable unqualified
            delegate: Rectangle {
                id: card
                required property string id
                required property string title
                required property string body
                required property int rev
                objectName: "memory.card." + card.id
                x: 12
                width: cards.width - 24
                height: cardColumn.implicitHeight + 20
                radius: 10
                color: MirelTokens.Colors.bgSurface
                Accessible.role: Accessible.ListItem
                Accessible.name: (card.title.length > 0 ? card.title : card.id) + " " + card.body

                Column {
                    id: cardColumn
                    x: 10
                    y: 10
                    width: parent.width - 20
                    spacing: 6

                    Item {
                        width: parent.width
                        height: Math.max(cardTitle.implicitHeight, revBadge.height)
                        Text {
                            id: cardTitle
                            anchors { left: parent.left; right: revBadge.left; rightMargin: 8 }
                            text: card.title.length > 0 ? card.title : card.id
                            font: MirelTokens.uiFont(13, Font.DemiBold)
                            color: MirelTokens.Colors.textPrimary
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            textFormat: Text.PlainText
                        }
                        Rectangle {
                            id: revBadge
                            anchors.right: parent.right
                            width: revText.implicitWidth + 12
                            height: revText.implicitHeight + 4
                            radius: height / 2
                            color: MirelTokens.Colors.bgSurfaceActive
                            Text {
                                id: revText
                                anchors.centerIn: parent
                                text: "rev " + card.rev
                                font: MirelTokens.uiFont(10, Font.Medium)
                                color: MirelTokens.Colors.textTertiary
                                textFormat: Text.PlainText
                            }
                        }
                    }
                    Text {
                        width: parent.width
                        text: card.body
                        font: MirelTokens.uiFont(12)
                        color: MirelTokens.Colors.textSecondary
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                }
            }
        }
    }

    // qmllint enable unqualified

    Rectangle {
        id: bottomRule
        anchors { left: parent.left; right: parent.right; bottom: composer.top }
        height: 1
        color: MirelTokens.Colors.borderHairline
    }

    Column {
        id: composer
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        padding: 12
        spacing: 8

        MemoryDraftField {
            a11yId: "memory.draftTitle"
            width: parent.width - 24
            placeholder: "标题"
            text: root.draftTitle
            onEdited: value => root.draftTitle = value
        }
        MemoryDraftField {
            a11yId: "memory.draftBody"
            width: parent.width - 24
            placeholder: "正文"
            multiline: true
            text: root.draftBody
            onEdited: value => root.draftBody = value
        }
        Item {
            width: parent.width - 24
            height: rememberButton.height

            MirelPlainButton {
                id: rememberButton
                objectName: "memory.remember"
                anchors.right: parent.right
                enabled: !root.host.busy && root.draftsValid
                opacity: enabled ? 1 : 0.45
                width: rememberLabel.implicitWidth + 24
                height: 28
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: "记住"
                onClicked: root.remember()
                background: Rectangle {
                    radius: 7
                    color: MirelTokens.Colors.accentPrimary
                    border.width: rememberButton.visualFocus ? 2 : 0
                    border.color: MirelTokens.Colors.textPrimary
                }
                contentItem: Text {
                    id: rememberLabel
                    text: "记住"
                    font: MirelTokens.uiFont(12.5, Font.Medium)
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    textFormat: Text.PlainText
                }
            }
        }
    }
}
