import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The menus of the sidebar's section headers (the ellipsis menus of tag and
// workspace sections and the context menu of every header) and the new-tag
// and rename-tag alerts. Everything lasting goes to the session: tags to the
// roster, pins to the roster's pinned workspaces, deletions to the session.
Item {
    id: root
    required property AppSession session
    signal newBotRequested(string workspaceID)

    readonly property string untaggedTitle: "无标签"
    // The tag the rename alert works on; kept after a cancel.
    property string tagRenameTarget
    property string menuTag
    property string menuWorkspaceID
    property string menuGrouping
    property string menuTitle

    readonly property WorkspaceRootListModel workspaceModel: session.workspaces.workspaces

    // The id of the first workspace root named `name`, empty when none is.
    function workspaceIdForName(name) {
        for (let i = 0; i < workspaceModel.count; ++i) {
            const node = workspaceModel.get(i)
            if (node.name === name)
                return node.id
        }
        return ""
    }
    function addWorkspace() { session.workspaces.addWorkspaceFromPanel() }
    function openNewTag() {
        newTagAlert.text = ""
        newTagAlert.open()
    }
    function openRenameTag(tag) {
        tagRenameTarget = tag
        renameAlert.text = tag
        renameAlert.open()
    }
    function commitTagRename() {
        if (tagRenameTarget.length === 0)
            return
        const next = renameAlert.text.trim()
        if (next.length === 0 || next === tagRenameTarget)
            return
        session.sidebar.renameTag(tagRenameTarget, next)
        tagRenameTarget = ""
    }
    function deleteTag(tag) { session.sidebar.deleteTag(tag) }
    function togglePin(id) { session.sidebar.toggleWorkspacePinned(id) }
    // The last workspace is never deleted from here.
    function deleteWorkspace(id) {
        if (workspaceModel.count < 2 || workspaceModel.indexOfId(id) < 0)
            return
        session.removeWorkspace(id)
    }
    // The ellipsis menus open under the button `anchor`.
    function popupTagMenu(tag, anchor) {
        menuTag = tag
        tagMenu.popup(anchor, anchor.width - tagMenu.width, anchor.height + 2)
    }
    function popupWorkspaceMenu(id, anchor) {
        menuWorkspaceID = id
        workspaceMenu.popup(anchor, anchor.width - workspaceMenu.width, anchor.height + 2)
    }
    // The context menu of a section header titled `title`, at the point
    // `at` of the item `anchor`.
    function popupHeaderMenu(grouping, title, anchor, at) {
        menuGrouping = grouping
        menuTitle = title
        const menu = grouping === "tag" ? (title === untaggedTitle ? untaggedHeaderMenu : tagHeaderMenu)
                   : grouping === "workspace" ? workspaceHeaderMenu : null
        if (menu)
            menu.popup(anchor, at.x, at.y)
    }

    SidebarMenu {
        id: tagMenu
        objectName: "sidebar.tagMenu"
        Action { objectName: "sidebar.tagMenu.rename"; text: "重命名标签"; onTriggered: root.openRenameTag(root.menuTag) }
        Action {
            property bool destructive: true
            objectName: "sidebar.tagMenu.delete"
            text: "删除标签"
            onTriggered: root.deleteTag(root.menuTag)
        }
    }
    SidebarMenu {
        id: workspaceMenu
        objectName: "sidebar.workspaceMenu"
        Action { objectName: "sidebar.workspaceMenu.newBot"; text: "新建 Bot"; onTriggered: root.newBotRequested(root.menuWorkspaceID) }
        SidebarMenuSeparator {}
        Action {
            objectName: "sidebar.workspaceMenu.pin"
            text: root.session.sidebar.pinnedWorkspaceIDs.indexOf(root.menuWorkspaceID) >= 0 ? "取消置顶" : "置顶" // qmllint disable type
            onTriggered: root.togglePin(root.menuWorkspaceID)
        }
        Action {
            property bool destructive: true
            objectName: "sidebar.workspaceMenu.delete"
            text: "删除工作区"
            onTriggered: root.deleteWorkspace(root.menuWorkspaceID)
        }
    }
    SidebarMenu {
        id: tagHeaderMenu
        objectName: "sidebar.headerMenu.tag"
        Action { objectName: "sidebar.headerMenu.newTag"; text: "新建标签"; onTriggered: root.openNewTag() }
        Action {
            objectName: "sidebar.headerMenu.renameTag"
            text: "重命名标签"
            onTriggered: root.openRenameTag(root.menuTitle)
        }
        SidebarMenuSeparator {}
        Action {
            property bool destructive: true
            objectName: "sidebar.headerMenu.deleteTag"
            text: "删除标签"
            onTriggered: root.deleteTag(root.menuTitle)
        }
    }
    // The untagged section only offers a new tag.
    SidebarMenu {
        id: untaggedHeaderMenu
        objectName: "sidebar.headerMenu.untagged"
        Action { objectName: "sidebar.headerMenu.untagged.newTag"; text: "新建标签"; onTriggered: root.openNewTag() }
    }
    SidebarMenu {
        id: workspaceHeaderMenu
        objectName: "sidebar.headerMenu.workspace"
        Action {
            objectName: "sidebar.headerMenu.newBot"
            text: "新建 Bot"
            onTriggered: root.newBotRequested(root.workspaceIdForName(root.menuTitle))
        }
    }

    SidebarTextAlert {
        id: newTagAlert
        a11yId: "sidebar.newTagAlert"
        title: "新建标签"
        placeholder: "输入标签名称"
        confirmTitle: "创建"
        onConfirmed: root.session.sidebar.createTag(newTagAlert.text)
    }
    SidebarTextAlert {
        id: renameAlert
        a11yId: "sidebar.renameTagAlert"
        title: "重命名标签"
        message: root.tagRenameTarget.length > 0 ? "将「" + root.tagRenameTarget + "」重命名" : ""
        placeholder: "新标签名"
        confirmTitle: "保存"
        onConfirmed: root.commitTagRename()
    }
}
