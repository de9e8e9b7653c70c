pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// One tab of the inspector's tab bar: the kind's symbol, the title (cut in
// the middle beyond 112 points) and a close button that stays visible,
// dimmed, on a resting tab. A click anywhere else selects the tab.
MirelPlainButton {
    id: root
    property string tabID
    property string kind
    property string title
    property bool isSelected: false
    signal selectRequested()
    signal closeRequested()

    readonly property bool hovering: hovered
    readonly property string stripItemID: tabID
    readonly property color labelColor: isSelected ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
    readonly property string symbolName: ({
        files: "folder", preview: "doc.text", board: "checklist", plugins: "puzzlepiece.extension",
        memory: "brain", terminal: "terminal", botProfile: "person.crop.square", userProfile: "person.circle"
    })[kind] || "doc"
    readonly property string shownTitle: kind === "terminal" ? L10n.Terminal.zsh : title

    objectName: "panel.mode1.rightTabs." + tabID
    Accessible.role: Accessible.PageTab
    Accessible.name: shownTitle
    Accessible.checked: isSelected
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    leftPadding: 8
    rightPadding: 5
    topPadding: 0
    bottomPadding: 0
    implicitHeight: 26
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding

    contentItem: Row {
        spacing: 5
        MirelSymbol {
            anchors.verticalCenter: parent.verticalCenter
            systemName: root.symbolName
            size: 10.5
            weight: Font.Medium
            color: root.labelColor
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 112)
            text: root.shownTitle
            font: MirelTokens.uiFont(11.5, root.isSelected ? Font.Medium : Font.Normal)
            color: root.labelColor
            maximumLineCount: 1
            elide: Text.ElideMiddle
        }
        MirelPlainButton {
            objectName: "panel.mode1.closeTab." + root.tabID
            Accessible.role: Accessible.Button
            Accessible.name: root.shownTitle
            anchors.verticalCenter: parent.verticalCenter
            focusPolicy: Qt.NoFocus
            width: 14
            height: 14
            padding: 0
            opacity: root.hovering || root.isSelected ? 1 : 0.45
            contentItem: MirelSymbol {
                systemName: "xmark"
                size: 8.5
                weight: Font.DemiBold
                color: MirelTokens.Colors.textTertiary
            }
            background: Rectangle {
                radius: width / 2
                color: root.hovering ? MirelTokens.Colors.bgSurfaceHover : "transparent"
            }
            onClicked: root.closeRequested()
        }
    }
    background: Rectangle {
        radius: MirelTokens.Radius.pill
        color: root.isSelected ? MirelTokens.Colors.bgWindow
                               : (root.hovering ? MirelTokens.Colors.bgSurfaceHover : "transparent")
        border.width: root.isSelected ? 1 : 0
        border.color: MirelTokens.Colors.borderHairline
    }
    onClicked: selectRequested()
}
