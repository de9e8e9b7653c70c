import QtQuick
import QtTest
import Mirel.DesignSystem

Item {
    id: page
    width: 600
    height: 400

    property var calls: []

    Component {
        id: tabsComponent
        MirelGroupTabs {
            width: 300
            options: [{ value: "tag", title: "标签" }, { value: "time", title: "时间" },
                      { value: "workspace", title: "工作区" }]
            selection: "tag"
        }
    }
    Component {
        id: reorderingComponent
        MirelGroupTabs {
            width: 300
            options: [{ value: "tag", title: "标签" }, { value: "time", title: "时间" },
                      { value: "workspace", title: "工作区" }]
            selection: "tag"
            dragKey: value => "key-" + value
            reorder: (key, target) => page.calls.push(["reorder", key, target])
            move: (value, step) => page.calls.push(["move", value, step])
            resetOrder: () => page.calls.push(["reset"])
        }
    }
    // Text dragged in from elsewhere.
    Component {
        id: strangerComponent
        Rectangle {
            width: 20
            height: 20
            color: "red"
            property string payload: "stranger"
            Drag.dragType: Drag.Internal
            Drag.keys: ["text/plain"]
            Drag.mimeData: payload.length > 0 ? { "text/plain": payload } : {}
        }
    }
    // Keeps every x its target takes.
    Component {
        id: recorderComponent
        Connections {
            property var seen: []
            function onXChanged() { seen.push(target.x) }
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        id: testCase
        name: "GroupTabs"
        when: windowShown

        function init() { page.calls = [] }

        function tab(tabs, value) { return findChild(tabs, tabs.a11yId + "." + value) }
        function centre(item) { return item.mapToItem(page, item.width / 2, item.height / 2) }
        function dragBetween(from, to) {
            const a = centre(from)
            const b = centre(to)
            mousePress(page, a.x, a.y)
            for (let i = 1; i <= 10; ++i)
                mouseMove(page, a.x + (b.x - a.x) * i / 10, a.y + (b.y - a.y) * i / 10)
        }

        function test_selectionIdentifiersAndEqualWidths() {
            const tabs = createTemporaryObject(tabsComponent, page, { a11yId: "sidebar.groupSwitcher" })
            const spy = createTemporaryObject(spyComponent, page, { target: tabs, signalName: "activated" })
            const time = tab(tabs, "time")
            verify(time)
            compare(tabs.objectName, "sidebar.groupSwitcher")
            mouseClick(time)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "time")
            mouseClick(tab(tabs, "tag")) // already selected: reported again
            compare(spy.count, 2)
            compare(tabs.selection, "tag")
            const w = [tab(tabs, "tag").width, time.width, tab(tabs, "workspace").width]
            compare(w[0], w[1])
            compare(w[1], w[2])
            compare(w[0] * 3 + 2 * 2, 300 - 4)
            verify(tab(tabs, "tag").isSelected)
            verify(Qt.colorEqual(tab(tabs, "tag").fillColor, MirelTokens.Colors.bgWindow))
            compare(tab(tabs, "tag").shadowColor.a.toFixed(2), "0.08")
            verify(Qt.colorEqual(time.fillColor, "transparent"))
        }

        function test_defaultIdentifier() {
            const tabs = createTemporaryObject(tabsComponent, page)
            verify(tab(tabs, "time"))
            compare(tab(tabs, "time").objectName, "groupTabs.time")
        }

        // A new order from the caller moves the same tab items: each starts
        // where it was drawn and slides, eased in and out over 0.16 s, to
        // its new place; the keyboard follows the new order. A change of
        // width places the tabs at once.
        function test_reorderedTabsSlideToTheirNewPlaces() {
            const tabs = createTemporaryObject(reorderingComponent, page)
            const tag = tab(tabs, "tag")
            const time = tab(tabs, "time")
            const step = tag.width + 2
            compare(tag.x, 0)
            compare(time.x, step)
            tabs.options = [{ value: "time", title: "时间" }, { value: "tag", title: "标签" },
                            { value: "workspace", title: "工作区" }]
            verify(tab(tabs, "tag") === tag)
            verify(tab(tabs, "time") === time)
            compare(tag.slide.duration, 160)
            compare(tag.slide.easing.type, Easing.InOutQuad)
            verify(tag.slide.running)
            // Drawn where it was until the slide moves it.
            compare(tag.x, 0)
            compare(time.x, step)
            // Paused, it stays where it was; let go, it passes through the
            // places between on its way.
            tag.slide.pause()
            compare(tag.x, 0)
            const recorder = createTemporaryObject(recorderComponent, page, { target: tag })
            tag.slide.resume()
            tryCompare(tag, "x", step)
            tryCompare(time, "x", 0)
            verify(recorder.seen.some(x => x > 1 && x < step - 1), JSON.stringify(recorder.seen))
            compare(tab(tabs, "workspace").x, 2 * step)
            verify(!tab(tabs, "workspace").slide.running)

            time.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(tag.activeFocus)
            keyClick(Qt.Key_Tab)
            verify(tab(tabs, "workspace").activeFocus)

            tabs.width = 360
            verify(!tag.slide.running)
            compare(tag.x, tag.width + 2)
        }

        // Tabs come and go with the options; the ones that stay are kept.
        function test_addedAndRemovedOptions() {
            const tabs = createTemporaryObject(reorderingComponent, page)
            const workspace = tab(tabs, "workspace")
            tabs.options = [{ value: "workspace", title: "工作区" }, { value: "new", title: "新" }]
            verify(tab(tabs, "workspace") === workspace)
            tryVerify(() => !tab(tabs, "tag") && !tab(tabs, "time"))
            compare(tab(tabs, "new").modelData.title, "新")
            tryCompare(workspace, "x", 0)
            compare(tab(tabs, "new").x, workspace.width + 2)
            compare(workspace.width, (300 - 4 - 2) / 2)
        }

        function test_reorderingNeedsBothDragKeyAndReorder_data() {
            return [
                { tag: "drag key only", props: { dragKey: v => "key-" + v } },
                { tag: "reorder only", props: { reorder: (k, t) => page.calls.push(["reorder", k, t]) } },
            ]
        }
        function test_reorderingNeedsBothDragKeyAndReorder(data) {
            const props = Object.assign({ move: (v, s) => page.calls.push(["move", v, s]),
                                          resetOrder: () => page.calls.push(["reset"]) }, data.props)
            const tabs = createTemporaryObject(tabsComponent, page, props)
            verify(!tabs.reorderEnabled)
            const first = tab(tabs, "tag")
            mouseClick(first, first.width / 2, first.height / 2, Qt.RightButton)
            wait(0)
            verify(!first.contextMenu.visible)
            dragBetween(first, tab(tabs, "workspace"))
            compare(tabs.dropTarget, undefined)
            const b = centre(tab(tabs, "workspace"))
            mouseRelease(page, b.x, b.y)
            compare(page.calls.length, 0)
        }

        function test_menuItemsFollowThePosition_data() {
            return [
                { tag: "first", value: "tag", left: false, right: true },
                { tag: "middle", value: "time", left: true, right: true },
                { tag: "last", value: "workspace", left: true, right: false },
            ]
        }
        function test_menuItemsFollowThePosition(data) {
            const tabs = createTemporaryObject(reorderingComponent, page)
            const t = tab(tabs, data.value)
            const menu = t.contextMenu
            compare(menu.itemAt(0).text, "左移")
            compare(menu.itemAt(1).text, "右移")
            compare(menu.itemAt(3).text, "恢复默认顺序")
            compare(menu.itemAt(0).enabled, data.left)
            compare(menu.itemAt(1).enabled, data.right)
            verify(menu.itemAt(3).enabled)
        }

        function openMenu(t) {
            mouseClick(t, t.width / 2, t.height / 2, Qt.RightButton)
            const menu = t.contextMenu
            tryVerify(() => menu.opened)
            // Wait for the menu's list to be laid out before clicking into it.
            tryVerify(() => menu.itemAt(3).y > menu.itemAt(0).y || !menu.itemAt(3).visible)
            return menu
        }

        function test_menuCallsMoveAndReset() {
            const tabs = createTemporaryObject(reorderingComponent, page)
            const t = tab(tabs, "time")
            mouseClick(openMenu(t).itemAt(0))
            compare(page.calls, [["move", "time", -1]])
            mouseClick(openMenu(t).itemAt(1))
            mouseClick(openMenu(t).itemAt(3))
            compare(page.calls, [["move", "time", -1], ["move", "time", 1], ["reset"]])
        }

        // From the keyboard: a focused tab chooses itself on Return or
        // Space, and the Menu key and Shift+F10 open its menu, whose first
        // item Return takes.
        function test_keyboardChoosesAndOpensTheMenu_data() {
            return [
                { tag: "Menu", key: Qt.Key_Menu, modifiers: Qt.NoModifier },
                { tag: "Shift+F10", key: Qt.Key_F10, modifiers: Qt.ShiftModifier },
            ]
        }
        function test_keyboardChoosesAndOpensTheMenu(data) {
            const tabs = createTemporaryObject(reorderingComponent, page)
            const spy = createTemporaryObject(spyComponent, page, { target: tabs, signalName: "activated" })
            const t = tab(tabs, "time")
            t.forceActiveFocus()
            verify(t.activeFocus)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Space)
            compare(spy.count, 2)
            compare(spy.signalArguments[0][0], "time")
            keyClick(data.key, data.modifiers)
            tryVerify(() => t.contextMenu.opened)
            compare(t.contextMenu.currentIndex, 0)
            keyClick(Qt.Key_Return)
            compare(page.calls, [["move", "time", -1]])
        }

        function test_singleOptionDisablesBothMoves() {
            const tabs = createTemporaryObject(reorderingComponent, page, { options: [{ value: "tag", title: "标签" }] })
            const menu = tab(tabs, "tag").contextMenu
            verify(!menu.itemAt(0).enabled)
            verify(!menu.itemAt(1).enabled)
        }

        function test_menuShowsOnlyWhatIsGiven() {
            const noMove = createTemporaryObject(reorderingComponent, page, { move: null })
            const m1 = openMenu(tab(noMove, "tag"))
            verify(!m1.itemAt(0).visible && !m1.itemAt(1).visible)
            verify(m1.itemAt(2).visible && m1.itemAt(3).visible)
            m1.close()
            const noReset = createTemporaryObject(reorderingComponent, page, { resetOrder: null })
            const m2 = openMenu(tab(noReset, "tag"))
            verify(m2.itemAt(0).visible && m2.itemAt(1).visible)
            verify(!m2.itemAt(2).visible && !m2.itemAt(3).visible)
            m2.close()
            // Neither: right click opens nothing.
            const neither = createTemporaryObject(reorderingComponent, page, { move: null, resetOrder: null })
            const t = tab(neither, "tag")
            mouseClick(t, t.width / 2, t.height / 2, Qt.RightButton)
            wait(0)
            verify(!t.contextMenu.visible)
        }

        function test_dropOnAnotherTabReordersOnceAndClearsTheMark() {
            const tabs = createTemporaryObject(reorderingComponent, page, { y: 100 })
            const first = tab(tabs, "tag")
            const middle = tab(tabs, "time")
            const last = tab(tabs, "workspace")
            const a = centre(first)
            mousePress(page, a.x, a.y)
            const m = centre(middle)
            for (let i = 1; i <= 10; ++i)
                mouseMove(page, a.x + (m.x - a.x) * i / 10, a.y)
            tryCompare(tabs, "dropTarget", "time")
            compare(middle.accentBorderWidth, 1.5)
            compare(last.accentBorderWidth, 0)
            const b = centre(last)
            for (let j = 1; j <= 10; ++j)
                mouseMove(page, m.x + (b.x - m.x) * j / 10, a.y)
            tryCompare(tabs, "dropTarget", "workspace")
            compare(middle.accentBorderWidth, 0)
            mouseRelease(page, b.x, b.y)
            compare(page.calls, [["reorder", "key-tag", "workspace"]])
            compare(tabs.dropTarget, undefined)
            compare(last.accentBorderWidth, 0)
        }

        function test_leavingTheRowClearsTheMark() {
            const tabs = createTemporaryObject(reorderingComponent, page, { y: 100 })
            const first = tab(tabs, "tag")
            dragBetween(first, tab(tabs, "time"))
            tryCompare(tabs, "dropTarget", "time")
            const a = centre(tab(tabs, "time"))
            for (let i = 1; i <= 10; ++i)
                mouseMove(page, a.x, a.y + i * 15)
            tryCompare(tabs, "dropTarget", undefined)
            mouseRelease(page, a.x, a.y + 150)
            compare(page.calls.length, 0)
        }

        function test_foreignTextIsPassedOnUnchecked_data() {
            return [
                { tag: "foreign text", payload: "stranger", calls: [["reorder", "stranger", "time"]] },
                { tag: "no text", payload: "", calls: [] },
            ]
        }
        function test_foreignTextIsPassedOnUnchecked(data) {
            const tabs = createTemporaryObject(reorderingComponent, page, { y: 100 })
            const target = tab(tabs, "time")
            const p = centre(target)
            const stranger = createTemporaryObject(strangerComponent, page, { x: p.x - 10, y: p.y - 10,
                                                                                payload: data.payload })
            stranger.Drag.active = true
            tryCompare(tabs, "dropTarget", "time")
            stranger.Drag.drop()
            compare(page.calls, data.calls)
            compare(tabs.dropTarget, undefined)
        }
    }
}
