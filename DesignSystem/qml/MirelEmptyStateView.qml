import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// The shared view for places with nothing to show yet: a header (as a rule a
// MirelEmptyIconTile), an optional badge, a title, a subtitle, optional
// prompt chips and up to two actions. Actions are {title, shortcut, action};
// `shortcut` is a label only and binds no key. `selectPrompt` is a function
// taking the clicked prompt's text; without it no chips show. It fills the
// space it is given and keeps its content centred.
Item {
    id: root
    property bool compact: false
    property string title
    property string subtitle
    property var badgeText: undefined
    property var prompts: []
    property var selectPrompt: null
    property var primaryAction: null
    property var secondaryAction: null
    property Component header: null

    readonly property bool showsBadge: typeof badgeText === "string" && badgeText.length > 0
    readonly property bool showsPrompts: typeof selectPrompt === "function" && prompts && prompts.length > 0
    readonly property bool showsActions: !!primaryAction || !!secondaryAction
    readonly property real contentMaxWidth: compact ? 260 : 360
    readonly property real outerPadding: compact ? 16 : 24
    readonly property alias contentItem: column
    // Secondary first, primary on its right.
    readonly property var actionList: [secondaryAction, primaryAction].filter(a => !!a) // qmllint disable type

    implicitWidth: column.implicitWidth + 2 * outerPadding
    implicitHeight: column.implicitHeight + 2 * outerPadding

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(root.contentMaxWidth, Math.max(0, root.width - 2 * root.outerPadding))
        spacing: root.compact ? 8 : 10

        Loader {
            id: headerLoader
            objectName: "emptyState.header"
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: root.header
            active: root.header !== null
        }

        Rectangle {
            id: badge
            objectName: "emptyState.badge"
            visible: root.showsBadge
            anchors.horizontalCenter: parent.horizontalCenter
            width: badgeRow.implicitWidth + 20
            height: badgeRow.implicitHeight + 6
            radius: height / 2
            color: MirelTokens.Colors.bgSurface
            border.width: 1
            border.color: MirelTokens.Colors.borderHairline
            Row {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 5
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 6
                    height: 6
                    radius: 3
                    color: MirelTokens.Colors.accentPrimary
                }
                Text {
                    textFormat: Text.PlainText
                    text: root.showsBadge ? root.badgeText : ""
                    font: MirelTokens.uiFont(11.5, Font.Medium)
                    color: MirelTokens.Colors.textSecondary
                }
            }
        }

        Text {
            textFormat: Text.PlainText
            id: titleText
            objectName: "emptyState.title"
            width: parent.width
            text: root.title
            font: MirelTokens.uiFont(root.compact ? 13.5 : 15, Font.DemiBold)
            color: MirelTokens.Colors.textPrimary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Text {
            textFormat: Text.PlainText
            id: subtitleText
            objectName: "emptyState.subtitle"
            width: parent.width
            text: root.subtitle
            font: MirelTokens.uiFont(root.compact ? 12 : 12.5)
            color: MirelTokens.Colors.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            lineHeightMode: Text.FixedHeight
            lineHeight: fontInfo.pixelSize * 1.2 + 2.5
        }

        Column {
            id: promptColumn
            objectName: "emptyState.prompts"
            visible: root.showsPrompts
            width: parent.width
            spacing: 6
            topPadding: 4
            Repeater {
                model: root.showsPrompts ? root.prompts : []
                delegate: MirelPlainButton {
                    id: chip
                    required property var modelData
                    required property int index
                    objectName: "emptyState.prompt." + index
                    Accessible.name: String(modelData)
                    // Every chip spans the column, its "↵" at the right edge.
                    width: promptColumn.width
                    focusPolicy: Qt.TabFocus
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 8
                    bottomPadding: 8
                    implicitWidth: promptText.implicitWidth + 8 + 4 + returnMark.implicitWidth + leftPadding + rightPadding
                    implicitHeight: Math.max(promptText.implicitHeight, returnMark.implicitHeight) + topPadding + bottomPadding
                    contentItem: Item {
                        Text {
                            textFormat: Text.PlainText
                            id: promptText
                            anchors.left: parent.left
                            anchors.right: returnMark.left
                            anchors.rightMargin: 8 + 4
                            anchors.verticalCenter: parent.verticalCenter
                            text: String(chip.modelData)
                            font: MirelTokens.uiFont(12)
                            color: MirelTokens.Colors.textPrimary
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                        Text {
                            id: returnMark
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: "↵"
                            font: MirelTokens.uiFont(11)
                            color: MirelTokens.Colors.textTertiary
                        }
                    }
                    background: Rectangle {
                        radius: 9
                        color: MirelTokens.Colors.bgSurface
                        border.width: 1
                        border.color: MirelTokens.Colors.borderHairline
                        MirelFocusRing {
                            shown: chip.visualFocus
                            radius: 12
                        }
                    }
                    onClicked: root.selectPrompt(String(modelData))
                }
            }
        }

        Item {
            id: actionsSpacer
            visible: root.showsActions
            width: parent.width
            height: actionRow.implicitHeight + 4
            Row {
                id: actionRow
                objectName: "emptyState.actions"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                spacing: 8
                Repeater {
                    model: root.actionList.length
                    delegate: MirelPlainButton {
                        id: actionButton
                        required property int index
                        readonly property var modelData: root.actionList[index]
                        readonly property bool primary: modelData === root.primaryAction
                        readonly property bool hasShortcut: typeof modelData.shortcut === "string"
                        objectName: primary ? "emptyState.primaryAction" : "emptyState.secondaryAction"
                        Accessible.name: String(modelData.title)
                        focusPolicy: Qt.TabFocus
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 6.5
                        bottomPadding: 6.5
                        implicitWidth: actionContent.implicitWidth + leftPadding + rightPadding
                        implicitHeight: actionContent.implicitHeight + topPadding + bottomPadding
                        contentItem: Row {
                            id: actionContent
                            spacing: 5
                            Text {
                                textFormat: Text.PlainText
                                anchors.verticalCenter: parent.verticalCenter
                                text: String(actionButton.modelData.title)
                                font: actionButton.primary ? MirelTokens.uiFont(12.5, Font.DemiBold)
                                                           : MirelTokens.uiFont(12, Font.Medium)
                                color: actionButton.primary ? "white" : MirelTokens.Colors.textPrimary
                            }
                            Rectangle {
                                objectName: "emptyState.shortcut"
                                visible: actionButton.hasShortcut
                                anchors.verticalCenter: parent.verticalCenter
                                width: shortcutText.implicitWidth + 10
                                height: shortcutText.implicitHeight + 3
                                radius: 4
                                color: MirelTokens.withOpacity(MirelTokens.Colors.bgWindow, 0.65)
                                Text {
                                    textFormat: Text.PlainText
                                    id: shortcutText
                                    anchors.centerIn: parent
                                    text: actionButton.hasShortcut ? actionButton.modelData.shortcut : ""
                                    font: MirelTokens.uiFont(10.5, Font.Medium)
                                    // Primary text on the badge's half-window wash stands out in
                                    // both appearances, on the accent and on the surface alike.
                                    color: actionButton.primary ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
                                }
                            }
                        }
                        background: Rectangle {
                            radius: 8
                            color: actionButton.primary ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.bgSurface
                            border.width: 1
                            border.color: actionButton.primary ? "transparent" : MirelTokens.Colors.borderHairline
                            MirelFocusRing {
                                shown: actionButton.visualFocus
                                radius: 11
                            }
                        }
                        onClicked: {
                            if (typeof modelData.action === "function")
                                modelData.action()
                        }
                    }
                }
            }
        }
    }
}
