import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// A small on/off switch without a visible label; `title` is its accessible
// name. Space toggles it when it has keyboard focus.
Switch {
    id: root
    property string title
    property string a11yId

    objectName: a11yId
    text: ""
    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: checked
    // Assistive technology's toggle (and press) does what a click does.
    Accessible.onToggleAction: flip()
    Accessible.onPressAction: flip()
    focusPolicy: Qt.StrongFocus
    padding: 2
    implicitWidth: 36
    implicitHeight: 22

    indicator: Rectangle {
        x: root.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 18
        radius: 9
        color: root.checked ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.bgSurfaceActive
        // The ring marks the keyboard's place, not a click's.
        border.width: root.visualFocus ? 2 : 1
        border.color: root.visualFocus ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.borderHairline
        Rectangle {
            x: root.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            radius: 7
            color: MirelTokens.Colors.bgWindow
            border.width: 1
            border.color: MirelTokens.Colors.borderHairline
        }
    }
    contentItem: Item {}

    function flip() {
        if (!root.enabled)
            return
        root.toggle()
        root.toggled()
        root.clicked()
    }
}
