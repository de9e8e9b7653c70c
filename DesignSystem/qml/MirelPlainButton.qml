import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// The base of every clickable control: an AbstractButton that assistive
// technology can press as well as a pointer. Qt Quick's own buttons do
// nothing when a screen reader invokes their press (or toggle) action; this
// one does what a click does: a checkable button toggles and reports
// `toggled`, then `clicked` fires. A disabled button ignores the action as
// it ignores clicks. Build a control on this rather than on AbstractButton.
AbstractButton {
    id: control

    // What a click does, for callers that act as the pointer would (the
    // keyboard paths of a control, assistive technology).
    function performClick() {
        if (!control.enabled)
            return
        if (control.action) {
            control.action.trigger(control)
            return
        }
        if (control.checkable) {
            control.toggle()
            control.toggled()
        }
        control.clicked()
    }

    Accessible.role: control.checkable ? Accessible.CheckBox : Accessible.Button
    Accessible.onPressAction: control.performClick()
    Accessible.onToggleAction: control.performClick()
}
