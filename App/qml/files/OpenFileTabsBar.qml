pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The strip of open-file tabs above the IDE layout's preview: one tab per
// open file in the session's order (an id that names no file shows none),
// the selected file's tab raised. A tab's title selects its file, its close
// mark closes it. The strip scrolls sideways when the tabs do not fit.
Item {
    id: root
    objectName: "panel.mode2.fileTabs"
    required property AppSession session

    readonly property WorkspaceArea area: session.workspaces
    readonly property FilesArea files: session.files

    implicitHeight: 40
    height: implicitHeight
    Accessible.role: Accessible.PageTabList
    Accessible.name: L10n.Panel.preview

    MirelGlassSurface {
        anchors.fill: parent
        material: "sidebar"
    }

    ListView {
        id: strip
        objectName: "panel.mode2.fileTabs.strip"
        anchors.fill: parent
        orientation: ListView.Horizontal
        leftMargin: 8
        rightMargin: 8
        spacing: 2
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.files.openFileIDs
        delegate: Item {
            id: slot
            required property string modelData
            // Resolved again whenever the trees change: a file restored
            // from the panel state resolves once its root is known.
            readonly property var node: root.area.treeRevision >= 0 ? root.area.resolveFileNodeValue(modelData) : null
            readonly property bool resolves: node.id.length > 0
            // An id that names no file keeps its place in the list but shows
            // nothing.
            width: resolves ? fileTab.width : 0
            height: strip.height
            visible: resolves
            ClosableFileTab {
                id: fileTab
                anchors.verticalCenter: parent.verticalCenter
                title: VisibleText.name(slot.node.name)
                isSelected: root.files.selectedFileID === slot.modelData
                a11yId: "panel.mode2.fileTabs." + slot.modelData
                onSelectRequested: root.session.tabs.openFile(slot.modelData, false)
                onCloseRequested: root.session.tabs.closeFile(slot.modelData)
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: MirelTokens.Colors.borderHairline
    }

    component ClosableFileTab: Item {
        id: tab
        property string title
        property bool isSelected: false
        property string a11yId
        signal selectRequested()
        signal closeRequested()

        readonly property bool hovering: hover.hovered

        objectName: a11yId
        Accessible.role: Accessible.PageTab
        Accessible.name: title
        Accessible.checked: isSelected
        width: row.implicitWidth + MirelTokens.PillTabSize.file.paddingX + 6
        height: MirelTokens.PillTabSize.file.height

        HoverHandler {
            id: hover
        }
        // The raised tab's shadow: one point down, barely there.
        Rectangle {
            visible: tab.isSelected
            y: 1
            width: parent.width
            height: parent.height
            radius: MirelTokens.Radius.pill
            color: Qt.rgba(0, 0, 0, 0.08)
        }
        Rectangle {
            anchors.fill: parent
            radius: MirelTokens.Radius.pill
            color: tab.isSelected ? MirelTokens.Colors.bgWindow
                                  : tab.hovering ? MirelTokens.Colors.bgSurfaceHover : "transparent"
        }
        Row {
            id: row
            x: MirelTokens.PillTabSize.file.paddingX
            height: parent.height
            spacing: 4
            MirelPlainButton {
                id: titleButton
                objectName: tab.a11yId + ".title"
                anchors.verticalCenter: parent.verticalCenter
                focusPolicy: Qt.TabFocus
                Accessible.role: Accessible.Button
                Accessible.name: tab.title
                padding: 0
                contentItem: Text {
                    textFormat: Text.PlainText
                    width: Math.min(implicitWidth, 128)
                    text: tab.title
                    font: tab.isSelected ? MirelTokens.Typography.pillSelected : MirelTokens.Typography.pill
                    color: tab.isSelected ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
                    maximumLineCount: 1
                    elide: Text.ElideMiddle
                }
                implicitWidth: Math.min(contentItem.implicitWidth, 128)
                background: Item {}
                onClicked: tab.selectRequested()
            }
            MirelPlainButton {
                id: closeButton
                objectName: tab.a11yId + ".close"
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                focusPolicy: Qt.TabFocus
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: L10n.Workspace.closeTab
                ToolTip.text: L10n.Workspace.closeTab
                ToolTip.visible: hovered
                ToolTip.delay: 600
                // Never fully gone, so the mark still takes a click.
                opacity: tab.isSelected || tab.hovering ? 1 : 0.001
                padding: 0
                contentItem: MirelSymbol {
                    systemName: "xmark"
                    size: 8.5
                    weight: Font.DemiBold
                    color: MirelTokens.Colors.textTertiary
                }
                background: Item {}
                onClicked: tab.closeRequested()
            }
        }
    }
}
