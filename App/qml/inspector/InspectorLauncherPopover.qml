pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The panel launcher of the inspector's "+" button: one row per panel kind
// (files, task board, plug-ins, memory, terminal) and, below a hairline, one
// row per open file that a workspace root holds. A panel row opens its
// panel through the session, which closes the launcher; a file row opens the
// file in the inspector and closes the launcher.
Item {
    id: root
    objectName: "inspector.launcher"
    required property AppSession session

    readonly property var panels: [
        { kind: "files", value: InspectorKinds.InspectorKind.files, title: L10n.Launcher.files, symbol: "folder" },
        { kind: "board", value: InspectorKinds.InspectorKind.board, title: qsTranslate("L10n", "任务看板"),
          symbol: "checklist" },
        { kind: "plugins", value: InspectorKinds.InspectorKind.plugins, title: L10n.Launcher.plugins,
          symbol: "puzzlepiece.extension" },
        { kind: "memory", value: InspectorKinds.InspectorKind.memory, title: L10n.Launcher.memory, symbol: "doc.text" },
        { kind: "terminal", value: InspectorKinds.InspectorKind.terminal, title: L10n.Launcher.terminal,
          symbol: "terminal" }
    ]
    // {id, name} of each open file a workspace root holds, in order.
    readonly property var fileRows: {
        session.files.openFileIDs
        return WindowSupport.recentFileItems(session)
    }

    function openFile(id) {
        session.tabs.openFile(id, true)
        session.inspector.showsLauncher = false
    }

    width: 220
    implicitWidth: 220
    implicitHeight: column.implicitHeight + 20
    height: implicitHeight
    Accessible.role: Accessible.Pane
    Accessible.name: L10n.Launcher.title

    // One frame: the floating glass (the popover material, an opaque fill on
    // this platform, where nothing behind a popover is blurred) under the glass
    // outline, and a hairline that keeps its edge in sight on a light window
    // (the window system draws no popover frame or shadow here).
    MirelGlassSurface {
        anchors.fill: parent
        material: "popover"
        radius: 12
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: MirelTokens.Colors.borderGlassInner
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }

    component LauncherRow: MirelPlainButton {
        id: launcherRow
        property string symbol
        width: column.width
        focusPolicy: Qt.TabFocus
        leftPadding: 8
        rightPadding: 8
        topPadding: 6
        bottomPadding: 6
        Accessible.role: Accessible.MenuItem
        Accessible.name: text
        contentItem: Row {
            spacing: 8
            MirelSymbol {
                anchors.verticalCenter: parent.verticalCenter
                systemName: launcherRow.symbol
                size: 12.5
                color: MirelTokens.Colors.textPrimary
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                width: launcherRow.availableWidth - 20.5
                text: launcherRow.text
                elide: Text.ElideMiddle
                font: MirelTokens.uiFont(12.5)
                color: MirelTokens.Colors.textPrimary
            }
        }
        background: Item {}
    }

    Column {
        id: column
        x: 10
        y: 10
        width: root.width - 20
        spacing: 4

        Text {
            textFormat: Text.PlainText
            bottomPadding: 4
            text: L10n.Launcher.title
            font: MirelTokens.uiFont(12, Font.DemiBold)
            color: MirelTokens.Colors.textPrimary
        }
        Repeater {
            model: root.panels
            delegate: LauncherRow {
                required property var modelData
                objectName: "inspector.launcher." + modelData.kind
                text: modelData.title
                symbol: modelData.symbol
                onClicked: root.session.tabs.openInspector(modelData.value)
            }
        }
        Item {
            objectName: "inspector.launcher.separator"
            visible: root.fileRows.length > 0
            width: parent.width
            height: 9
            Rectangle {
                y: 4
                width: parent.width
                height: 1
                color: MirelTokens.Colors.borderHairline
            }
        }
        Repeater {
            model: root.fileRows
            delegate: LauncherRow {
                required property var modelData
                objectName: "inspector.launcher.file." + modelData.id
                text: VisibleText.name(modelData.name)
                symbol: "doc"
                onClicked: root.openFile(modelData.id)
            }
        }
    }
}
