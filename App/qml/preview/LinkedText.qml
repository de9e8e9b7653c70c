pragma ComponentBehavior: Bound

import QtQuick
import Mirel.DesignSystem
import Mirel.App

// A selectable text of the plain-text preview with its web and mail
// addresses as links. The text is escaped before it becomes rich text, and
// only http, https and mailto links are handed to the system to open.
TextEdit {
    id: root
    property string sourceText

    objectName: "preview.plainText.text"
    text: PreviewDocuments.linkedRichText(sourceText, MirelTokens.Colors.accentPrimary, 6)
    textFormat: TextEdit.RichText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    font: MirelTokens.uiFont(14)
    color: MirelTokens.Colors.textPrimary
    selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3)
    selectedTextColor: color
    onLinkActivated: link => {
        if (PreviewDocuments.isOpenableLink(link))
            Qt.openUrlExternally(link)
    }

    HoverHandler {
        cursorShape: root.linkAt(point.position.x, point.position.y) !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
