import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The components below read this view's ids through the context they are
// made in. A Loader makes its items in a context of its own, where Qt 6.4
// refuses bound components, so qmllint cannot follow these reads.
// qmllint disable unqualified

// The 40-point bar across the top of the chat layout's inspector: one
// closable tab per inspector tab of the session, in a wheel-scrolled strip,
// and a "+" button that opens the panel launcher popover. Every change goes
// through the session.
Item {
    id: root
    required property AppSession session
    required property LayoutController layoutController

    implicitHeight: 40
    height: 40

    Row {
        x: 8
        width: root.width - 16
        height: parent.height
        spacing: 4

        HorizontalWheelTabStrip {
            id: strip
            objectName: "panel.mode1.rightTabs"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - addButton.width - parent.spacing
            fixedHeight: 26
            spacing: 4
            selectedID: root.session.inspector.activeInspectorID

            Repeater {
                model: root.session.inspector.inspectorTabs
                delegate: ClosableInspectorTab {
                    required property var model
                    tabID: model.id
                    kind: model.kind
                    title: model.title
                    isSelected: root.session.inspector.activeInspectorID === tabID
                    onSelectRequested: {
                        root.session.inspector.activeInspectorID = tabID
                        root.session.saveUIState()
                    }
                    onCloseRequested: root.session.tabs.closeInspectorTab(tabID)
                }
            }
        }

        MirelPlainButton {
            id: addButton
            objectName: "panel.mode1.newInspectorTab"
            Accessible.role: Accessible.Button
            Accessible.name: L10n.Chrome.newInspectorTab
            ToolTip.text: L10n.Chrome.newInspectorTab
            ToolTip.visible: hovered
            ToolTip.delay: 600
            anchors.verticalCenter: parent.verticalCenter
            hoverEnabled: true
            focusPolicy: Qt.TabFocus
            width: 28
            height: 28
            padding: 0
            contentItem: MirelSymbol {
                systemName: "plus"
                size: 11
                weight: Font.DemiBold
                color: MirelTokens.Colors.textPrimary
            }
            background: Rectangle {
                radius: MirelTokens.Radius.icon
                color: MirelTokens.Colors.bgSurface
            }
            onClicked: root.session.inspector.showsLauncher = !root.session.inspector.showsLauncher

            FlagPopup {
                id: launcherPopover
                objectName: "inspector.launcherPopover"
                shown: root.session.inspector.showsLauncher
                onDismissed: root.session.inspector.showsLauncher = false
                x: addButton.width - width
                // A click on the "+" itself toggles the flag; the press
                // outside the popover must not close it first.
                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                content: Component {
                    InspectorLauncherPopoverSlot {
                        session: root.session
                        layoutController: root.layoutController
                    }
                }
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: MirelTokens.Colors.borderHairline
    }
}
