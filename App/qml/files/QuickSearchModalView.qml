import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The quick-search panel: a search field over at most eight ranked bots,
// workspaces, sessions and files, or an empty state, and a footer. It only
// ranks, draws and reports: `select` with the chosen item (a row's click, or
// Return for the first hit) and `dismiss` for "关闭"; the host closes it.
FocusScope {
    id: root
    objectName: "quicksearch.modal"
    // Each {id, title, subtitle, category, recentRank}, in the host's order.
    property var items: []
    signal select(var item)
    signal dismiss()

    property string query: ""
    property string hoveredID: ""
    // The row the arrow keys moved to (-1: none; Return takes the first).
    property int keyIndex: -1

    onQueryChanged: keyIndex = -1

    readonly property var badges: ({
            "bot": L10n.Workspace.badgeBot,
            "workspace": L10n.Workspace.badgeWorkspace,
            "session": L10n.Workspace.badgeSession,
            "file": L10n.Workspace.badgeFile
        })
    readonly property var symbols: ({
            "bot": "cpu",
            "workspace": "folder",
            "session": "bubble.left.and.bubble.right",
            "file": "doc.text"
        })

    width: 520
    implicitWidth: 520
    implicitHeight: column.implicitHeight
    height: implicitHeight

    Accessible.role: Accessible.Dialog
    Accessible.name: L10n.Workspace.searchPlaceholder

    QuickSearchResults {
        id: results
        items: root.items
        query: root.query
    }

    ComposerSoftShadow {
        anchors.fill: parent
        radius: 12
        blur: 22
        offsetY: 3
        strength: 0.06
    }
    Rectangle {
        id: card
        anchors.fill: parent
        radius: 12
        color: MirelTokens.Colors.bgSurface
    }

    Column {
        id: column
        width: parent.width

        Item {
            id: searchRow
            width: parent.width
            height: Math.max(field.implicitHeight, 18) + 24
            MirelSymbol {
                id: glass
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                systemName: "magnifyingglass"
                size: 13
                weight: Font.Medium
                color: MirelTokens.Colors.textTertiary
            }
            TextInput {
                id: field
                objectName: "quicksearch.field"
                anchors.left: glass.right
                anchors.leftMargin: 8
                anchors.right: clear.visible ? clear.left : parent.right
                anchors.rightMargin: clear.visible ? 8 : 14
                anchors.verticalCenter: parent.verticalCenter
                focus: true
                text: root.query
                font: MirelTokens.uiFont(14)
                color: MirelTokens.Colors.textPrimary
                selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3)
                selectedTextColor: MirelTokens.Colors.textPrimary
                selectByMouse: true
                clip: true
                Accessible.role: Accessible.EditableText
                Accessible.name: L10n.Workspace.searchPlaceholder
                onTextEdited: root.query = text
                Keys.onReturnPressed: root.submit()
                Keys.onEnterPressed: root.submit()
                Keys.onDownPressed: root.moveKey(1)
                Keys.onUpPressed: root.moveKey(-1)
                Text {
                    textFormat: Text.PlainText
                    anchors.fill: parent
                    verticalAlignment: Text.AlignVCenter
                    text: L10n.Workspace.searchPlaceholder
                    font: field.font
                    color: MirelTokens.Colors.textTertiary
                    elide: Text.ElideRight
                    visible: field.text.length === 0 && field.preeditText.length === 0
                }
            }
            MirelPlainButton {
                id: clear
                objectName: "quicksearch.clear"
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                visible: root.query.length > 0
                focusPolicy: Qt.NoFocus
                Accessible.role: Accessible.Button
                Accessible.name: qsTranslate("L10n", "清除")
                implicitWidth: 16
                implicitHeight: 16
                contentItem: MirelSymbol {
                    systemName: "xmark.circle.fill"
                    size: 13
                    color: MirelTokens.Colors.textTertiary
                }
                background: Item {}
                onClicked: root.query = ""
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: MirelTokens.Colors.borderHairline
        }

        ListView {
            id: list
            objectName: "quicksearch.results"
            visible: results.hits.count > 0
            width: parent.width
            height: visible ? Math.min(320, contentHeight + 12) : 0
            topMargin: 6
            bottomMargin: 6
            spacing: 2
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // The hits are rewritten in the rows already shown (the list
            // only grows or shrinks at its end); rows that go are kept for
            // the ones that come, rather than made anew.
            reuseItems: true
            model: results.hits
            // The rows read the panel's ids through the context they are made
            // in; qmllint cannot follow reads from a delegate with required
            // properties without bound components, which the empty state's
            // header cannot have.
            // qmllint disable unqualified
            delegate: MirelPlainButton {
                id: row
                required property string id
                required property string title
                required property string subtitle
                required property string category
                objectName: "quicksearch.row." + id
                x: 6
                width: ListView.view.width - 12
                height: 40
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                leftPadding: 10
                rightPadding: 10
                Accessible.role: Accessible.ListItem
                Accessible.name: title
                Accessible.description: subtitle
                onHoveredChanged: {
                    if (hovered)
                        root.hoveredID = id
                    else if (root.hoveredID === id)
                        root.hoveredID = ""
                }
                // A row shows another hit as the query changes; the pointer
                // over it is then over that hit.
                onIdChanged: {
                    if (hovered)
                        root.hoveredID = id
                }
                contentItem: Item {
                    MirelSymbol {
                        id: symbol
                        width: 22
                        anchors.verticalCenter: parent.verticalCenter
                        systemName: root.symbols[row.category] || "doc.text"
                        size: 13
                        weight: Font.Medium
                        color: MirelTokens.Colors.textSecondary
                    }
                    Column {
                        anchors.left: symbol.right
                        anchors.leftMargin: 10
                        anchors.right: badge.left
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: VisibleText.name(row.title)
                            font: MirelTokens.uiFont(13, Font.Medium)
                            color: MirelTokens.Colors.textPrimary
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            visible: text.length > 0
                            text: row.subtitle
                            font: MirelTokens.uiFont(11)
                            color: MirelTokens.Colors.textSecondary
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        id: badge
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.badges[row.category] || ""
                        font: MirelTokens.uiFont(10, Font.DemiBold)
                        color: MirelTokens.Colors.textTertiary
                    }
                }
                background: Rectangle {
                    radius: 8
                    color: root.hoveredID === row.id ? MirelTokens.Colors.bgSurfaceHover : "transparent"
                }
                onClicked: root.select(results.hit(id))
            }
            // qmllint enable unqualified
        }

        MirelEmptyStateView {
            objectName: "quicksearch.empty"
            visible: results.hits.count === 0
            width: parent.width
            height: visible ? 180 : 0
            compact: true
            title: root.query.length === 0 ? L10n.Workspace.searchEmptyTitle : L10n.Workspace.searchNoHitTitle
            subtitle: root.query.length === 0 ? L10n.Workspace.searchEmptySubtitle : L10n.Workspace.searchNoHitSubtitle
            header: Component {
                MirelEmptyIconTile {
                    systemName: "magnifyingglass"
                    compact: true
                }
            }
        }

        Item {
            width: parent.width
            height: footerText.implicitHeight + 16
            // The footer's fill follows the card's rounded bottom corners.
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: MirelTokens.Colors.bgWindow
            }
            Rectangle {
                width: parent.width
                height: parent.height / 2
                color: MirelTokens.Colors.bgWindow
            }
            Text {
                textFormat: Text.PlainText
                id: footerText
                objectName: "quicksearch.footer"
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.Workspace.searchFooter
                font: MirelTokens.uiFont(11)
                color: MirelTokens.Colors.textTertiary
            }
            MirelPlainButton {
                id: closeButton
                objectName: "quicksearch.close"
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                focusPolicy: Qt.NoFocus
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: L10n.Workspace.searchClose
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: L10n.Workspace.searchClose
                    font: MirelTokens.uiFont(11)
                    color: closeButton.hovered ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
                }
                background: Item {}
                onClicked: root.dismiss()
            }
        }
    }

    // The card's outline over its content, whose corners it clips.
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }

    // Return and the arrows act on the hits of what is typed now, even when
    // the ranking has not come back from its thread yet.
    function submit() {
        results.settle()
        const chosen = keyIndex >= 0 && keyIndex < results.hits.count
                ? results.hit(results.hits.get(keyIndex).id) : results.firstHit() // qmllint disable type
        if (chosen.id !== undefined)
            root.select(chosen)
    }
    // The arrows move a highlight over the rows, shown as the pointer's is.
    function moveKey(step) {
        results.settle()
        const count = results.hits.count
        if (count === 0)
            return
        keyIndex = Math.max(0, Math.min(count - 1, keyIndex + step))
        hoveredID = results.hits.get(keyIndex).id // qmllint disable type
        list.positionViewAtIndex(keyIndex, ListView.Contain)
    }
}
