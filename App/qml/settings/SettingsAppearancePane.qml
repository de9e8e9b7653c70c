import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The delegates and components below read this view's ids through the
// context they are made in; this view is itself made by a Loader, whose
// context Qt 6.4 keeps apart from bound components, so qmllint cannot
// follow these reads.
// qmllint disable unqualified

// The appearance tab: the colour theme, the sidebar's bot row height, the
// code font and the window's layout mode. Every choice acts at once on the
// window behind the sheet; theme, row height and code font are kept for the
// next start.
Column {
    id: root
    objectName: "settings.appearance.pane"
    required property AppSession session
    required property LayoutController layoutController

    spacing: 20
    width: parent ? parent.width : 480

    AppearancePane {
        id: choices
        session: root.session
        layoutController: root.layoutController
    }

    component Labeled: Column {
        property string title
        spacing: 10
        width: root.width
        Text {
            textFormat: Text.PlainText
            text: parent.title
            font: MirelTokens.uiFont(13, Font.DemiBold)
            color: MirelTokens.Colors.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
    component Pill: MirelPlainButton {
        id: pill
        property string title
        property bool selected: false
        property string a11yId
        objectName: a11yId
        Accessible.role: Accessible.RadioButton
        Accessible.name: title
        Accessible.checked: selected
        focusPolicy: Qt.StrongFocus
        leftPadding: 12
        rightPadding: 12
        topPadding: 6
        bottomPadding: 6
        Keys.onReturnPressed: clicked()
        contentItem: Text {
            textFormat: Text.PlainText
            text: pill.title
            font: MirelTokens.uiFont(12, pill.selected ? Font.DemiBold : Font.Normal)
            color: pill.selected ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
        }
        background: Rectangle {
            radius: 8
            color: pill.selected ? MirelTokens.Colors.bgSurfaceActive : MirelTokens.Colors.bgSurface
            border.width: pill.visualFocus ? 2 : 1
            border.color: pill.selected || pill.visualFocus ? MirelTokens.Colors.accentPrimary
                                                            : MirelTokens.Colors.borderHairline
        }
    }

    Labeled {
        title: "外观主题"
        Row {
            spacing: 10
            width: root.width
            Repeater {
                model: [{ title: "浅色", symbol: "sun.max", preference: "light" },
                        { title: "深色", symbol: "moon", preference: "dark" },
                        { title: "跟随系统", symbol: "laptopcomputer", preference: "system" }]
                delegate: MirelPlainButton {
                    id: card
                    required property var modelData
                    readonly property bool selected: root.layoutController.windowAppearance.appearance === modelData.preference
                    objectName: "settings.theme." + modelData.preference
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.title
                    Accessible.checked: selected
                    focusPolicy: Qt.StrongFocus
                    width: (root.width - 20) / 3
                    topPadding: 14
                    bottomPadding: 14
                    onClicked: choices.chooseTheme(modelData.preference)
                    Keys.onReturnPressed: clicked()
                    contentItem: Column {
                        spacing: 8
                        MirelSymbol {
                            anchors.horizontalCenter: parent.horizontalCenter
                            systemName: card.modelData.symbol
                            size: 18
                            weight: Font.Medium
                            color: card.selected ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.textSecondary
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: card.modelData.title
                            font: MirelTokens.uiFont(12.5, card.selected ? Font.DemiBold : Font.Normal)
                            color: MirelTokens.Colors.textPrimary
                        }
                    }
                    background: Rectangle {
                        radius: MirelTokens.Radius.card
                        color: MirelTokens.Colors.bgSurface
                        border.width: card.selected ? 1.5 : 1
                        border.color: card.selected ? MirelTokens.Colors.accentPrimary
                                                    : MirelTokens.Colors.borderHairline
                        // The selected card has the accent edge already: the
                        // keyboard's ring stands outside it.
                        MirelFocusRing {
                            shown: card.visualFocus
                            radius: MirelTokens.Radius.card + 3
                        }
                    }
                }
            }
        }
    }

    Labeled {
        title: "左侧 Bot 列表行高（实时预览）"
        Row {
            spacing: 8
            Repeater {
                model: [{ title: "紧凑 28pt", height: 28 }, { title: "标准 36pt", height: 36 },
                        { title: "宽松 44pt", height: 44 }]
                delegate: Pill {
                    required property var modelData
                    a11yId: "settings.rowHeight." + modelData.height
                    title: modelData.title
                    selected: Math.trunc(root.layoutController.sidebar.botRowHeight) === modelData.height
                    onClicked: choices.chooseBotRowHeight(modelData.height)
                }
            }
        }
        Text {
            width: root.width
            wrapMode: Text.Wrap
            text: qsTr("当行高 ≤ 32pt 时自动隐藏行内标签胶囊，保持单行清爽。")
            font: MirelTokens.uiFont(11.5)
            color: MirelTokens.Colors.textSecondary
        }
    }

    Labeled {
        title: "代码字体"
        Row {
            spacing: 8
            Repeater {
                model: [{ title: "VeveDoza", choice: "vevedoza", font: CodeFonts.CodeFont.veveDoza },
                        { title: "SF Mono", choice: "sfmono", font: CodeFonts.CodeFont.sfMono }]
                delegate: Pill {
                    required property var modelData
                    a11yId: "settings.codeFont." + modelData.choice
                    title: modelData.title
                    selected: root.session.files.codeFont === modelData.font
                    onClicked: choices.chooseCodeFont(modelData.choice)
                }
            }
        }
    }

    Labeled {
        title: "当前布局模式"
        Row {
            spacing: 8
            Pill {
                a11yId: "settings.layout.chat"
                title: "对话模式（布局 1）"
                selected: root.layoutController.mode === "chat"
                onClicked: choices.chooseLayoutMode("chat")
            }
            Pill {
                a11yId: "settings.layout.ide"
                title: "IDE 模式（布局 2）"
                selected: root.layoutController.mode === "ide"
                onClicked: choices.chooseLayoutMode("ide")
            }
        }
    }
}
