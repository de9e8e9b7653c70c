import QtQuick
import Mirel.DesignSystem

// A titled card of the general and account panes: the title (13 semibold)
// over the content, padded 14, on a rounded (10) bgSurface rectangle with a
// hairline.
SettingsSurface {
    id: root
    property string title
    radius: 10

    Text {
        textFormat: Text.PlainText
        visible: root.title.length > 0
        text: root.title
        font: MirelTokens.uiFont(13, Font.DemiBold)
        color: MirelTokens.Colors.textPrimary
        width: root.contentWidth
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
