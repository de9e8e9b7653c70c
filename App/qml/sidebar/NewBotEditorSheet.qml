import QtQuick
import Mirel.App
import Mirel.DesignSystem

// The content of the new-bot sheet: the bot editor fed from the session.
// A saved draft becomes a new bot at the end of the roster (its workspace id
// turned into the workspace's name), is stored in the engine's roster and
// becomes the current bot; then, as on cancel, `close` asks the presenter to
// close the sheet. `initialWorkspaceID` (empty: none) starts the editor in
// that workspace with the default colour.
Item {
    id: root
    required property AppSession session
    property string initialWorkspaceID
    signal close()

    readonly property alias editor: editor
    // Bumped whenever the bots change, so the lists below follow them.
    property int botsRevision: 0

    implicitWidth: editor.implicitWidth
    implicitHeight: editor.implicitHeight
    width: implicitWidth
    height: implicitHeight

    Connections {
        target: root.session.roster.bots
        function onRowsReplaced() { root.botsRevision++ }
    }

    function insertBot(draft) {
        const workspace = BotEditorRules.workspaceName(root.session.workspaces.workspaces, draft.workspace)
        root.session.roster.edits.createBot(draft.name, draft.kind === "group", draft.tags, draft.memberIDs,
                                      workspace, draft.iconColorHex)
    }

    BotEditorModalView {
        id: editor
        focus: true
        title: "新建 Bot / 群聊"
        existingTags: {
            root.botsRevision
            return BotEditorRules.existingTags(root.session.roster.bots, root.session.sidebar.customTags)
        }
        candidateBots: {
            root.botsRevision
            return BotEditorRules.candidateBots(root.session.roster.bots)
        }
        workspaces: {
            root.session.workspaces.workspaces.count
            return BotEditorRules.workspaceOptions(root.session.workspaces.workspaces)
        }
        initial: root.initialWorkspaceID.length === 0 ? null : {
            name: "",
            kind: "single",
            rawTags: [],
            memberIDs: [],
            workspace: root.initialWorkspaceID,
            iconColorHex: BotEditorRules.defaultColorHex
        }
        createWorkspace: function(completion) {
            BotEditorRules.pickWorkspace(root.session.workspaces, (id, name) => completion({ id: id, title: name }))
        }
        onSaved: draft => {
            root.insertBot(draft)
            root.close()
        }
        onCancelled: root.close()
    }
}
