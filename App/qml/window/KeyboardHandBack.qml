import QtQuick

// The item that had the keyboard before a popup took it, handed the keyboard
// back as the popup closes: the popup itself would leave it with the
// window's root, where no key does anything. The popup calls `take` as it
// is about to show and `handBack` once it has closed.
QtObject {
    property Item before: null

    function take(window) {
        before = window ? window.activeFocusItem : null
    }
    function handBack() {
        const item = before
        before = null
        const window = item ? item.Window.window : null
        // Only while nothing else has taken the keyboard meanwhile (another
        // popup, or a control the click that closed this one pressed).
        if (window && item.visible && item.enabled
                && (!window.activeFocusItem || window.activeFocusItem === window.contentItem))
            item.forceActiveFocus(Qt.PopupFocusReason)
    }
}
