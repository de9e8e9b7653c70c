import QtQuick
import QtQuick.Controls
import QtTest
import Mirel.DesignSystem

Item {
    id: page
    width: 800
    height: 700

    Component {
        id: iconButtonComponent
        MirelIconButton { x: 20; y: 20; systemName: "sidebar.leading"; helpText: "折叠/展开左侧边栏 (Ctrl+\\)"; a11yId: "chrome.toggleLeft" }
    }
    Component {
        id: searchComponent
        MirelSearchField {
            id: field
            x: 20; y: 80; width: 240
            placeholder: "搜索 Bot 或标签..."
            property var edits: []
            // The caller's side of the two-way binding.
            property string model: ""
            text: model
            onTextEdited: text => { edits.push(text); model = text }
        }
    }
    Component {
        id: modalComponent
        MirelModalFrame { title: "设置" }
    }
    Component {
        id: metricComponent
        MirelMonospacedMetricText { text: "123%" }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }
    // The window's tooltip dressing, as the main window has it.
    MirelToolTipTheme {}
    Rectangle { id: elsewhere; x: 400; y: 600; width: 50; height: 50; focus: false; activeFocusOnTab: true }

    TestCase {
        name: "Controls"
        when: windowShown

        function spyOn(target, signalName) {
            return createTemporaryObject(spyComponent, page, { target: target, signalName: signalName })
        }
        function moveAway() { mouseMove(page, page.width - 2, page.height - 2) }

        function test_iconButtonLooks_data() {
            return [
                { tag: "plain", active: false, filled: false, hover: false,
                  symbol: "textSecondary", fill: null, border: null, weight: Font.Medium },
                { tag: "plain hovered", active: false, filled: false, hover: true,
                  symbol: "textPrimary", fill: "bgSurfaceHover", border: null, weight: Font.Medium },
                { tag: "active", active: true, filled: false, hover: false,
                  symbol: "textPrimary", fill: null, border: "borderHairline", weight: Font.Medium },
                { tag: "active hovered", active: true, filled: false, hover: true,
                  symbol: "textPrimary", fill: "bgSurfaceHover", border: "borderHairline", weight: Font.Medium },
                { tag: "filled", active: false, filled: true, hover: false,
                  symbol: "textSecondary", fill: "bgSurface", border: "borderHairline", weight: Font.DemiBold },
                { tag: "filled hovered", active: false, filled: true, hover: true,
                  symbol: "textPrimary", fill: "bgSurface", border: "borderHairline", weight: Font.DemiBold },
            ]
        }
        function test_iconButtonLooks(data) {
            moveAway()
            const b = createTemporaryObject(iconButtonComponent, page, { isActive: data.active, filled: data.filled })
            if (data.hover) {
                mouseMove(b, b.width / 2, b.height / 2)
                tryVerify(() => b.hovering)
            }
            compare(b.width, 28)
            compare(b.height, 28)
            verify(Qt.colorEqual(b.symbolColor, MirelTokens.Colors[data.symbol]))
            verify(Qt.colorEqual(b.fillColor, data.fill ? MirelTokens.Colors[data.fill] : "transparent"))
            verify(Qt.colorEqual(b.borderColor, data.border ? MirelTokens.Colors[data.border] : "transparent"))
            compare(b.contentItem.font.weight, data.weight)
            compare(b.background.radius, MirelTokens.Radius.icon)
            compare(b.background.border.width, MirelTokens.hairlineWidth)
        }

        // The one tooltip of every `ToolTip.text` shows a name as written,
        // never as markup, in the tokens' colours, and goes with its
        // control when that is disabled or hidden under it.
        function test_sharedToolTipIsPlainTextInTokensAndLeavesWithItsControl_data() {
            return [ { tag: "disabled", change: "enabled" }, { tag: "hidden", change: "visible" } ]
        }
        function test_sharedToolTipIsPlainTextInTokensAndLeavesWithItsControl(data) {
            moveAway()
            const b = createTemporaryObject(iconButtonComponent, page, { helpText: "<b>BOLD<i>name.png" })
            mouseMove(b, b.width / 2, b.height / 2)
            const tip = b.ToolTip.toolTip
            tryVerify(() => tip.opened, 5000)
            verify(tip.contentItem.visible && tip.background.visible)
            compare(tip.contentItem.textFormat, Text.PlainText)
            compare(tip.contentItem.text, "<b>BOLD<i>name.png")
            verify(Qt.colorEqual(tip.contentItem.color, MirelTokens.Colors.textPrimary))
            verify(Qt.colorEqual(tip.background.color, MirelTokens.Colors.bgSurfaceElevated))
            verify(Qt.colorEqual(tip.background.border.color, MirelTokens.Colors.borderHairline))
            b[data.change] = false
            tryVerify(() => !tip.visible)
        }

        function test_iconButtonHelpTextClicksAndDisabled() {
            const b = createTemporaryObject(iconButtonComponent, page)
            const clicked = spyOn(b, "clicked")
            compare(b.objectName, "chrome.toggleLeft")
            compare(b.ToolTip.text, "折叠/展开左侧边栏 (Ctrl+\\)")
            compare(b.Accessible.name, "折叠/展开左侧边栏 (Ctrl+\\)")
            compare(b.contentItem.text, MirelSymbols.glyph("sidebar.leading"))
            mouseClick(b)
            compare(clicked.count, 1)
            b.enabled = false
            mouseClick(b)
            compare(clicked.count, 1)
            verify(b.opacity < 1)
        }

        function test_searchFieldEditsGoToTheCaller() {
            const f = createTemporaryObject(searchComponent, page)
            compare(f.objectName, "searchField")
            compare(f.height, 30)
            verify(!f.focused) // does not take focus when shown
            const placeholder = f.input.children[0]
            verify(placeholder.visible)
            compare(placeholder.text, "搜索 Bot 或标签...")
            mouseClick(f)
            tryVerify(() => f.focused)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            compare(f.edits, ["a", "ab"])
            compare(f.model, "ab")
            verify(!placeholder.visible)
            // The caller clears its value: the field follows and shows the placeholder.
            f.model = ""
            compare(f.input.text, "")
            verify(placeholder.visible)
            compare(f.edits, ["a", "ab"]) // not an edit of the user
        }

        function test_searchFieldBorderFollowsFocus() {
            const f = createTemporaryObject(searchComponent, page)
            const unfocused = MirelTokens.withOpacity(MirelTokens.Colors.borderHairline, 0.65)
            const focused = MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.65)
            verify(Qt.colorEqual(f.borderColor, unfocused))
            mouseClick(f)
            tryVerify(() => f.focused)
            verify(Qt.colorEqual(f.borderColor, focused))
            elsewhere.forceActiveFocus()
            tryVerify(() => !f.focused)
            verify(Qt.colorEqual(f.borderColor, unfocused))
        }

        function test_modalFrameDefaultsAndClose() {
            const m = createTemporaryObject(modalComponent, page)
            compare(m.width, 720)
            compare(m.height, 540)
            const close = findChild(m, "modal.close")
            verify(close)
            compare(close.helpText, "设置")
            compare(close.systemName, "xmark")
            verify(!close.isActive && !close.filled)
            const spy = spyOn(m, "close")
            mouseClick(close)
            compare(spy.count, 1)
            const sized = createTemporaryObject(modalComponent, page, { width: 400, height: 300 })
            compare(sized.width, 400)
            compare(sized.height, 300)
        }

        function test_metricTextUsesFixedDigitCells() {
            const t = createTemporaryObject(metricComponent, page)
            const cellsOf = row => Array.prototype.filter.call(row.children, c => c.modelData !== undefined)
            const cells = cellsOf(t)
            compare(cells.length, 4)
            const zeroWidth = cells[0].width
            verify(zeroWidth > 0)
            compare(cells[1].width, zeroWidth)
            compare(cells[2].width, zeroWidth)
            const wide = t.width
            // The row lays out on the next polish; wait for it.
            t.text = "11%"
            tryCompare(t, "width", wide - zeroWidth)
            t.text = "987%"
            tryCompare(t, "width", wide)
            t.text = ""
            tryCompare(t, "width", 0)
            compare(cellsOf(t).length, 0)
            compare(MirelTokens.monoFont("vevedoza", 11.5, Font.Medium).family, t.cellFont.family)
        }
    }
}
