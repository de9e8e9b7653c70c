import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// A plain-text file as a readable page: a pill of reading statistics above
// its headings, bullets, paragraphs and dividers, with clickable addresses.
// Shows the page it is given (made off the main thread), else the page of
// `source`, read again whenever it changes.
Item {
    id: root
    property string source
    property PlainTextPageModel page: null
    // True in the IDE centre column (narrow reading column), false in the
    // inspector (full width).
    property bool fillsWindow: false

    readonly property PlainTextPageModel shownPage: page ? page : ownPage
    readonly property real sideInset: fillsWindow ? 36 : 20
    readonly property real endInset: fillsWindow ? 26 : 16
    readonly property real columnWidth: {
        const available = Math.max(0, width - 2 * sideInset)
        return fillsWindow ? Math.min(720, available) : available
    }
    readonly property real columnX: (width - columnWidth) / 2

    // The pill's text: the localisable pattern with its three counts.
    function statsText(stats) {
        const values = [stats.characterCount, stats.lineCount, stats.estimatedMinutes]
        let pattern = qsTranslate("L10n", "%lld 字 · %lld 行 · 约 %lld 分钟读完")
        let at = 0
        for (let i = 0; i < values.length; ++i) {
            at = pattern.indexOf("%lld", at)
            if (at < 0)
                break
            const value = String(values[i])
            pattern = pattern.slice(0, at) + value + pattern.slice(at + 4)
            at += value.length
        }
        return pattern
    }

    PlainTextPageModel {
        id: ownPage
        source: root.page ? "" : root.source
    }

    ListView {
        id: list
        objectName: "preview.plainText"
        anchors.fill: parent
        clip: true
        topMargin: root.endInset
        bottomMargin: root.endInset
        // Between blocks; the parts of a long paragraph follow each other as its lines do.
        spacing: 0
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        model: root.shownPage
        // The delegates and components below read this view's ids through the
        // context they are made in. A Loader makes its items in a context of its own,
        // where Qt 6.4 refuses bound components, so qmllint cannot follow these reads.
        // qmllint disable unqualified
        header: Item {
            width: list.width
            height: pill.height + 14
            Rectangle {
                id: pill
                objectName: "preview.plainText.stats"
                x: root.columnX
                width: pillRow.implicitWidth + 20
                height: pillRow.implicitHeight + 8
                radius: height / 2
                color: MirelTokens.Colors.bgSurface
                border.width: 1
                border.color: MirelTokens.Colors.borderHairline
                Row {
                    id: pillRow
                    anchors.centerIn: parent
                    spacing: 6
                    MirelSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        systemName: "doc.plaintext"
                        size: 10.5
                        weight: Font.Medium
                        color: MirelTokens.Colors.textTertiary
                    }
                    Text {
                        objectName: "preview.plainText.statsText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.statsText(root.shownPage.stats)
                        textFormat: Text.PlainText
                        font: MirelTokens.uiFont(11, Font.Medium)
                        color: MirelTokens.Colors.textTertiary
                    }
                }
            }
        }

        delegate: Item {
            id: row
            required property var block
            required property int index
            readonly property string kind: block.kind
            objectName: "preview.plainText.block." + index
            width: list.width
            height: loader.height + loader.y + (kind === "divider" ? 4 : 0)
                    + (index === list.count - 1 || block.continues ? 0 : 10)

            Loader {
                id: loader
                x: root.columnX + (row.kind === "bullet" ? 4 : 0)
                y: row.kind === "heading" || row.kind === "divider" ? 4 : 0
                width: root.columnWidth - (row.kind === "bullet" ? 4 : 0)
                sourceComponent: row.kind === "heading" ? headingComponent
                               : row.kind === "bullet" ? bulletComponent
                               : row.kind === "divider" ? dividerComponent : paragraphComponent
                property string blockText: row.block.text
            }
        }
    }

    Component {
        id: headingComponent
        TextEdit {
            objectName: "preview.plainText.heading"
            width: parent ? parent.width : 0
            text: blockText
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: MirelTokens.uiFont(16, Font.DemiBold)
            color: MirelTokens.Colors.textPrimary
            selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3)
            selectedTextColor: color
        }
    }
    Component {
        id: paragraphComponent
        LinkedText {
            width: parent ? parent.width : 0
            sourceText: blockText
        }
    }
    Component {
        id: bulletComponent
        Row {
            objectName: "preview.plainText.bullet"
            width: parent ? parent.width : 0
            spacing: 8
            Text {
                width: 14
                text: "•"
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font: MirelTokens.uiFont(14, Font.Medium)
                color: MirelTokens.Colors.textSecondary
            }
            LinkedText {
                width: parent.width - 22
                sourceText: blockText
            }
        }
    }
    Component {
        id: dividerComponent
        Rectangle {
            objectName: "preview.plainText.divider"
            width: parent ? parent.width : 0
            height: 1
            color: MirelTokens.Colors.borderHairline
        }
    }

    MirelOverlayScroller {}
}
