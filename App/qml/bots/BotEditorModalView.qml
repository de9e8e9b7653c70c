pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.App
import Mirel.DesignSystem

// The form in which the user describes a new bot or group chat: its kind,
// name, tags, members, workspace and avatar colour. It keeps the draft to
// itself, validates it only when saved (showing the first broken rule in one
// line), hands a valid draft to `saved` and never closes itself: the caller
// closes it on `saved` or `cancelled`.
//
// `existingTags` are offered as chips, `candidateBots` ({id, name}) as group
// members and `workspaces` ({id, title}) in the workspace picker; `initial`
// ({name, kind, rawTags, memberIDs, workspace, iconColorHex}) prefills the
// form when given. `createWorkspace`, when set, is a function taking a
// completion; the editor then offers a new-workspace button and adds the
// {id, title} handed to the completion to its choices.
Item {
    id: root
    property string title
    property var existingTags: []
    property var candidateBots: []
    property var workspaces: []
    property var initial: null
    property var createWorkspace: null
    signal saved(var draft)
    signal cancelled()

    // --- The draft ---
    property string kind: "single"
    property string name
    property string tagDraft
    property var selectedTags: []
    property var selectedMemberIDs: []
    property string workspaceID
    property var workspaceOptions: []
    property string iconColorHex: BotEditorRules.defaultColorHex
    // Empty while no message shows.
    property string validationMessage

    objectName: "bot.editor.modal"
    width: 440
    implicitWidth: 440
    implicitHeight: frame.implicitHeight
    height: implicitHeight
    focus: true
    Accessible.role: Accessible.Dialog
    Accessible.name: title

    Component.onCompleted: {
        workspaceOptions = workspaces.slice()
        if (initial) {
            kind = initial.kind === "group" ? "group" : "single"
            name = initial.name || ""
            selectedTags = (initial.rawTags || []).slice()
            selectedMemberIDs = (initial.memberIDs || []).slice()
            workspaceID = initial.workspace || ""
            iconColorHex = initial.iconColorHex ? initial.iconColorHex : BotEditorRules.defaultColorHex
        }
        nameInput.forceActiveFocus()
    }

    function commitTagDraft() {
        const next = selectedTags.slice()
        for (const piece of BotEditorRules.splitTagDraft(tagDraft)) {
            if (next.indexOf(piece) < 0)
                next.push(piece)
        }
        selectedTags = next
        tagDraft = ""
        tagInput.text = ""
        validationMessage = ""
    }
    function toggleTag(tag) {
        const next = selectedTags.slice()
        const at = next.indexOf(tag)
        if (at >= 0) next.splice(at, 1)
        else next.push(tag)
        selectedTags = next
        validationMessage = ""
    }
    function toggleMember(id) {
        const next = selectedMemberIDs.slice()
        const at = next.indexOf(id)
        if (at >= 0) next.splice(at, 1)
        else next.push(id)
        selectedMemberIDs = next
        validationMessage = ""
    }
    function receiveWorkspace(option) {
        if (!option || !option.id)
            return
        if (!workspaceOptions.some(o => o.id === option.id))
            workspaceOptions = workspaceOptions.concat([{ id: option.id, title: option.title }]) // qmllint disable type
        workspaceID = option.id
        validationMessage = ""
    }
    function save() {
        const result = BotEditorRules.validate({
            name: name,
            kind: kind,
            rawTags: selectedTags,
            memberIDs: selectedMemberIDs,
            workspace: workspaceID,
            iconColorHex: iconColorHex
        })
        if (!result.ok) { // qmllint disable type
            validationMessage = result.message
            return
        }
        validationMessage = ""
        saved(result.draft)
    }
    // Tags in rows of four.
    function rowsOfFour(tags) {
        const rows = []
        for (let i = 0; i < tags.length; i += 4)
            rows.push(tags.slice(i, i + 4))
        return rows
    }

    Keys.onEscapePressed: root.cancelled()
    Keys.onReturnPressed: root.save()
    Keys.onEnterPressed: root.save()

    // A soft shadow under the card.
    Repeater {
        model: 4
        Rectangle {
            required property int index
            x: -index * 4
            y: 8 - index * 4
            width: root.width + index * 8
            height: root.height + index * 8
            radius: 12 + index * 4
            color: Qt.rgba(0, 0, 0, 0.18 / 4)
        }
    }

    Rectangle {
        id: card
        anchors.fill: parent
        radius: 12
        color: MirelTokens.Colors.bgWindow
        border.width: MirelTokens.hairlineWidth
        border.color: MirelTokens.Colors.borderHairline
    }

    Column {
        id: frame
        width: parent.width
        spacing: 0

        // Header.
        Item {
            width: parent.width
            height: 46
            Text {
                textFormat: Text.PlainText
                anchors { left: parent.left; leftMargin: 18; right: closeButton.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                text: root.title
                elide: Text.ElideRight
                font: MirelTokens.uiFont(15, Font.DemiBold)
                color: MirelTokens.Colors.textPrimary
            }
            MirelPlainButton {
                id: closeButton
                objectName: "bot.editor.close"
                anchors { right: parent.right; rightMargin: 18; verticalCenter: parent.verticalCenter }
                width: 22
                height: 22
                focusPolicy: Qt.TabFocus
                MirelFocusRing { shown: closeButton.visualFocus; radius: 14 }
                Accessible.role: Accessible.Button
                Accessible.name: "取消"
                background: Rectangle { radius: width / 2; color: MirelTokens.Colors.bgSurface }
                contentItem: MirelSymbol {
                    systemName: "xmark"
                    size: 10.5
                    weight: Font.DemiBold
                    color: MirelTokens.Colors.textSecondary
                }
                onClicked: root.cancelled()
            }
        }
        Rectangle { width: parent.width; height: 0.5; color: MirelTokens.Colors.borderHairline }

        // The form.
        Column {
            id: form
            x: 18
            width: parent.width - 36
            topPadding: 18
            bottomPadding: 18
            spacing: 14

            MirelSegmentedPill {
                options: [{ value: "single", title: "单 Bot" }, { value: "group", title: "多 Bot 群聊" }]
                selection: root.kind
                a11yId: "bot.editor.kind"
                onActivated: value => { root.kind = value; root.validationMessage = "" }
            }

            // Name.
            Column {
                width: parent.width
                spacing: 6
                SectionLabel { text: "名称" }
                Row {
                    width: parent.width
                    spacing: 10
                    MirelBotBadge {
                        objectName: "bot.editor.badge"
                        anchors.verticalCenter: parent.verticalCenter
                        isGroup: root.kind === "group"
                        isPrivate: false
                        status: "idle"
                        size: 32
                        colorHex: root.iconColorHex
                    }
                    FieldBox {
                        width: parent.width - 42
                        height: 32
                        TextInput {
                            id: nameInput
                            objectName: "bot.editor.name"
                            anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
                            verticalAlignment: TextInput.AlignVCenter
                            clip: true
                            selectByMouse: true
                            activeFocusOnTab: true
                            text: root.name
                            font: MirelTokens.uiFont(13)
                            color: MirelTokens.Colors.textPrimary
                            selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3)
                            Accessible.role: Accessible.EditableText
                            Accessible.name: "名称"
                            onTextEdited: { root.name = text; root.validationMessage = "" }
                            Placeholder { text: "给 Bot 或群聊起个名字"; shown: nameInput.text.length === 0 && nameInput.preeditText.length === 0; font: nameInput.font }
                        }
                    }
                }
            }

            // Tags.
            Column {
                width: parent.width
                spacing: 6
                SectionLabel { text: "标签" }
                Column {
                    width: parent.width
                    spacing: 8
                    Row {
                        width: parent.width
                        spacing: 8
                        FieldBox {
                            width: parent.width - addTag.width - 8
                            height: 30
                            TextInput {
                                id: tagInput
                                objectName: "bot.editor.tagEntry"
                                anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
                                verticalAlignment: TextInput.AlignVCenter
                                clip: true
                                selectByMouse: true
                                activeFocusOnTab: true
                                font: MirelTokens.uiFont(12.5)
                                color: MirelTokens.Colors.textPrimary
                                selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3)
                                Accessible.role: Accessible.EditableText
                                Accessible.name: "标签"
                                onTextEdited: root.tagDraft = text
                                // Return here commits the entry and stops: it does not save.
                                Keys.onReturnPressed: root.commitTagDraft()
                                Keys.onEnterPressed: root.commitTagDraft()
                                Placeholder { text: "输入标签，逗号或空格分隔"; shown: tagInput.text.length === 0 && tagInput.preeditText.length === 0; font: tagInput.font }
                            }
                        }
                        MirelPlainButton {
                            id: addTag
                            objectName: "bot.editor.addTag"
                            height: 30
                            width: addTagLabel.implicitWidth + 20
                            enabled: root.tagDraft.trim().length > 0
                            opacity: enabled ? 1 : 0.45
                            focusPolicy: Qt.TabFocus
                            MirelFocusRing { shown: addTag.visualFocus; radius: 11 }
                            Accessible.role: Accessible.Button
                            Accessible.name: "+ 添加"
                            background: FieldBox {}
                            contentItem: Text {
                                id: addTagLabel
                                text: "+ 添加"
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                font: MirelTokens.uiFont(11.5, Font.Medium)
                                color: MirelTokens.Colors.textPrimary
                            }
                            onClicked: root.commitTagDraft()
                        }
                    }
                    ChipRows {
                        visible: root.selectedTags.length > 0
                        tags: root.selectedTags
                    }
                    Text {
                        visible: root.existingTags.length > 0
                        text: "已有标签"
                        font: MirelTokens.uiFont(11, Font.Medium)
                        color: MirelTokens.Colors.textTertiary
                    }
                    ChipRows {
                        visible: root.existingTags.length > 0
                        tags: root.existingTags
                    }
                }
            }

            // Members.
            Column {
                visible: root.kind === "group"
                width: parent.width
                spacing: 6
                SectionLabel { text: "群成员（至少 2 人）" }
                // A long roster scrolls here, so the form keeps its buttons
                // on screen.
                Flickable {
                    objectName: "bot.editor.members"
                    width: parent.width
                    height: Math.min(contentHeight, 6 * 32)
                    contentHeight: memberColumn.height
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: MirelOverlayScrollBar {}
                    Column {
                        id: memberColumn
                        width: parent.width
                        spacing: 4
                        Repeater {
                            model: root.candidateBots
                            delegate: MirelPlainButton {
                                id: member
                                required property var modelData
                                readonly property bool selected: root.selectedMemberIDs.indexOf(modelData.id) >= 0
                                objectName: "bot.editor.member." + modelData.id
                                width: parent.width
                                height: memberRow.implicitHeight + 12
                                focusPolicy: Qt.TabFocus
                                MirelFocusRing { shown: member.visualFocus; radius: 11 }
                                Accessible.role: Accessible.CheckBox
                                Accessible.checkable: true
                                Accessible.checked: selected
                                Accessible.name: String(modelData.name)
                                background: Rectangle {
                                    radius: 7
                                    color: member.selected ? MirelTokens.Colors.bgSurfaceActive
                                                           : MirelTokens.withOpacity(MirelTokens.Colors.bgSurface, 0.6)
                                }
                                contentItem: Row {
                                    id: memberRow
                                    leftPadding: 10
                                    rightPadding: 10
                                    spacing: 8
                                    MirelSymbol {
                                        anchors.verticalCenter: parent.verticalCenter
                                        systemName: member.selected ? "checkmark.circle.fill" : "circle"
                                        size: 13.5
                                        color: member.selected ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.textTertiary
                                    }
                                    Text {
                                        textFormat: Text.PlainText
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: member.width - 60
                                        text: String(member.modelData.name)
                                        elide: Text.ElideRight
                                        font: MirelTokens.uiFont(12.5, member.selected ? Font.Medium : Font.Normal)
                                        color: MirelTokens.Colors.textPrimary
                                    }
                                }
                                onClicked: root.toggleMember(modelData.id)
                            }
                        }
                    }
                }
            }

            // Workspace.
            Column {
                width: parent.width
                spacing: 6
                SectionLabel { text: "关联工作区" }
                Row {
                    width: parent.width
                    spacing: 8
                    ComboBox {
                        id: workspacePicker
                        objectName: "bot.editor.workspace"
                        readonly property var choices: [{ value: "", text: "默认工作区（默认沙箱）" }].concat( // qmllint disable type
                            root.workspaceOptions.map(o => ({ value: o.id, text: o.title })))
                        width: parent.width - (newWorkspace.visible ? newWorkspace.width + 8 : 0)
                        height: 28
                        model: choices
                        textRole: "text"
                        valueRole: "value"
                        currentIndex: Math.max(0, choices.findIndex(c => c.value === root.workspaceID))
                        focusPolicy: Qt.TabFocus
                        MirelFocusRing { shown: workspacePicker.visualFocus; radius: 9 }
                        Accessible.name: "关联工作区"
                        onActivated: index => root.workspaceID = choices[index].value
                        // Assistive technology opens the list with press and
                        // steps the choice with increase and decrease.
                        Accessible.onPressAction: popup.visible ? popup.close() : popup.open()
                        Accessible.onIncreaseAction: if (currentIndex < choices.length - 1) activated(currentIndex + 1)
                        Accessible.onDecreaseAction: if (currentIndex > 0) activated(currentIndex - 1)
                        background: FieldBox { radius: 7 }
                        contentItem: Text {
                            textFormat: Text.PlainText
                            leftPadding: 10
                            rightPadding: 24
                            verticalAlignment: Text.AlignVCenter
                            text: workspacePicker.displayText
                            elide: Text.ElideRight
                            font: MirelTokens.uiFont(12.5)
                            color: MirelTokens.Colors.textPrimary
                        }
                        indicator: MirelSymbol {
                            x: workspacePicker.width - width - 10
                            anchors.verticalCenter: parent.verticalCenter
                            systemName: "chevron.down"
                            size: 10
                            color: MirelTokens.Colors.textSecondary
                        }
                        delegate: ItemDelegate {
                            id: choice
                            required property var modelData
                            required property int index
                            width: workspacePicker.width
                            height: 26
                            highlighted: workspacePicker.highlightedIndex === index
                            Accessible.role: Accessible.ListItem
                            Accessible.name: String(choice.modelData.text)
                            Accessible.onPressAction: {
                                workspacePicker.activated(index)
                                workspacePicker.popup.close()
                            }
                            contentItem: Text {
                                textFormat: Text.PlainText
                                text: String(choice.modelData.text)
                                elide: Text.ElideRight
                                verticalAlignment: Text.AlignVCenter
                                font: MirelTokens.uiFont(12.5)
                                color: MirelTokens.Colors.textPrimary
                            }
                            background: Rectangle {
                                radius: 5
                                color: choice.highlighted ? MirelTokens.Colors.bgSurfaceActive : "transparent"
                            }
                        }
                        popup.background: Rectangle {
                            radius: 8
                            color: MirelTokens.Colors.bgWindow
                            border.width: 1
                            border.color: MirelTokens.Colors.borderHairline
                        }
                    }
                    MirelPlainButton {
                        id: newWorkspace
                        objectName: "bot.editor.newWorkspace"
                        visible: typeof root.createWorkspace === "function"
                        height: 28
                        width: newWorkspaceRow.implicitWidth + 20
                        focusPolicy: Qt.TabFocus
                        MirelFocusRing { shown: newWorkspace.visualFocus; radius: 11 }
                        Accessible.role: Accessible.Button
                        Accessible.name: "新建工作区"
                        background: FieldBox { radius: 7 }
                        contentItem: Item {
                            Row {
                                id: newWorkspaceRow
                                anchors.centerIn: parent
                                spacing: 4
                                MirelSymbol {
                                    anchors.verticalCenter: parent.verticalCenter
                                    systemName: "folder.badge.plus"
                                    size: 11.5
                                    weight: Font.Medium
                                    color: MirelTokens.Colors.textPrimary
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "新建工作区"
                                    font: MirelTokens.uiFont(11.5, Font.Medium)
                                    color: MirelTokens.Colors.textPrimary
                                }
                            }
                        }
                        onClicked: root.createWorkspace(option => root.receiveWorkspace(option)) // qmllint disable type
                    }
                }
            }

            // Avatar colour.
            Column {
                visible: root.kind === "single"
                width: parent.width
                spacing: 6
                SectionLabel { text: "头像颜色" }
                Row {
                    spacing: 8
                    Repeater {
                        model: BotEditorRules.palette
                        delegate: MirelPlainButton {
                            id: swatch
                            required property string modelData
                            readonly property bool selected: root.iconColorHex.toUpperCase() === modelData.toUpperCase()
                            objectName: "bot.editor.color." + modelData
                            width: 25
                            height: 25
                            focusPolicy: Qt.TabFocus
                            MirelFocusRing { shown: swatch.visualFocus; radius: 14 }
                            Accessible.role: Accessible.RadioButton
                            Accessible.checkable: true
                            Accessible.checked: selected
                            Accessible.name: modelData
                            background: Item {}
                            contentItem: Item {
                                Rectangle {
                                    anchors.centerIn: parent
                                    width: 25
                                    height: 25
                                    radius: width / 2
                                    color: "transparent"
                                    border.width: swatch.selected ? 1.5 : 0.5
                                    border.color: swatch.selected ? MirelTokens.withOpacity(MirelTokens.Colors.textPrimary, 0.55)
                                                                  : Qt.rgba(0, 0, 0, 0.08)
                                }
                                Rectangle {
                                    anchors.centerIn: parent
                                    width: 22
                                    height: 22
                                    radius: width / 2
                                    color: MirelTokens.mirelHex(swatch.modelData.toUpperCase() === "#8E8E93" ? "#22C98A" : swatch.modelData)
                                    MirelSymbol {
                                        visible: swatch.selected
                                        anchors.centerIn: parent
                                        systemName: "checkmark"
                                        size: 9.5
                                        weight: Font.Bold
                                        color: "white"
                                    }
                                }
                            }
                            onClicked: { root.iconColorHex = modelData; root.validationMessage = "" }
                        }
                    }
                }
            }

            // The validation line.
            Row {
                objectName: "bot.editor.validation"
                visible: root.validationMessage.length > 0
                width: parent.width
                spacing: 6
                Accessible.role: Accessible.AlertMessage
                Accessible.name: root.validationMessage
                property alias text: validationText.text
                MirelSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    systemName: "exclamationmark.circle.fill"
                    size: 11.5
                    color: MirelTokens.Colors.statusDanger
                }
                Text {
                    textFormat: Text.PlainText
                    id: validationText
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 20
                    wrapMode: Text.Wrap
                    text: root.validationMessage
                    font: MirelTokens.uiFont(12, Font.Medium)
                    color: MirelTokens.Colors.statusDanger
                }
            }
        }

        Rectangle { width: parent.width; height: 0.5; color: MirelTokens.Colors.borderHairline }

        // Footer.
        Item {
            width: parent.width
            height: 12 + Math.max(cancelButton.height, saveButton.height) + 12
            // The footer's fill follows the card's rounded lower corners.
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: MirelTokens.withOpacity(MirelTokens.Colors.bgSurface, 0.45)
                Rectangle {
                    width: parent.width
                    height: 12
                    color: parent.color
                }
            }
            Row {
                anchors { right: parent.right; rightMargin: 18; verticalCenter: parent.verticalCenter }
                spacing: 8
                SheetButton {
                    id: cancelButton
                    objectName: "bot.editor.cancel"
                    text: "取消"
                    onClicked: root.cancelled()
                }
                SheetButton {
                    id: saveButton
                    objectName: "bot.editor.save"
                    text: "保存"
                    prominent: true
                    onClicked: root.save()
                }
            }
        }
    }

    // --- Small parts ---
    component SectionLabel: Text {
        font: MirelTokens.uiFont(12, Font.Medium)
        color: MirelTokens.Colors.textSecondary
    }
    component FieldBox: Rectangle {
        radius: 8
        color: MirelTokens.Colors.bgSurface
        border.width: 0.5
        border.color: MirelTokens.Colors.borderHairline
    }
    component Placeholder: Text {
        property bool shown: true
        anchors.fill: parent
        visible: shown
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: MirelTokens.Colors.textTertiary
    }
    // The tags in rows of four; a chip toggles its tag in the draft.
    component ChipRows: Column {
        id: chipRows
        property var tags: []
        spacing: 6
        Repeater {
            model: root.rowsOfFour(chipRows.tags)
            delegate: Row {
                id: chipRow
                required property var modelData
                spacing: 6
                Repeater {
                    model: chipRow.modelData
                    delegate: MirelPlainButton {
                        id: chip
                        required property string modelData
                        readonly property bool selected: root.selectedTags.indexOf(modelData) >= 0
                        objectName: "bot.editor.tag." + modelData
                        focusPolicy: Qt.TabFocus
                        MirelFocusRing { shown: chip.visualFocus; radius: 10 }
                        width: chipText.implicitWidth + 18
                        height: chipText.implicitHeight + 8
                        Accessible.role: Accessible.CheckBox
                        Accessible.checkable: true
                        Accessible.checked: selected
                        Accessible.name: modelData
                        background: Rectangle {
                            radius: height / 2
                            color: chip.selected ? MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.1) : MirelTokens.Colors.bgSurface
                            border.width: 0.5
                            border.color: chip.selected ? MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.4)
                                                        : MirelTokens.Colors.borderHairline
                        }
                        contentItem: Text {
                            textFormat: Text.PlainText
                            id: chipText
                            text: chip.modelData
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font: MirelTokens.uiFont(11, Font.Medium)
                            color: chip.selected ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.textSecondary
                        }
                        onClicked: root.toggleTag(modelData)
                    }
                }
            }
        }
    }
}
