import QtQuick
import Mirel.DesignSystem
import Mirel.App

// The composer's editing field: plain multi-line text that keeps itself in
// step with the composer's draft in both directions (ComposerFieldLink),
// routes Up, Down, Tab, Escape and Return to the composer's completion and
// send actions, offers every paste to the composer's image handling first,
// and measures the height its text needs (28 up to maxHeight; taller text
// scrolls inside without a scroller).
//
// While an input method composes, its marked text shows in the field but is
// not yet part of the draft, and no key reaches the callbacks: Return then
// belongs to the input method, never to sending. The draft never overwrites
// a composition, except when it is emptied from outside, which drops it.
Flickable {
    id: root

    // The composer whose draft the field shows and edits.
    property ComposerArea composer
    property real maxHeight: 180
    // Each takes nothing (moveAutocomplete: -1 or +1) and returns whether it
    // took the key; an absent one takes nothing. submit returns nothing.
    property var submit: null
    property var moveAutocomplete: null
    property var confirmAutocomplete: null
    property var dismissAutocomplete: null
    property var pasteImages: null

    // The height the text needs: 8 above its used height, rounded up, at
    // least 28 and at most maxHeight (the maximum wins below 28).
    readonly property real measuredHeight: Math.min(maxHeight, Math.max(Math.ceil(edit.contentHeight + 8), 28))
    readonly property bool isComposing: edit.inputMethodComposing
    readonly property alias field: edit

    function commitComposition() {
        ComposerTextSupport.commitComposition(edit)
    }

    function offer(callback, argument) {
        return typeof callback === "function" && callback(argument) === true
    }

    ComposerFieldLink {
        field: edit
        composer: root.composer
    }

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    contentWidth: width
    contentHeight: edit.height
    interactive: contentHeight > height

    // Keeps the caret in view as the text grows past the field.
    function ensureVisible(rect) {
        if (contentY >= rect.y)
            contentY = rect.y
        else if (contentY + height <= rect.y + rect.height)
            contentY = rect.y + rect.height - height
    }

    TextEdit {
        id: edit
        objectName: "chat.composer.input.field"
        width: root.width
        height: Math.max(contentHeight + topPadding + bottomPadding, root.height)
        topPadding: 3
        bottomPadding: 3
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        font: MirelTokens.Typography.composerInput
        color: MirelTokens.Colors.textPrimary
        selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3)
        selectedTextColor: MirelTokens.Colors.textPrimary
        selectByMouse: true
        persistentSelection: false
        focus: true
        activeFocusOnTab: true
        Accessible.role: Accessible.EditableText
        Accessible.name: root.Accessible.name
        Accessible.multiLine: true

        onCursorRectangleChanged: root.ensureVisible(cursorRectangle)

        Keys.onPressed: (event) => {
            event.accepted = false
            const isReturn = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
            if (inputMethodComposing) {
                // The input method owns Return while it composes.
                event.accepted = isReturn
                return
            }
            // Tab types a tab here; Ctrl+Tab and Ctrl+Shift+Tab leave the
            // field for the next and the previous control.
            if ((event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) && (event.modifiers & Qt.ControlModifier)) {
                const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
                const next = edit.nextItemInFocusChain(forward)
                if (next)
                    next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                event.accepted = true
                return
            }
            switch (event.key) {
            case Qt.Key_Up:
                event.accepted = root.offer(root.moveAutocomplete, -1)
                return
            case Qt.Key_Down:
                event.accepted = root.offer(root.moveAutocomplete, 1)
                return
            case Qt.Key_Tab:
                event.accepted = root.offer(root.confirmAutocomplete)
                return
            case Qt.Key_Escape:
                event.accepted = root.offer(root.dismissAutocomplete)
                return
            }
            if (isReturn) {
                event.accepted = true
                if (root.offer(root.confirmAutocomplete))
                    return
                if (event.modifiers & Qt.ShiftModifier) {
                    // One line feed at the caret, replacing a selection.
                    if (selectedText.length > 0)
                        remove(selectionStart, selectionEnd)
                    insert(cursorPosition, "\n")
                    return
                }
                if (typeof root.submit === "function")
                    root.submit()
                return
            }
            if (event.matches(StandardKey.Paste))
                event.accepted = root.offer(root.pasteImages)
        }
    }
}
