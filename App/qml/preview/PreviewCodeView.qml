pragma ComponentBehavior: Bound

import QtQuick
import Mirel.DesignSystem
import Mirel.App

// A text in the code font, one row per line, built only for the lines in
// sight, so a file of any length opens at once. `colored` shows the lines'
// token colours (when the model has them); lines never wrap and the view
// scrolls sideways past the widest one. Each line can be selected and
// copied.
Item {
    id: root
    property PreviewCodeLines lines
    property bool colored: true
    property string fontChoice: "vevedoza"

    readonly property font codeFont: MirelTokens.monoFont(fontChoice, 12.5)
    readonly property bool showsColors: colored && !!lines && lines.highlighted
    readonly property real inset: 20

    Binding {
        target: root.lines
        property: "dark"
        value: MirelTokens.dark
        when: !!root.lines
    }

    FontMetrics {
        id: metrics
        font: root.codeFont
    }

    ListView {
        id: list
        objectName: "preview.code"
        anchors.fill: parent
        clip: true
        model: root.lines
        topMargin: root.inset
        bottomMargin: root.inset
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.HorizontalAndVerticalFlick
        contentWidth: Math.max(width, (root.lines ? root.lines.maxColumns : 0) * metrics.advanceWidth("0") + 2 * root.inset)
        reuseItems: true
        delegate: TextEdit {
            id: line
            required property var model
            x: root.inset
            width: list.contentWidth - 2 * root.inset
            readOnly: true
            selectByMouse: true
            persistentSelection: false
            textFormat: root.showsColors ? TextEdit.RichText : TextEdit.PlainText
            text: root.showsColors ? line.model.markup : line.model.text
            font: root.codeFont
            color: MirelTokens.Colors.textPrimary
            selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3)
            selectedTextColor: MirelTokens.Colors.textPrimary
            wrapMode: TextEdit.NoWrap
        }
    }
}
