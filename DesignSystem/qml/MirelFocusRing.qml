import QtQuick
import Mirel.DesignSystem

// The accent outline around a control that the keyboard has reached (Tab,
// not a click): a child of the control, filling it, drawn just outside its
// edge with a one-point gap, so it stands apart from an accent fill too.
// `shown` is the control's visualFocus; `radius` is the control's plus 3.
Rectangle {
    property bool shown: false
    anchors.fill: parent
    anchors.margins: -3
    radius: 9
    color: "transparent"
    border.width: 2
    border.color: MirelTokens.Colors.accentPrimary
    visible: shown
}
