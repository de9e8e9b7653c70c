pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The user's profile page: the display name, the self-introduction and the
// avatar colour the bots see, and an overview of the user's interaction
// with them. The drafts are filled from the store when the page comes on
// screen; a swatch stores its colour together with the current drafts, the
// save button stores the drafts. After every write the page redraws the
// stored name and a fresh overview but keeps the drafts.
Item {
    id: root
    objectName: "profile.user"
    required property AppSession session

    property string nameDraft: ""
    property string bioDraft: ""
    property string colorHexDraft: "#2563EB"
    property string saveNotice: ""

    readonly property var stored: {
        session.profiles.profileRevision
        return session.profiles.userProfile()
    }
    readonly property var overview: {
        session.profiles.profileRevision
        session.roster.bots.count
        session.roster.currentBotID
        session.conversation.messages.count
        session.conversation.transcriptKeys
        rosterRevision
        return session.profiles.userInteractionOverview()
    }
    property int rosterRevision: 0
    Connections {
        target: root.session.roster.bots
        function onRowsReplaced() { ++root.rosterRevision }
        function onDataChanged() { ++root.rosterRevision }
    }

    Component.onCompleted: {
        const profile = session.profiles.userProfile()
        nameDraft = profile.displayName
        bioDraft = profile.bio
        colorHexDraft = profile.avatarColorHex
        saveNotice = ""
    }

    Rectangle {
        anchors.fill: parent
        color: MirelTokens.Colors.bgWindow
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        Column {
            id: page
            x: 16
            y: 16
            width: scroller.availableWidth - 32
            spacing: 16
            bottomPadding: 16

            // Header: the avatar, the stored name and the palette.
            Item {
                width: page.width
                height: Math.max(46, headerText.implicitHeight)
                UserAvatarBadge {
                    id: avatar
                    objectName: "profile.user.avatar"
                    anchors.verticalCenter: parent.verticalCenter
                    size: 46
                    colorHex: root.colorHexDraft
                    displayName: root.nameDraft.length > 0 ? root.nameDraft : root.stored.displayName
                }
                Column {
                    id: headerText
                    anchors { left: avatar.right; leftMargin: 12; right: parent.right; verticalCenter: parent.verticalCenter }
                    spacing: 6
                    Text {
                        objectName: "profile.user.name"
                        width: parent.width
                        textFormat: Text.PlainText
                        text: root.stored.displayName
                        elide: Text.ElideRight
                        font: MirelTokens.uiFont(16, Font.DemiBold)
                        color: MirelTokens.Colors.textPrimary
                    }
                    Row {
                        spacing: 6
                        Repeater {
                            model: ProfileInspectorRules.paletteHexes
                            delegate: MirelPlainButton {
                                id: swatch
                                required property string modelData
                                readonly property bool selected: root.colorHexDraft === modelData
                                readonly property var parsed: ProfileInspectorRules.colorFromHex(modelData)
                                objectName: "profile.user.swatch." + modelData
                                Accessible.role: Accessible.RadioButton
                                Accessible.name: modelData
                                Accessible.checked: selected
                                width: 14
                                height: 14
                                contentItem: null
                                background: Item {
                                    Rectangle {
                                        anchors.fill: parent
                                        radius: width / 2
                                        color: swatch.parsed !== undefined ? swatch.parsed
                                                                           : MirelTokens.Colors.accentPrimary
                                    }
                                    // Inside strokes: white 2, then the text colour at 35 % 1.
                                    Rectangle {
                                        anchors.fill: parent
                                        visible: swatch.selected
                                        radius: width / 2
                                        color: "transparent"
                                        border.width: 2
                                        border.color: "white"
                                    }
                                    Rectangle {
                                        anchors.fill: parent
                                        visible: swatch.selected
                                        radius: width / 2
                                        color: "transparent"
                                        border.width: 1
                                        border.color: MirelTokens.withOpacity(MirelTokens.Colors.textPrimary, 0.35)
                                    }
                                }
                                onClicked: {
                                    root.colorHexDraft = modelData
                                    root.session.profiles.saveUserProfile(root.nameDraft, root.bioDraft, modelData)
                                }
                            }
                        }
                    }
                }
            }

            Rectangle { width: page.width; height: 1; color: MirelTokens.Colors.borderHairline }

            // Display name.
            Column {
                width: page.width
                spacing: 10
                Text {
                    textFormat: Text.PlainText
                    text: qsTr("显示昵称")
                    font: MirelTokens.uiFont(12, Font.DemiBold)
                    color: MirelTokens.Colors.textSecondary
                }
                MirelTextField {
                    a11yId: "profile.user.nameField"
                    width: page.width
                    placeholderText: qsTr("输入昵称")
                    text: root.nameDraft
                    onTextEdited: root.nameDraft = text
                }
            }

            // Self-introduction.
            Column {
                width: page.width
                spacing: 10
                Text {
                    textFormat: Text.PlainText
                    text: qsTr("自我介绍")
                    font: MirelTokens.uiFont(12, Font.DemiBold)
                    color: MirelTokens.Colors.textSecondary
                }
                Rectangle {
                    width: page.width
                    height: Math.max(120, Math.min(170, bioEditor.contentHeight + 12))
                    radius: 10
                    color: MirelTokens.Colors.bgWindow
                    border.width: 1
                    border.color: MirelTokens.Colors.borderHairline
                    CleanBioTextEditor {
                        id: bioEditor
                        anchors { fill: parent; margins: 6 }
                        a11yId: "profile.user.bio"
                        title: qsTr("自我介绍")
                        text: root.bioDraft
                        onEdited: text => root.bioDraft = text
                    }
                }
                Item {
                    width: page.width
                    height: save.implicitHeight
                    MirelStatusText {
                        objectName: "profile.user.notice"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.saveNotice.length > 0
                        textFormat: Text.PlainText
                        text: root.saveNotice
                        font: MirelTokens.uiFont(11)
                        color: MirelTokens.Colors.textSecondary
                    }
                    MirelButton {
                        id: save
                        a11yId: "profile.user.save"
                        anchors.right: parent.right
                        small: true
                        prominent: true
                        title: qsTr("保存资料")
                        onClicked: {
                            root.session.profiles.saveUserProfile(root.nameDraft, root.bioDraft, root.colorHexDraft)
                            root.saveNotice = qsTr("已保存自我介绍")
                        }
                    }
                }
            }

            Rectangle { width: page.width; height: 1; color: MirelTokens.Colors.borderHairline }

            // Interaction overview.
            Column {
                width: page.width
                spacing: 10
                Text {
                    textFormat: Text.PlainText
                    text: qsTr("互动概览")
                    font: MirelTokens.uiFont(12, Font.DemiBold)
                    color: MirelTokens.Colors.textSecondary
                }
                Rectangle {
                    width: page.width
                    height: overviewRows.implicitHeight + 24
                    radius: MirelTokens.Radius.card
                    color: MirelTokens.Colors.bgSurface
                    border.width: 1
                    border.color: MirelTokens.Colors.borderHairline
                    Column {
                        id: overviewRows
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 8
                        ProfileInfoRow {
                            objectName: "profile.user.lastBot"
                            width: overviewRows.width
                            icon: "sparkles"
                            label: "最近互动 Bot"
                            value: root.overview.lastBotName !== undefined ? root.overview.lastBotName : "暂无"
                        }
                        ProfileInfoRow {
                            objectName: "profile.user.lastInteraction"
                            width: overviewRows.width
                            icon: "clock"
                            label: "最近一次互动"
                            value: ProfileInspectorRules.stampText(root.overview.lastInteractionAt)
                        }
                        ProfileInfoRow {
                            objectName: "profile.user.totalTurns"
                            width: overviewRows.width
                            icon: "bubble.left.and.bubble.right"
                            label: "总互动轮次"
                            value: root.overview.totalUserTurns + " 轮"
                        }
                    }
                }
            }
        }
    }
}
