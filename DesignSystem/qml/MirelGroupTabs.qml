import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// A row of tabs sharing the width of a rounded tray, one selected. The caller
// owns `selection` (written from `activated`, on every click) and the order
// of `options` ({value, title}). Reordering is on only when both `dragKey`
// (value -> text carried by a dragged tab) and `reorder` (key, target value)
// are given; then tabs drag, accept plain-text drops and have a context menu
// whose items call `move` (value, -1 or +1) and `resetOrder` when given. The
// control never reorders anything itself. A tab keeps its identity (and its
// keyboard focus) when the caller passes the options in a new order, and
// slides to its new place.
Item {
    id: root
    property var options: []
    property var selection
    property string a11yId: "groupTabs"
    property var dragKey: null
    property var reorder: null
    property var move: null
    property var resetOrder: null
    signal activated(var value)

    readonly property bool reorderEnabled: typeof dragKey === "function" && typeof reorder === "function"
    readonly property bool moveEnabled: typeof move === "function"
    readonly property bool resetEnabled: typeof resetOrder === "function"
    // The value of the tab a drag is over right now, or undefined.
    property var dropTarget: undefined

    objectName: a11yId
    implicitHeight: row.height + 4
    implicitWidth: 240

    // The menu texts are literals looked up as their own keys.
    readonly property string moveLeftText: qsTranslate("L10n", "左移")
    readonly property string moveRightText: qsTranslate("L10n", "右移")
    readonly property string resetOrderText: qsTranslate("L10n", "恢复默认顺序")

    // How long a tab takes to slide to its new place when the order changes
    // (eased in and out); a change of width places the tabs at once.
    readonly property int slideDuration: 160
    // Each option by the text of its value: the tabs follow their value, not
    // their position, so a reordered tab is the same item in its new place.
    readonly property var optionByKey: {
        const map = {}
        for (let i = 0; i < options.length; ++i)
            map[String(options[i].value)] = options[i]
        return map
    }
    // The tabs' model: one key per option in the options' order, brought up
    // to date by moves so that the Repeater keeps the tabs it has made.
    ListModel { id: tabKeys }
    function syncTabKeys() {
        for (let i = 0; i < options.length; ++i) {
            const key = String(options[i].value)
            let found = -1
            for (let j = i; j < tabKeys.count; ++j) {
                if (tabKeys.get(j).key === key) {
                    found = j
                    break
                }
            }
            if (found < 0)
                tabKeys.insert(i, { key: key })
            else if (found !== i)
                tabKeys.move(found, i, 1)
        }
        if (tabKeys.count > options.length)
            tabKeys.remove(options.length, tabKeys.count - options.length)
    }
    onOptionsChanged: syncTabKeys()
    Component.onCompleted: syncTabKeys()

    function tabAt(index) { return repeater.itemAt(index) }
    function dropText(drop) {
        if (drop.hasText && drop.text.length > 0)
            return drop.text
        const viaMime = drop.getDataAsString("text/plain")
        if (viaMime && viaMime.length > 0)
            return viaMime
        // Drags inside the window carry their text on the source's Drag.
        const source = drop.source
        if (source && source.Drag && source.Drag.mimeData && source.Drag.mimeData["text/plain"])
            return String(source.Drag.mimeData["text/plain"])
        return ""
    }

    Rectangle {
        anchors.fill: parent
        radius: MirelTokens.Radius.icon
        color: MirelTokens.Colors.bgSurface
    }

    Item {
        id: row
        x: 2
        y: 2
        width: root.width - 4
        height: childrenRect.height
        readonly property real spacing: 2
        readonly property real tabWidth: (width - spacing * (root.options.length - 1)) / Math.max(root.options.length, 1)
        Repeater {
            id: repeater
            model: tabKeys
            delegate: Item {
                id: tab
                required property string key
                required property int index
                readonly property var modelData: root.optionByKey[key] || ({ value: undefined, title: "" })
                readonly property var value: modelData.value
                readonly property bool isSelected: value === root.selection
                readonly property bool isDropTarget: root.dropTarget !== undefined && value === root.dropTarget
                readonly property real accentBorderWidth: isDropTarget ? 1.5 : 0
                readonly property color fillColor: isSelected ? MirelTokens.Colors.bgWindow : "transparent"
                readonly property color shadowColor: isSelected ? Qt.rgba(0, 0, 0, 0.08) : "transparent"
                readonly property bool moveLeftEnabled: index > 0
                readonly property bool moveRightEnabled: index < root.options.length - 1
                readonly property alias contextMenu: menu
                readonly property bool dragging: mouse.drag.active

                objectName: root.a11yId + "." + String(value)
                Accessible.role: Accessible.PageTab
                Accessible.name: String(modelData.title)
                Accessible.selected: isSelected
                Accessible.onPressAction: tab.click()
                width: row.tabWidth
                height: label.implicitHeight + 8
                // The tab's place is its position in the options; when that
                // changes the tab starts from where it was drawn and slides.
                x: index * (row.tabWidth + row.spacing) + slideOffset
                property real slideOffset: 0
                property int placedIndex: -1
                readonly property alias slide: slide
                Component.onCompleted: placedIndex = index
                onIndexChanged: {
                    if (placedIndex >= 0 && placedIndex !== index) {
                        slideOffset += (placedIndex - index) * (row.tabWidth + row.spacing)
                        slide.restart()
                    }
                    placedIndex = index
                }
                NumberAnimation {
                    id: slide
                    target: tab
                    property: "slideOffset"
                    to: 0
                    duration: root.slideDuration
                    easing.type: Easing.InOutQuad
                }

                function click() { root.activated(value) }
                function openMenu(x, y) {
                    if (!root.moveEnabled && !root.resetEnabled)
                        return
                    menu.popup(tab, x, y)
                }

                // A tab takes the keyboard in the row's order: Return or
                // Space chooses it, the Menu key (or Shift+F10) opens its
                // menu with the first item current.
                activeFocusOnTab: true
                Keys.onReturnPressed: click()
                Keys.onEnterPressed: click()
                Keys.onSpacePressed: click()
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                        event.accepted = true
                        openMenu(0, tab.height)
                        menu.currentIndex = root.moveEnabled ? 0 : 3
                    }
                }

                Rectangle {
                    anchors.fill: parent
                    anchors.topMargin: 1
                    anchors.bottomMargin: -1
                    radius: 5
                    color: tab.shadowColor
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 5
                    color: tab.fillColor
                }
                Text {
                    textFormat: Text.PlainText
                    id: label
                    anchors.centerIn: parent
                    width: parent.width
                    text: String(tab.modelData.title)
                    font: MirelTokens.Typography.groupTab
                    color: tab.isSelected ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 5
                    color: "transparent"
                    border.width: tab.activeFocus ? 2 : tab.accentBorderWidth
                    border.color: MirelTokens.Colors.accentPrimary
                }

                MouseArea {
                    id: mouse
                    anchors.fill: parent
                    acceptedButtons: root.reorderEnabled ? (Qt.LeftButton | Qt.RightButton) : Qt.LeftButton
                    drag.target: root.reorderEnabled ? dragProxy : null
                    drag.threshold: 4
                    onPressed: mouse => {
                        if (mouse.button === Qt.LeftButton && root.reorderEnabled) {
                            const p = tab.mapToItem(root, 0, 0)
                            dragProxy.x = p.x
                            dragProxy.y = p.y
                            dragProxy.mirelDragText = String(root.dragKey(tab.value))
                            dragProxy.sourceTab = tab
                        }
                    }
                    onClicked: mouse => {
                        if (mouse.button === Qt.RightButton) {
                            tab.openMenu(mouse.x, mouse.y)
                        } else {
                            tab.click()
                        }
                    }
                    onReleased: {
                        if (dragProxy.Drag.active)
                            dragProxy.Drag.drop()
                        dragProxy.sourceTab = null
                    }
                }
                DropArea {
                    anchors.fill: parent
                    enabled: root.reorderEnabled
                    keys: ["text/plain"]
                    onEntered: root.dropTarget = tab.value
                    onExited: if (root.dropTarget === tab.value) root.dropTarget = undefined
                    onDropped: drop => {
                        const text = root.dropText(drop)
                        if (root.dropTarget === tab.value)
                            root.dropTarget = undefined
                        if (text.length === 0) {
                            drop.accepted = false
                            return
                        }
                        root.reorder(text, tab.value)
                        drop.acceptProposedAction()
                    }
                }
                Menu {
                    id: menu
                    MirelMenuItem {
                        text: root.moveLeftText
                        visible: root.moveEnabled
                        height: visible ? implicitHeight : 0
                        enabled: tab.moveLeftEnabled
                        onTriggered: root.move(tab.value, -1)
                    }
                    MirelMenuItem {
                        text: root.moveRightText
                        visible: root.moveEnabled
                        height: visible ? implicitHeight : 0
                        enabled: tab.moveRightEnabled
                        onTriggered: root.move(tab.value, 1)
                    }
                    MenuSeparator {
                        visible: root.resetEnabled
                        height: visible ? implicitHeight : 0
                    }
                    MirelMenuItem {
                        text: root.resetOrderText
                        visible: root.resetEnabled
                        height: visible ? implicitHeight : 0
                        onTriggered: root.resetOrder()
                    }
                }
            }
        }
    }

    // What moves under the pointer while a tab is dragged: a live image of
    // the tab itself, carrying the tab's key as plain text.
    Item {
        id: dragProxy
        property string mirelDragText
        property Item sourceTab: null
        width: sourceTab ? sourceTab.width : 0
        height: sourceTab ? sourceTab.height : 0
        visible: Drag.active
        z: 10
        Drag.active: sourceTab !== null && sourceTab.dragging // qmllint disable type
        Drag.dragType: Drag.Internal
        Drag.keys: ["text/plain"]
        Drag.mimeData: ({ "text/plain": mirelDragText })
        Drag.hotSpot.x: width / 2
        Drag.hotSpot.y: height / 2
        ShaderEffectSource {
            anchors.fill: parent
            sourceItem: dragProxy.sourceTab
            live: true
            opacity: 0.9
        }
    }
}
