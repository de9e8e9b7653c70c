import QtQuick
import QtQuick.Dialogs
import Mirel.DesignSystem
import Mirel.App

// The workspace folders as an indented tree under a header with the add
// button and a filter field. Shown, it tells the session so (which scans the
// roots not read yet and watches the open folders); hidden, it stops that.
// A clicked file opens in the inspector or as the selected file, by
// `opensInInspector`.
Item {
    id: root
    objectName: "panel.fileTree"
    required property AppSession session
    property bool opensInInspector: true
    // View state: the filter text.
    property string treeQuery: ""

    readonly property WorkspaceArea area: session.workspaces
    readonly property bool shown: visible && width > 0 && height > 0

    Accessible.role: Accessible.Pane
    Accessible.name: L10n.Workspace.filesHeader

    onShownChanged: area.setFilesPanelVisible(shown)
    Component.onCompleted: if (shown) area.setFilesPanelVisible(true)
    Component.onDestruction: area.setFilesPanelVisible(false)

    // The rows, held as a plain value so the view's delegates see their own
    // scope only.
    readonly property FileTreeRowListModel treeRows: rows.rows
    FileTreeRows {
        id: rows
        area: root.area
        query: root.treeQuery
    }

    QtObject {
        id: treeActions
        function activate(nodeID, isFolder) {
            if (isFolder)
                root.area.toggleExpanded(nodeID)
            else
                root.session.tabs.openFile(nodeID, root.opensInInspector)
        }
    }

    // The session's folder picker asks here.
    Connections {
        target: root.area
        function onFolderPickRequested(requestID, allowsMultiple) {
            if (!root.shown)
                return
            folderDialog.requestID = requestID
            folderDialog.open()
        }
    }
    FolderDialog {
        id: folderDialog
        property int requestID: -1
        objectName: "files.folderDialog"
        title: L10n.Workspace.add
        acceptLabel: L10n.Workspace.add
        currentFolder: WindowSupport.homeFolder()
        onAccepted: root.area.answerFolderPick(requestID, [String(selectedFolder)])
        onRejected: root.area.answerFolderPick(requestID, [])
    }

    Column {
        anchors.fill: parent
        spacing: 0

        Item {
            id: header
            width: parent.width
            height: 8 + Math.max(title.implicitHeight, addButton.height) + 4
            Text {
                textFormat: Text.PlainText
                id: title
                x: 8
                y: 8 + (parent.height - 12 - implicitHeight) / 2
                text: L10n.Workspace.filesHeader
                font: MirelTokens.uiFont(11, Font.Medium)
                color: MirelTokens.Colors.textSecondary
            }
            Rectangle {
                id: addButton
                objectName: "workspace.add"
                anchors.right: parent.right
                anchors.rightMargin: 8
                y: 8
                width: addLabel.implicitWidth + 16
                height: addLabel.implicitHeight + 4
                radius: 5
                color: addArea.containsMouse ? MirelTokens.Colors.bgSurfaceHover : MirelTokens.Colors.bgSurface
                border.width: 1
                border.color: MirelTokens.Colors.borderHairline
                Accessible.role: Accessible.Button
                Accessible.name: L10n.Workspace.add
                Accessible.onPressAction: root.area.addWorkspaceFromPanel()
                activeFocusOnTab: true
                Keys.onSpacePressed: root.area.addWorkspaceFromPanel()
                Text {
                    textFormat: Text.PlainText
                    id: addLabel
                    anchors.centerIn: parent
                    text: L10n.Workspace.add
                    font: MirelTokens.uiFont(11, Font.Medium)
                    color: MirelTokens.Colors.textPrimary
                }
                MouseArea {
                    id: addArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.area.addWorkspaceFromPanel()
                }
            }
        }

        Item {
            width: parent.width
            height: search.implicitHeight + 4
            MirelSearchField {
                id: search
                a11yId: "tree.search"
                x: 8
                width: parent.width - 16
                placeholder: L10n.Workspace.treeSearch
                text: root.treeQuery
                onTextEdited: text => root.treeQuery = text
            }
        }

        Item {
            width: parent.width
            height: parent.height - header.height - search.height - 4

            ListView {
                id: list
                objectName: "tree.list"
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                visible: root.area.workspaces.count > 0
                clip: true
                spacing: 1
                bottomMargin: 10
                model: root.treeRows
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: true
                delegate: FileTreeNodeView {
                    id: node
                    required property var model
                    width: ListView.view.width
                    nodeID: model.id
                    name: model.name
                    depth: model.depth
                    isFolder: model.isFolder
                    isMissing: model.isMissing
                    isExpanded: model.isExpanded
                    isActive: model.isActive
                    symbol: model.symbol
                    // The delegate reads the panel's ids through the context it is
                    // made in; qmllint cannot follow reads from a delegate that
                    // has required properties.
                    // qmllint disable unqualified
                    onActivated: treeActions.activate(node.nodeID, node.isFolder)
                    // qmllint enable unqualified
                }
            }
            MirelOverlayScroller {}

            MirelEmptyStateView {
                objectName: "tree.empty"
                anchors.fill: parent
                visible: root.area.workspaces.count === 0
                compact: true
                title: L10n.Workspace.emptyTitle
                subtitle: L10n.Workspace.emptySubtitle
                primaryAction: ({
                        "title": "+ " + L10n.Workspace.add,
                        "action": function () {
                            root.area.addWorkspaceFromPanel()
                        }
                    })
                header: Component {
                    MirelEmptyIconTile {
                        systemName: "folder.badge.plus"
                        compact: true
                    }
                }
            }
        }
    }
}
