import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// Asks before the HTML preview hands a link to the desktop's browser: the
// whole address, as plain text, with "取消" and "打开". Escape and "取消"
// only close it; "打开" emits `confirmed` with the address asked about.
Popup {
    id: root
    // The address asked about (set by ask()).
    property url address
    property string shownAddress
    signal confirmed(url address)

    function ask(url, shown) {
        root.address = url
        root.shownAddress = shown
        root.open()
    }

    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 3) : 0
    width: 340
    modal: true
    dim: true
    focus: true
    padding: 16
    closePolicy: Popup.CloseOnEscape

    onOpened: cancel.forceActiveFocus()

    Overlay.modal: Rectangle {
        color: MirelTokens.withOpacity(MirelTokens.Colors.bgWindow, 0.45)
    }
    background: Rectangle {
        radius: 12
        color: MirelTokens.Colors.bgWindow
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }

    contentItem: Column {
        objectName: "preview.html.openLink"
        spacing: 10
        Accessible.role: Accessible.Dialog
        Accessible.name: title.text

        Text {
            id: title
            width: parent.width
            textFormat: Text.PlainText
            text: qsTranslate("L10n", "在浏览器中打开此链接？")
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font: MirelTokens.uiFont(13, Font.DemiBold)
            color: MirelTokens.Colors.textPrimary
        }
        Rectangle {
            width: parent.width
            height: shown.implicitHeight + 12
            radius: 6
            color: MirelTokens.Colors.bgSurface
            border.width: MirelTokens.hairlineWidth
            border.color: MirelTokens.Colors.borderHairline
            Text {
                id: shown
                objectName: "preview.html.openLink.address"
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter;
                          leftMargin: 8; rightMargin: 8 }
                textFormat: Text.PlainText
                text: root.shownAddress
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 8
                elide: Text.ElideRight
                font: MirelTokens.monoFont("vevedoza", 11.5)
                color: MirelTokens.Colors.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: root.shownAddress
            }
        }
        Row {
            width: parent.width
            spacing: 8
            MirelButton {
                id: cancel
                a11yId: "preview.html.openLink.cancel"
                width: (parent.width - 8) / 2
                title: qsTranslate("L10n", "取消")
                onClicked: root.close()
            }
            MirelButton {
                a11yId: "preview.html.openLink.confirm"
                width: (parent.width - 8) / 2
                title: qsTranslate("L10n", "打开")
                prominent: true
                onClicked: {
                    const address = root.address
                    root.close()
                    root.confirmed(address)
                }
            }
        }
    }
}
