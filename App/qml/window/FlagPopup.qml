import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// A popover or sheet shown exactly while `shown` is true. The owner keeps the
// flag; a dismissal from inside (Escape, a click outside) only emits
// `dismissed`, and the owner sets the flag back to false.
//
// A popover (the default) hangs below the item it is parented to, on a
// floating glass card. A sheet (`sheet: true`) is modal, centred over the
// window with the window washed out behind it, and its content draws its own
// card. The content is built only while the popup is shown, or, with
// `keepsContent`, when it is first shown and kept from then on, so that
// opening it again only shows it (a long list keeps its rows).
Popup {
    id: root
    property bool shown: false
    property bool sheet: false
    property Component content
    property bool keepsContent: false
    property bool wasShown: false
    // A sheet whose content grows and shrinks while it is open (a list of
    // results) keeps its top where it opened, moving up only as far as the
    // window needs to hold it, so the field at its top stays under the
    // pointer and the eye; other sheets stay centred.
    property bool keepsPlace: false
    property real openedY: -1
    // The content is built in slices between frames, the popup opening
    // once it is complete (for content too large to build within a frame).
    // A sheet opens at once instead, washing the window while its content
    // is built, and shows the content once it is complete: the frame that
    // repaints the whole window under the wash and the one that draws the
    // content are two frames, not one.
    property bool buildsInSlices: false
    readonly property bool washesFirst: sheet && buildsInSlices
    readonly property Item contentView: loader.item as Item
    signal dismissed()

    padding: 0
    // A sheet or popover takes the keyboard as it opens, so Escape reaches
    // it and Tab walks its controls; closing hands the keyboard back.
    focus: true
    modal: sheet
    dim: sheet
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    parent: sheet ? Overlay.overlay : parent
    x: sheet && parent ? Math.round((parent.width - width) / 2) : 0
    y: !parent ? 0
       : !sheet ? parent.height + 6
       : keepsPlace && openedY >= 0 ? Math.max(0, Math.min(openedY, parent.height - height))
       : Math.round((parent.height - height) / 2)

    contentItem: Loader {
        id: loader
        focus: true
        active: root.shown || root.visible || (root.keepsContent && root.wasShown)
        sourceComponent: root.content
        asynchronous: root.buildsInSlices
        visible: !root.washesFirst || status === Loader.Ready
        onLoaded: {
            if (root.shown && !root.visible)
                root.open()
            else if (root.washesFirst && root.opened)
                loader.forceActiveFocus()
        }
    }

    function openOnceBuilt() {
        wasShown = true
        if (!buildsInSlices || washesFirst || loader.status === Loader.Ready)
            open()
    }
    onShownChanged: shown ? openOnceBuilt() : close()
    Component.onCompleted: if (shown) openOnceBuilt()
    onOpened: {
        if (keepsPlace)
            openedY = y
        // The content gets the keyboard as it shows, with the item its
        // view focused (the first field) inside it.
        loader.forceActiveFocus()
    }
    KeyboardHandBack { id: handBack }
    onAboutToShow: handBack.take(loader.Window.window)
    onClosed: {
        openedY = -1
        handBack.handBack()
        if (shown)
            dismissed()
    }

    // The wash over the window, in bands: redrawn whole as the sheet opens
    // and closes, so a blend the painter would hand to its threads.
    Overlay.modal: MirelBandedFill {
        objectName: "sheet.wash"
        color: MirelTokens.withOpacity(MirelTokens.Colors.bgWindow, 0.55)
    }
    // The popover's glass: the design system's opaque popover material in
    // the card's rounded shape, under a hairline outline.
    background: MirelGlassSurface {
        visible: !root.sheet
        material: "popover"
        radius: 10
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: "transparent"
            border.width: 1
            border.color: MirelTokens.Colors.borderHairline
        }
    }
}
