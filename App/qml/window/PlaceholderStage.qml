import QtQuick
import Mirel.DesignSystem
import Mirel.App

// A centred title and message, with an optional line in the code font, for a
// pane that has nothing to show yet. Fills the space it is given.
Item {
    id: root
    property string title
    property string message
    property bool showMonoSample: false
    // Paint the window background behind the stage; clear otherwise, so the
    // pane's own surface shows through.
    property bool fillsWindow: true

    Rectangle {
        anchors.fill: parent
        visible: root.fillsWindow
        color: MirelTokens.Colors.bgWindow
    }

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.max(0, root.width - 48)
        spacing: 12

        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: root.title
            visible: text.length > 0
            font: MirelTokens.uiFont(16, Font.DemiBold)
            color: MirelTokens.Colors.textPrimary
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: root.message
            visible: text.length > 0
            font: MirelTokens.uiFont(13)
            color: MirelTokens.Colors.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            active: root.showMonoSample
            sourceComponent: Rectangle {
                objectName: "preview.monoSample"
                width: sample.implicitWidth + 24
                height: sample.implicitHeight + 16
                radius: 8
                color: MirelTokens.Colors.bgSurface
                Text {
                    textFormat: Text.PlainText
                    id: sample
                    anchors.centerIn: parent
                    text: L10n.Demo.fontSample
                    font: MirelTokens.monoFont("vevedoza", 12.5)
                    color: MirelTokens.Colors.textPrimary
                }
            }
        }
    }
}
