import QtQuick
import QtQuick.Controls

// The sidebar's tag and workspace menus and the new-tag and rename-tag
// prompts. Workspace actions go to the session's workspace members.
Item {
    id: root
    required property var session
    signal newBotRequested(string workspaceID)

    property string tagRenameTarget
    property string menuTag
    property string menuWorkspaceID

    // The workspace members belong to the workspace area; while one is not
    // there the call is logged as deferred.
    function callWorkspaces(member, args) {
        const area = root.session.workspaces
        if (typeof area[member] === "function")
            area[member].apply(area, args)
        else
            console.info("sidebar: workspace member not available:", member)
    }
    function addWorkspace() { callWorkspaces("addWorkspaceFromPanel", []) }
    function openNewTag() { newTagField.text = ""; newTagDialog.open() }
    function openRenameTag(tag) { tagRenameTarget = tag; renameField.text = tag; renameDialog.open() }
    function popupTagMenu(tag) { menuTag = tag; tagMenu.popup() }
    function popupWorkspaceMenu(id) { menuWorkspaceID = id; workspaceMenu.popup() }

    Menu {
        id: tagMenu
        objectName: "sidebar.tagMenu"
        MenuItem { text: "重命名标签"; onTriggered: root.openRenameTag(root.menuTag) }
        MenuItem { text: "删除标签"; onTriggered: root.session.roster.deleteTag(root.menuTag) }
    }
    Menu {
        id: workspaceMenu
        objectName: "sidebar.workspaceMenu"
        MenuItem { text: "在此工作区新建 Bot"; onTriggered: root.newBotRequested(root.menuWorkspaceID) }
        MenuItem {
            text: root.session.roster.pinnedWorkspaceIDs.indexOf(root.menuWorkspaceID) >= 0 ? "取消置顶" : "置顶"
            onTriggered: root.session.roster.toggleWorkspacePinned(root.menuWorkspaceID)
        }
        MenuItem { text: "移除工作区"; onTriggered: root.callWorkspaces("removeWorkspace", [root.menuWorkspaceID]) }
    }

    Dialog {
        id: newTagDialog
        objectName: "sidebar.newTagAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "新建标签"
        standardButtons: Dialog.Ok | Dialog.Cancel
        TextField { id: newTagField; objectName: "sidebar.newTagField"; width: 220 }
        onAccepted: root.session.roster.createTag(newTagField.text)
    }
    Dialog {
        id: renameDialog
        objectName: "sidebar.renameTagAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "重命名标签"
        standardButtons: Dialog.Ok | Dialog.Cancel
        TextField { id: renameField; objectName: "sidebar.renameTagField"; width: 220 }
        onAccepted: root.session.roster.renameTag(root.tagRenameTarget, renameField.text)
    }
}
