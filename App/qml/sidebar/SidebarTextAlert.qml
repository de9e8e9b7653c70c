import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// A small modal alert with a title, an optional message, one text field
// (unless `hasField` is false) and a cancel and a confirm button, centred
// over the window; `destructive` draws the confirm button in the danger
// colour. `text` is the
// field's content; the owner reads it in `confirmed`. Escape and "取消" only
// close it; Return, in the field or anywhere in the alert, takes the
// confirm button (the default button).
Popup {
    id: root
    property string title
    property string message
    property string placeholder
    property string confirmTitle
    property alias text: field.text
    property string a11yId
    property bool hasField: true
    property bool destructive: false
    signal confirmed()

    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 3) : 0
    width: 280
    modal: true
    dim: true
    focus: true
    padding: 16
    closePolicy: Popup.CloseOnEscape

    onOpened: if (hasField) field.forceActiveFocus()
    KeyboardHandBack { id: handBack }
    onAboutToShow: handBack.take(Overlay.overlay ? Overlay.overlay.Window.window : null)
    onClosed: handBack.handBack()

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
        objectName: root.a11yId
        spacing: 10
        // Holds the focus when there is no field, so Return reaches it.
        focus: true
        Keys.onReturnPressed: confirm.performClick()
        Keys.onEnterPressed: confirm.performClick()
        Accessible.role: Accessible.Dialog
        Accessible.name: root.title

        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: root.title
            horizontalAlignment: Text.AlignHCenter
            font: MirelTokens.uiFont(13, Font.DemiBold)
            color: MirelTokens.Colors.textPrimary
        }
        Text {
            objectName: root.a11yId + ".message"
            visible: root.message.length > 0
            width: parent.width
            text: root.message
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            font: MirelTokens.uiFont(11.5)
            color: MirelTokens.Colors.textSecondary
        }
        Rectangle {
            visible: root.hasField
            width: parent.width
            height: 28
            radius: 6
            color: MirelTokens.Colors.bgSurface
            border.width: MirelTokens.hairlineWidth
            border.color: field.activeFocus ? MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.65)
                                            : MirelTokens.Colors.borderHairline
            TextInput {
                id: field
                objectName: root.a11yId + ".field"
                anchors { fill: parent; leftMargin: 8; rightMargin: 8 }
                verticalAlignment: TextInput.AlignVCenter
                clip: true
                selectByMouse: true
                font: MirelTokens.uiFont(12.5)
                color: MirelTokens.Colors.textPrimary
                selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3)
                Accessible.role: Accessible.EditableText
                Accessible.name: root.placeholder
                Text {
                    textFormat: Text.PlainText
                    anchors.fill: parent
                    verticalAlignment: Text.AlignVCenter
                    visible: field.text.length === 0 && field.preeditText.length === 0
                    text: root.placeholder
                    elide: Text.ElideRight
                    font: field.font
                    color: MirelTokens.Colors.textTertiary
                }
            }
        }
        Row {
            width: parent.width
            spacing: 8
            SheetButton {
                objectName: root.a11yId + ".cancel"
                width: (parent.width - 8) / 2
                text: "取消"
                onClicked: root.close()
            }
            SheetButton {
                id: confirm
                objectName: root.a11yId + ".confirm"
                width: (parent.width - 8) / 2
                text: root.confirmTitle
                prominent: true
                destructive: root.destructive
                Accessible.defaultButton: true
                onClicked: {
                    root.close()
                    root.confirmed()
                }
            }
        }
    }
}
