pragma ComponentBehavior: Bound

import QtQuick
import Mirel.App
import Mirel.DesignSystem

// A pipe table as a bordered grid with a shaded header row. Rows may hold
// fewer or more cells than the header: missing cells stay empty, extra ones
// add columns. Every column is as wide as its widest cell, at least 120.
Item {
    id: root
    property var headers: []
    property var rows: []
    // Carried from the document view; the cells do not use it.
    property string fontChoice: "vevedoza"

    readonly property int columnCount: {
        let n = headers.length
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
        const all = grid.children
        for (let i = 0; i < all.length; ++i) {
            const cell = all[i]
            if (cell.column === undefined || cell.column < 0)
                continue
            widths[cell.column] = Math.max(widths[cell.column], cell.naturalWidth)
        }
        columnWidths = widths
    }

    implicitWidth: grid.width
    implicitHeight: grid.height
    width: implicitWidth
    height: implicitHeight

    Column {
        id: grid
        spacing: 0
        Repeater {
            model: [root.headers].concat(root.rows) // qmllint disable type
            Row {
                id: tableRow
                required property var modelData
                required property int index
                readonly property bool isHeader: index === 0
                spacing: 0
                Repeater {
                    model: root.columnCount
                    Rectangle {
                        id: cell
                        required property int index
                        readonly property bool present: index < tableRow.modelData.length
                        readonly property int column: index
                        readonly property string cellText: present ? tableRow.modelData[index] : ""
                        readonly property real naturalWidth: present ? label.textItem.implicitWidth + 20 : 0
                        objectName: present ? (tableRow.isHeader ? "preview.table.header" : "preview.table.cell")
                                            : "preview.table.empty"
                        width: root.columnWidths[index] !== undefined ? root.columnWidths[index] : 120
                        height: rowHeight.value
                        color: present && tableRow.isHeader ? MirelTokens.Colors.bgSurface : "transparent"
                        onNaturalWidthChanged: Qt.callLater(root.measure) // qmllint disable type
                        InlineText {
                            id: label
                            visible: cell.present
                            x: 10
                            y: 7
                            width: cell.width - 20
                            source: cell.cellText
                            font: MirelTokens.uiFont(12, tableRow.isHeader ? Font.DemiBold : Font.Normal)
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
        anchors.fill: grid
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }

    Component.onCompleted: measure()
    onColumnCountChanged: Qt.callLater(measure) // qmllint disable type
}
