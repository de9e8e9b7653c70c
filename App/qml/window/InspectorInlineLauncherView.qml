import QtQuick
import Mirel.App

// The body of the chat layout's inspector when it has no tab to show: the
// launcher card, fed with the names of the open files. A tool opens the
// inspector panel it names; a file name opens the first open file of that name in
// the inspector (the files tab when none matches).
Item {
    id: root
    required property AppSession session
    required property LayoutController layoutController

    // Re-read whenever the open files or the workspaces change.
    readonly property var recentFileItems: {
        session.files.openFileIDs
        session.workspaces.workspaces.count
        workspacesRevision
        return WindowSupport.recentFileItems(session)
    }
    property int workspacesRevision: 0

    Connections {
        target: root.session.workspaces.workspaces
        function onRowsReplaced() { ++root.workspacesRevision }
    }

    InlineLauncherSlot {
        objectName: "inspector.inlineLauncher"
        anchors.fill: parent
        session: root.session
        layoutController: root.layoutController
        recentFiles: root.recentFileItems.map(item => item.name)
        onOpenTool: tool => root.session.tabs.openInspectorTool(tool)
        onSelectAction: text => WindowSupport.openRecentFile(root.session, text)
    }
}
