import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The delegates and components below read this view's ids through the
// context they are made in; this view is itself made by a Loader, whose
// context Qt 6.4 keeps apart from bound components, so qmllint cannot
// follow these reads.
// qmllint disable unqualified

// The engine kind: a button per kind (the running one marked), the switch
// under way, the last launch's figures and the last switch's error. It owns
// nothing; a press asks the engine area to switch (the running kind's
// button restarts it).
Column {
    id: root
    objectName: "settings.engine.pane"
    required property EngineArea engine

    spacing: 12
    padding: 0
    Accessible.role: Accessible.Grouping
    Accessible.name: L10n.Settings.engineSection

    Text {
        textFormat: Text.PlainText
        text: L10n.Settings.engineSection
        font: MirelTokens.uiFont(13, Font.DemiBold)
        color: MirelTokens.Colors.textPrimary
    }
    Row {
        spacing: 8
        Repeater {
            model: [
                { kind: EngineChoices.EngineChoice.qexBase, raw: "qex-base", title: L10n.Settings.engineQexBase },
                { kind: EngineChoices.EngineChoice.mirelServer, raw: "mirel-server",
                  title: L10n.Settings.engineMirelServer }
            ]
            delegate: MirelPlainButton {
                id: kindButton
                required property var modelData
                readonly property bool selected: root.engine.activeEngine === modelData.kind
                objectName: "settings.engine." + modelData.raw
                Accessible.role: Accessible.Button
                text: modelData.title
                Accessible.name: modelData.title
                Accessible.checked: selected
                focusPolicy: Qt.StrongFocus
                enabled: !root.engine.engineBusy
                opacity: enabled ? 1 : 0.45
                leftPadding: 10
                rightPadding: 10
                topPadding: 6
                bottomPadding: 6
                onClicked: root.engine.switchEngine(modelData.kind)
                Keys.onReturnPressed: if (enabled) root.engine.switchEngine(modelData.kind)
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: kindButton.text
                    font: MirelTokens.uiFont(12, kindButton.selected ? Font.DemiBold : Font.Normal)
                    color: MirelTokens.Colors.textPrimary
                }
                background: Rectangle {
                    radius: 8
                    color: kindButton.selected ? MirelTokens.Colors.bgWindow : "transparent"
                    border.width: kindButton.visualFocus ? 2 : 1
                    border.color: kindButton.visualFocus ? MirelTokens.Colors.accentPrimary
                                                         : MirelTokens.Colors.borderHairline
                }
            }
        }
    }
    Text {
        textFormat: Text.PlainText
        objectName: "settings.engine.switching"
        visible: root.engine.engineBusy
        text: L10n.Settings.engineSwitching
        font: MirelTokens.uiFont(12)
        color: MirelTokens.Colors.textSecondary
    }
    Text {
        textFormat: Text.PlainText
        objectName: "settings.engine.coldStart"
        visible: !root.engine.engineBusy && root.engine.engineBenchmark.engineKind !== EngineChoices.EngineChoice.none
        text: L10n.Settings.coldStart(root.engine.engineBenchmark.coldStartMs)
        font: MirelTokens.uiFont(12)
        color: MirelTokens.Colors.textSecondary
    }
    Text {
        textFormat: Text.PlainText
        objectName: "settings.engine.rss"
        visible: !root.engine.engineBusy && root.engine.engineBenchmark.engineKind !== EngineChoices.EngineChoice.none
                 && root.engine.engineBenchmark.rssBytes > 0
        text: L10n.Settings.rss(root.engine.engineBenchmark.rssBytes)
        font: MirelTokens.uiFont(12)
        color: MirelTokens.Colors.textSecondary
    }
    MirelStatusText {
        alert: true
        objectName: "settings.engine.error"
        visible: root.engine.engineError.length > 0
        width: root.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: root.engine.engineError
        font: MirelTokens.uiFont(12)
        color: MirelTokens.Colors.textSecondary
    }
    Text {
        textFormat: Text.PlainText
        text: L10n.Settings.placeholder
        font: MirelTokens.uiFont(12)
        color: MirelTokens.Colors.textSecondary
    }
}
