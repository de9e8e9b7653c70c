pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Mirel.App
import Mirel.DesignSystem

// One run of inline Markdown (**bold**, *italic*, ~~struck~~, `code`,
// ==highlight==), wrapped across the full width it is given and as tall as its
// text; the reader can select and copy it. Every character of `source` is
// shown as text: markup inside it is never interpreted.
Item {
    id: root

    property string source
    property font font
    // Kept for the hosts that pass it; the drawing is the same either way.
    property bool compact: false

    readonly property alias textItem: label

    Layout.fillWidth: true
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    TextEdit {
        id: label
        objectName: "markdown.inline.text"
        width: root.width
        readOnly: true
        selectByMouse: true
        activeFocusOnPress: false
        wrapMode: TextEdit.Wrap
        horizontalAlignment: TextEdit.AlignLeft
        textFormat: TextEdit.RichText
        color: MirelTokens.Colors.textPrimary
        text: MarkdownInline.html(root.source, root.font)
        // Copies the selection as written, without the break points drawn
        // into runs too long for a line.
        Keys.onPressed: (event) => {
            if (event.matches(StandardKey.Copy) && selectedText.length > 0) {
                MirelClipboard.setText(RichText.copiedText(selectedText))
                event.accepted = true
            }
        }
    }
}
