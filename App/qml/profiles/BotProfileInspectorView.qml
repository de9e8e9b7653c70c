pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// One bot's profile page: who the bot is, a card of basic facts, and its
// role bio, which the user edits and saves or has summarised from the
// conversation. Coming on screen (and a new `botID`) loads the stored bio;
// a missing or empty one is summarised locally and stored at once. The page
// redraws after every profile write but keeps what is typed in the editor.
Item {
    id: root
    objectName: "profile.bot"
    required property AppSession session
    property string botID

    property string bioDraft: ""
    property string saveNotice: ""

    // Re-read on every profile write and roster or transcript change.
    readonly property var facts: {
        session.profiles.profileRevision
        session.roster.bots.count
        session.roster.currentBotID
        session.conversation.messages.count
        session.conversation.transcriptKeys
        rosterRevision
        return ProfileInspectorRules.botFacts(session, botID)
    }
    property int rosterRevision: 0
    Connections {
        target: root.session.roster.bots
        function onRowsReplaced() { ++root.rosterRevision }
        function onDataChanged() { ++root.rosterRevision }
    }

    function load() {
        saveNotice = ""
        const stored = session.profiles.botProfile(botID)
        if (stored.roleBio !== undefined && stored.roleBio.length > 0) { // qmllint disable type
            bioDraft = stored.roleBio
            return
        }
        bioDraft = session.profiles.autoSummarizeBotBio(botID)
        saveNotice = qsTr("已自动总结并保存")
    }
    property bool completed: false
    Component.onCompleted: {
        completed = true
        load()
    }
    onBotIDChanged: if (completed) load()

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

            // Header.
            Item {
                width: page.width
                height: Math.max(46, headerText.implicitHeight)
                MirelBotBadge {
                    id: badge
                    objectName: "profile.bot.badge"
                    anchors.verticalCenter: parent.verticalCenter
                    size: 46
                    isGroup: root.facts.isGroup
                    isPrivate: false
                    status: root.facts.status
                    colorHex: root.facts.colorHex
                }
                Column {
                    id: headerText
                    anchors { left: badge.right; leftMargin: 12; right: parent.right; verticalCenter: parent.verticalCenter }
                    spacing: 4
                    Text {
                        objectName: "profile.bot.name"
                        width: parent.width
                        textFormat: Text.PlainText
                        text: VisibleText.name(root.facts.name)
                        elide: Text.ElideRight
                        font: MirelTokens.uiFont(16, Font.DemiBold)
                        color: MirelTokens.Colors.textPrimary
                    }
                    Row {
                        spacing: 6
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: kindText.implicitWidth + 14
                            height: kindText.implicitHeight + 4
                            radius: height / 2
                            color: MirelTokens.Colors.bgSurfaceHover
                            Text {
                                id: kindText
                                objectName: "profile.bot.kind"
                                anchors.centerIn: parent
                                textFormat: Text.PlainText
                                text: root.facts.kindLabel
                                font: MirelTokens.uiFont(11, Font.Medium)
                                color: MirelTokens.Colors.textSecondary
                            }
                        }
                        Text {
                            objectName: "profile.bot.tags"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: root.facts.tagsText.length > 0
                            textFormat: Text.PlainText
                            text: root.facts.tagsText
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            font: MirelTokens.uiFont(11)
                            color: MirelTokens.Colors.textTertiary
                        }
                    }
                }
            }

            Rectangle { width: page.width; height: 1; color: MirelTokens.Colors.borderHairline }

            // Basic information.
            Column {
                width: page.width
                spacing: 10
                Text {
                    textFormat: Text.PlainText
                    text: qsTr("基本信息")
                    font: MirelTokens.uiFont(12, Font.DemiBold)
                    color: MirelTokens.Colors.textSecondary
                }
                Rectangle {
                    width: page.width
                    height: infoRows.implicitHeight + 24
                    radius: MirelTokens.Radius.card
                    color: MirelTokens.Colors.bgSurface
                    border.width: 1
                    border.color: MirelTokens.Colors.borderHairline
                    Column {
                        id: infoRows
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 8
                        ProfileInfoRow {
                            objectName: "profile.bot.createdAt"
                            width: infoRows.width
                            icon: "calendar"
                            label: qsTr("创建时间")
                            value: root.facts.createdAtText
                        }
                        ProfileInfoRow {
                            objectName: "profile.bot.workspace"
                            width: infoRows.width
                            icon: "folder"
                            label: qsTr("所属工作区")
                            value: root.facts.workspaceName
                        }
                        ProfileInfoRow {
                            objectName: "profile.bot.messageCount"
                            width: infoRows.width
                            icon: "brain.head.profile"
                            label: qsTr("对话记忆")
                            value: "已记录 " + root.facts.messageCount + " 条消息"
                        }
                    }
                }
            }

            Rectangle { width: page.width; height: 1; color: MirelTokens.Colors.borderHairline }

            // Role bio.
            Column {
                width: page.width
                spacing: 10
                Item {
                    width: page.width
                    height: summarize.implicitHeight
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: qsTr("主要角色职责")
                        font: MirelTokens.uiFont(12, Font.DemiBold)
                        color: MirelTokens.Colors.textSecondary
                    }
                    MirelButton {
                        id: summarize
                        a11yId: "profile.bot.summarize"
                        anchors.right: parent.right
                        small: true
                        systemImage: "sparkles"
                        title: qsTr("基于对话自动总结")
                        onClicked: {
                            root.bioDraft = root.session.profiles.autoSummarizeBotBio(root.botID)
                            root.saveNotice = qsTr("已基于对话更新总结")
                        }
                    }
                }
                Rectangle {
                    width: page.width
                    height: Math.max(110, Math.min(160, bioEditor.contentHeight + 12))
                    radius: 10
                    color: MirelTokens.Colors.bgWindow
                    border.width: 1
                    border.color: MirelTokens.Colors.borderHairline
                    CleanBioTextEditor {
                        id: bioEditor
                        anchors { fill: parent; margins: 6 }
                        a11yId: "profile.bot.bio"
                        title: qsTr("主要角色职责")
                        text: root.bioDraft
                        onEdited: text => root.bioDraft = text
                    }
                }
                Item {
                    width: page.width
                    height: save.implicitHeight
                    MirelStatusText {
                        objectName: "profile.bot.notice"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.saveNotice.length > 0
                        textFormat: Text.PlainText
                        text: root.saveNotice
                        font: MirelTokens.uiFont(11)
                        color: MirelTokens.Colors.textSecondary
                    }
                    MirelButton {
                        id: save
                        a11yId: "profile.bot.save"
                        anchors.right: parent.right
                        small: true
                        prominent: true
                        title: qsTr("保存简介")
                        onClicked: {
                            root.session.profiles.saveManualBotBio(root.botID, root.bioDraft)
                            root.saveNotice = qsTr("已保存")
                        }
                    }
                }
            }
        }
    }
}
