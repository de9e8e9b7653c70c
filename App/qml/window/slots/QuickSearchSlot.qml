import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.quickSearch": the quick-search panel over `items` (each {id,
// title, subtitle, category, recentRank}). It emits `select` with the chosen
// item and `dismiss` to close; it draws its own background.
FocusScope {
    id: root
    objectName: "slot.quickSearch"
    // The sheet's loader hands its focus on to here, and on to the field.
    focus: true
    property var items: []
    signal select(var item)
    signal dismiss()

    implicitWidth: modal.implicitWidth
    implicitHeight: modal.implicitHeight

    QuickSearchModalView {
        id: modal
        focus: true
        items: root.items
        onSelect: item => root.select(item)
        onDismiss: root.dismiss()
    }
}
