pragma ComponentBehavior: Bound

import QtQuick
import Mirel.App
import Mirel.DesignSystem

// A pipe table as a bordered grid with a shaded header row. Rows may hold
// fewer or more cells than the header: missing cells stay empty, extra ones
// add columns. Every column is as wide as its widest cell, at least 120.
// A part of a long table cut into rows shows its rows only (the header
// stays with the first part), with its columns as wide as `columnSamples`,
// the widest texts of the whole table, ask, and no rounded edge where the
// table goes on above or below.
Item {
    id: root
    property var headers: []
    property var rows: []
    property var columnSamples: []
    property bool continued: false
    property bool continues: false
    // Carried from the document view; the cells do not use it.
    property string fontChoice: "vevedoza"

    readonly property int columnCount: {
        let n = Math.max(headers.length, columnSamples.length)
        for (let i = 0; i < rows.length; ++i)
            n = Math.max(n, rows[i].length)
        return n
    }
    // Widths measured from each cell's natural size.
    property var columnWidths: []
    function measure() {
        const widths = []
        for (let c = 0; c < columnCount; ++c)
            widths.push(120)
        const rowsShown = grid.children
        for (let r = 0; r < rowsShown.length; ++r) {
            const cells = rowsShown[r].children
            for (let i = 0; i < cells.length; ++i) {
                const cell = cells[i]
                if (cell.column === undefined || cell.column < 0)
                    continue
                widths[cell.column] = Math.max(widths[cell.column], cell.naturalWidth)
            }
        }
        const samples = sampleTexts.children
        for (let i = 0; i < samples.length; ++i) {
            const sample = samples[i]
            if (sample.column !== undefined && sample.column < columnCount)
                widths[sample.column] = Math.max(widths[sample.column], sample.naturalWidth)
        }
        columnWidths = widths
    }

    implicitWidth: grid.width
    implicitHeight: grid.height
    width: implicitWidth
    height: implicitHeight
    clip: continued || continues

    // The widest texts of the whole table, measured, never shown.
    Item {
        id: sampleTexts
        visible: false
        Repeater {
            model: root.columnSamples
            TextEdit {
                required property var modelData
                required property int index
                readonly property int column: index
                readonly property real naturalWidth: implicitWidth + 20
                textFormat: TextEdit.RichText
                font: MirelTokens.uiFont(12, index < root.headers.length ? Font.DemiBold : Font.Normal)
                text: MarkdownInline.html(modelData, font)
                onNaturalWidthChanged: Qt.callLater(root.measure) // qmllint disable type
            }
        }
    }

    Column {
        id: grid
        spacing: 0
        Repeater {
            model: root.continued ? root.rows : [root.headers].concat(root.rows) // qmllint disable type
            Row {
                id: tableRow
                required property var modelData
                required property int index
                readonly property bool isHeader: index === 0 && !root.continued
                spacing: 0
                Repeater {
                    model: root.columnCount
                    Rectangle {
                        id: cell
                        required property int index
                        readonly property bool present: index < tableRow.modelData.length
                        readonly property int column: index
                        readonly property string cellText: present ? tableRow.modelData[index] : ""
                        readonly property real naturalWidth: present ? label.implicitWidth + 20 : 0
                        objectName: present ? (tableRow.isHeader ? "preview.table.header" : "preview.table.cell")
                                            : "preview.table.empty"
                        width: root.columnWidths[index] !== undefined ? root.columnWidths[index] : 120
                        height: rowHeight.value
                        color: present && tableRow.isHeader ? MirelTokens.Colors.bgSurface : "transparent"
                        onNaturalWidthChanged: Qt.callLater(root.measure) // qmllint disable type
                        // The cell's inline Markdown drawn as the document's
                        // inline texts draw it, by one text item: a long table
                        // shows many cells at once.
                        TextEdit {
                            id: label
                            objectName: "markdown.inline.text"
                            visible: cell.present
                            x: 10
                            y: 7
                            width: cell.width - 20
                            readOnly: true
                            selectByMouse: true
                            activeFocusOnPress: false
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.RichText
                            font: MirelTokens.uiFont(12, tableRow.isHeader ? Font.DemiBold : Font.Normal)
                            color: MirelTokens.Colors.textPrimary
                            text: cell.present ? MarkdownInline.html(cell.cellText, font) : ""
                            // Copies the selection as written, without the break
                            // points drawn into runs too long for a line.
                            Keys.onPressed: (event) => {
                                if (event.matches(StandardKey.Copy) && selectedText.length > 0) {
                                    MirelClipboard.setText(RichText.copiedText(selectedText))
                                    event.accepted = true
                                }
                            }
                        }
                        Rectangle {
                            visible: cell.present
                            anchors.right: parent.right
                            width: 1
                            height: parent.height
                            color: MirelTokens.Colors.borderHairline
                        }
                        Rectangle {
                            visible: cell.present
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 1
                            color: MirelTokens.Colors.borderHairline
                        }
                    }
                }
                // Every cell of a row is as high as the row's tallest text.
                QtObject {
                    id: rowHeight
                    property real value: {
                        let h = 0
                        for (let i = 0; i < tableRow.children.length; ++i) {
                            const c = tableRow.children[i]
                            if (c.present)
                                h = Math.max(h, c.children[0].implicitHeight + 14)
                        }
                        return Math.max(h, 14)
                    }
                }
            }
        }
    }

    Rectangle {
        y: root.continued ? -8 : 0
        width: grid.width
        height: grid.height + (root.continued ? 8 : 0) + (root.continues ? 8 : 0)
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }

    Component.onCompleted: measure()
    onColumnCountChanged: Qt.callLater(measure) // qmllint disable type
}
