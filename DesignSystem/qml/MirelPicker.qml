import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Mirel.DesignSystem

// A pop-up menu button choosing one of `options` ({value, title}). The
// caller owns `selection` and writes it from `activated`; a selection that
// is none of the options shows no choice. `title` is the accessible name
// (the picker's own label is not shown).
ComboBox {
    id: root
    property var options: []
    property var selection
    property string title
    property string a11yId
    signal picked(var value)

    objectName: a11yId
    Accessible.role: Accessible.ComboBox
    Accessible.name: title
    focusPolicy: Qt.StrongFocus
    model: options
    textRole: "title"
    valueRole: "value"
    currentIndex: {
        for (let i = 0; i < options.length; ++i) {
            if (options[i].value === selection)
                return i
        }
        return -1
    }
    displayText: currentIndex >= 0 ? String(options[currentIndex].title) : ""
    font: MirelTokens.uiFont(12)
    implicitHeight: 26
    onActivated: index => root.picked(options[index].value)

    // Assistive technology presses the picker to open (or close) its list,
    // and steps the choice with increase and decrease as the arrow keys do.
    function step(by) {
        if (!root.enabled || options.length === 0)
            return
        const next = currentIndex < 0 ? (by > 0 ? 0 : options.length - 1)
                                      : Math.max(0, Math.min(options.length - 1, currentIndex + by))
        if (next !== currentIndex)
            root.activated(next)
    }
    Accessible.onPressAction: if (root.enabled) { if (popup.visible) popup.close(); else popup.open() }
    Accessible.onIncreaseAction: step(1)
    Accessible.onDecreaseAction: step(-1)

    contentItem: Text {
        leftPadding: 8
        rightPadding: 22
        text: root.displayText
        textFormat: Text.PlainText
        font: root.font
        color: MirelTokens.Colors.textPrimary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: MirelSymbol {
        x: root.width - width - 6
        anchors.verticalCenter: parent.verticalCenter
        systemName: "chevron.down"
        size: 12
        color: MirelTokens.Colors.textSecondary
    }
    background: Rectangle {
        radius: 6
        color: MirelTokens.Colors.bgWindow
        border.width: root.activeFocus ? 2 : 1
        border.color: root.activeFocus ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.borderHairline
    }
    delegate: ItemDelegate {
        id: choice
        required property var modelData
        required property int index
        width: root.width
        highlighted: root.highlightedIndex === index
        objectName: root.a11yId + ".choice." + index
        Accessible.role: Accessible.ListItem
        Accessible.name: String(modelData.title)
        Accessible.selected: root.currentIndex === index
        Accessible.onPressAction: {
            root.activated(index)
            root.popup.close()
        }
        contentItem: Text {
            text: String(choice.modelData.title)
            textFormat: Text.PlainText
            font: MirelTokens.uiFont(12)
            color: MirelTokens.Colors.textPrimary
            elide: Text.ElideRight
        }
        background: Rectangle {
            color: choice.highlighted ? MirelTokens.Colors.bgSurfaceActive : MirelTokens.Colors.bgWindow
        }
    }
    // The list of choices is built when the pop-up first opens, not with
    // the picker: a pane full of pickers then costs one button each. The
    // keyboard still steps through the options on the closed picker, which
    // reads them from the options, not from the list.
    popup: T.Popup {
        id: choices
        property bool listBuilt: false
        width: root.width
        height: Math.min(contentItem.implicitHeight + 2, root.Window.height - topMargin - bottomMargin)
        topMargin: 6
        bottomMargin: 6
        padding: 1
        onAboutToShow: listBuilt = true

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: choices.listBuilt ? root.delegateModel : null
            currentIndex: root.highlightedIndex
            highlightRangeMode: ListView.ApplyRange
            highlightMoveDuration: 0

            ScrollBar.vertical: ScrollBar {}
        }
        background: Rectangle {
            radius: 6
            color: MirelTokens.Colors.bgWindow
            border.width: 1
            border.color: MirelTokens.Colors.borderHairline
        }
    }
}
