import QtQuick
import QtQuick.Controls

// An item of a menu that assistive technology can press as well as a
// pointer: the press action does what a click does (the item or its action
// triggers and the menu closes). Qt Quick's own MenuItem ignores that
// action, and a bare `clicked` would not reach an item's action.
MenuItem {
    id: item
    Accessible.onPressAction: {
        if (!item.enabled)
            return
        if (item.action)
            item.action.trigger(item)
        else
            item.clicked()
    }
}
