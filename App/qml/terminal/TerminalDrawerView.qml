pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The IDE layout's bottom drawer: a header with one chip per terminal
// session, the new-session and hide buttons, and below it the active
// session's terminal. Exactly the session's drawer height high; the strip
// along its top edge drags that height between 120 and 480.
Item {
    id: root
    objectName: "panel.terminal.drawer"
    required property AppSession session
    readonly property int epoch: session.terminal.terminalEpoch
    readonly property var sessions: {
        root.epoch
        return root.session.terminal.sessionList()
    }
    readonly property string activeID: {
        root.epoch
        return root.session.terminal.activeSessionID()
    }

    Accessible.role: Accessible.Pane
    Accessible.name: L10n.Panel.terminal
    implicitHeight: session.terminal.terminalDrawerHeight

    component TerminalTabChip: Rectangle {
        id: chip
        property string title
        property bool isSelected: false
        property string a11yId
        signal select()
        signal close()
        readonly property bool hovering: hover.hovered
        readonly property string stripItemID: a11yId

        implicitWidth: chipRow.implicitWidth + 16
        implicitHeight: 24
        radius: 6
        color: isSelected ? MirelTokens.Colors.bgWindow
                          : (hovering ? MirelTokens.Colors.bgSurfaceHover : "transparent")
        border.width: isSelected ? 1 : 0
        border.color: MirelTokens.Colors.borderHairline

        HoverHandler {
            id: hover
        }
        Row {
            id: chipRow
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            MirelPlainButton {
                objectName: chip.a11yId
                Accessible.role: Accessible.PageTab
                Accessible.name: chip.title
                Accessible.checked: chip.isSelected
                anchors.verticalCenter: parent.verticalCenter
                focusPolicy: Qt.NoFocus
                padding: 0
                background: null
                contentItem: Row {
                    spacing: 5
                    MirelSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        systemName: "terminal"
                        size: 10
                        weight: Font.Medium
                        color: chip.isSelected ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textTertiary
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.title
                        font: MirelTokens.uiFont(12, chip.isSelected ? Font.Medium : Font.Normal)
                        color: chip.isSelected ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
                        maximumLineCount: 1
                    }
                }
                onClicked: chip.select()
            }
            MirelPlainButton {
                objectName: chip.a11yId + ".close"
                Accessible.role: Accessible.Button
                Accessible.name: chip.title
                visible: chip.hovering || chip.isSelected
                anchors.verticalCenter: parent.verticalCenter
                focusPolicy: Qt.NoFocus
                width: 14
                height: 14
                padding: 0
                background: Item {}
                contentItem: MirelSymbol {
                    systemName: "xmark"
                    size: 8.5
                    weight: Font.DemiBold
                    color: MirelTokens.Colors.textTertiary
                }
                onClicked: chip.close()
            }
        }
    }

    Rectangle {
        id: header
        anchors {
            top: parent.top
            left: parent.left
            right: parent.right
        }
        height: 34
        color: MirelTokens.Colors.bgSurface

        HorizontalWheelTabStrip {
            id: tabs
            anchors {
                left: parent.left
                leftMargin: 10
                right: newButton.left
                rightMargin: 4 + 6
                verticalCenter: parent.verticalCenter
            }
            spacing: 4
            selectedID: "terminal.tab." + root.activeID
            Repeater {
                model: root.sessions
                delegate: TerminalTabChip {
                    required property var modelData
                    title: modelData.title
                    isSelected: modelData.id === root.activeID
                    a11yId: "terminal.tab." + modelData.id
                    onSelect: root.session.terminal.selectTerminalTab(modelData.id)
                    onClose: root.session.terminal.closeTerminalTab(modelData.id)
                }
            }
        }
        MirelIconButton {
            id: newButton
            anchors {
                right: hideButton.left
                rightMargin: 6
                verticalCenter: parent.verticalCenter
            }
            systemName: "plus"
            helpText: L10n.Terminal.newSession
            a11yId: "terminal.new"
            filled: true
            onClicked: root.session.terminal.openNewTerminalTab()
        }
        MirelIconButton {
            id: hideButton
            anchors {
                right: parent.right
                rightMargin: 10
                verticalCenter: parent.verticalCenter
            }
            systemName: "chevron.down"
            helpText: L10n.Terminal.hide
            a11yId: "terminal.hide"
            onClicked: root.session.terminal.hideTerminalDrawer()
        }
        Rectangle {
            anchors {
                left: parent.left
                right: parent.right
                bottom: parent.bottom
            }
            height: 1
            color: MirelTokens.Colors.borderHairline
        }
    }

    TerminalPanelView {
        anchors {
            top: header.bottom
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        visible: root.activeID.length > 0
        session: root.session
        sessionID: root.activeID
    }

    Rectangle {
        anchors {
            top: parent.top
            left: parent.left
            right: parent.right
        }
        height: 1
        color: MirelTokens.Colors.borderHairline
    }
    MouseArea {
        id: resizeStrip
        objectName: "panel.terminal.drawer.resize"
        anchors {
            top: parent.top
            left: parent.left
            right: parent.right
        }
        height: 6
        hoverEnabled: true
        cursorShape: Qt.SizeVerCursor
        property real startY: 0
        property real startHeight: NaN
        onPressed: mouse => {
            startY = mapToItem(null, mouse.x, mouse.y).y
            startHeight = NaN
        }
        onPositionChanged: mouse => {
            if (!pressed)
                return
            if (isNaN(startHeight))
                startHeight = root.session.terminal.terminalDrawerHeight
            const dy = mapToItem(null, mouse.x, mouse.y).y - startY
            root.session.terminal.terminalDrawerHeight = Math.max(120, Math.min(480, startHeight - dy))
        }
        onReleased: startHeight = NaN
        onCanceled: startHeight = NaN
    }
}
