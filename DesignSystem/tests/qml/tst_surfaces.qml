import QtQuick
import QtTest
import Mirel.DesignSystem

Item {
    id: page
    width: 800
    height: 700

    property var picked: []
    property var ran: []

    Component {
        id: glassComponent
        MirelGlassSurface {
            width: 200
            height: 100
            Rectangle { objectName: "glass.content"; width: 20; height: 10; color: "red" }
        }
    }
    // A surface over a backdrop whose colour the test changes.
    Component {
        id: backdropComponent
        Rectangle {
            property alias glass: glass
            width: 120
            height: 60
            MirelGlassSurface {
                id: glass
                anchors.fill: parent
                radius: 10
            }
        }
    }
    // A banded translucent fill beside the plain rectangle it stands for,
    // over a patterned backdrop; 203 rows end on a short band.
    Component {
        id: bandedComponent
        Item {
            width: 60
            height: 203
            property alias banded: banded
            Row {
                Repeater {
                    model: 2
                    Item {
                        width: 30
                        height: 203
                        Rectangle { width: 30; height: 100; color: "#3070C0" }
                        Rectangle { y: 100; width: 30; height: 103; color: "#F0E0D0" }
                    }
                }
            }
            MirelBandedFill { id: banded; width: 30; height: 203; color: Qt.rgba(0, 0, 0, 0.045) }
            Rectangle { x: 30; width: 30; height: 203; color: Qt.rgba(0, 0, 0, 0.045) }
        }
    }
    Component {
        id: emptyComponent
        MirelEmptyStateView {
            width: 600
            height: 500
            title: "还没有 Bot"
            subtitle: "新建一个 Bot 开始对话。"
            header: Component { MirelEmptyIconTile { systemName: "sparkles"; accent: true } }
        }
    }
    Component {
        id: tileComponent
        MirelEmptyIconTile { systemName: "doc" }
    }

    TestCase {
        name: "Surfaces"
        when: windowShown

        function cleanup() { MirelTokens.reduceTransparency = false }

        function test_glassLayers_data() {
            return [
                { tag: "sidebar", material: "sidebar", blending: "behindWindow", tint: true, fallback: "bgSidebarOpaque" },
                { tag: "hudWindow", material: "hudWindow", blending: "behindWindow", tint: false, fallback: "bgGlassFallback" },
                { tag: "popover", material: "popover", blending: "withinWindow", tint: false, fallback: "bgGlassFallback" },
            ]
        }
        function test_glassLayers(data) {
            const g = createTemporaryObject(glassComponent, page, { material: data.material })
            verify(g.effectView)
            compare(g.effectView.material, data.material)
            compare(g.effectView.blending, data.blending)
            verify(g.effectView.active)
            compare(g.fallbackLayer, null)
            compare(g.tintLayer !== null, data.tint)
            if (data.tint)
                verify(Qt.colorEqual(g.tintLayer.color, MirelTokens.Colors.bgSidebarTint))

            // Reduced transparency: one solid fill, no material, no tint.
            MirelTokens.reduceTransparency = true
            compare(g.effectView, null)
            compare(g.tintLayer, null)
            verify(g.fallbackLayer)
            verify(Qt.colorEqual(g.fallbackLayer.color, MirelTokens.Colors[data.fallback]))
            MirelTokens.reduceTransparency = false
            verify(g.effectView)
            compare(g.fallbackLayer, null)
        }

        // Nothing behind the window can be blurred, so every material is
        // an opaque fill in its token colour: what lies behind a surface
        // never shows through it, in either appearance and either branch.
        function test_glassHidesWhatIsBehind_data() {
            const rows = []
            for (const material of ["sidebar", "hudWindow", "popover"])
                for (const dark of [false, true])
                    for (const reduced of [false, true])
                        rows.push({ tag: material + (dark ? " dark" : " light") + (reduced ? " reduced" : ""),
                                    material: material, dark: dark, reduced: reduced })
            return rows
        }
        function test_glassHidesWhatIsBehind(data) {
            MirelTokens.appearanceOverride = data.dark ? MirelTokens.ForceDark : MirelTokens.ForceLight
            MirelTokens.reduceTransparency = data.reduced
            const b = createTemporaryObject(backdropComponent, page, { color: "#FF0000" })
            b.glass.material = data.material
            if (!data.reduced)
                compare(b.glass.effectView.fillColor.a, 1)
            waitForRendering(b)
            const onRed = grabImage(b)
            b.color = "#0000FF"
            waitForRendering(b)
            const onBlue = grabImage(b)
            // The middle and a point just inside the rounded corner's edge.
            for (const p of [[60, 30], [12, 30], [60, 2]])
                verify(Qt.colorEqual(onRed.pixel(p[0], p[1]), onBlue.pixel(p[0], p[1])),
                       "pixel " + p + ": " + onRed.pixel(p[0], p[1]) + " against " + onBlue.pixel(p[0], p[1]))
            MirelTokens.appearanceOverride = MirelTokens.FollowSystem
        }

        // The square tinted surface draws its tint as opaque stand-ins: the
        // very pixels the translucent tint leaves over the material and its
        // lit top edge, which show again once the stand-ins are hidden.
        function test_squareTintStandInsDrawTheBlendedPixels_data() {
            return [ { tag: "light", dark: false }, { tag: "dark", dark: true } ]
        }
        function test_squareTintStandInsDrawTheBlendedPixels(data) {
            MirelTokens.appearanceOverride = data.dark ? MirelTokens.ForceDark : MirelTokens.ForceLight
            const g = createTemporaryObject(glassComponent, page, { material: "sidebar" })
            const standIns = []
            const children = g.tintLayer.children
            for (let i = 0; i < children.length; ++i) {
                if (children[i].objectName === "mirel.blendedFill")
                    standIns.push(children[i])
            }
            compare(standIns.length, 2)
            waitForRendering(g)
            const opaque = grabImage(g)
            for (const s of standIns)
                s.visible = false
            waitForRendering(g)
            const blended = grabImage(g)
            for (const p of [[0, 0], [100, 0], [199, 0], [0, 1], [30, 70], [199, 99]])
                verify(Qt.colorEqual(opaque.pixel(p[0], p[1]), blended.pixel(p[0], p[1])),
                       "pixel " + p + ": " + opaque.pixel(p[0], p[1]) + " against " + blended.pixel(p[0], p[1]))
            verify(Qt.colorEqual(g.shownColor, opaque.pixel(30, 70)))
            MirelTokens.appearanceOverride = MirelTokens.FollowSystem
        }

        function test_bandedFillBlendsAsOneRectangle() {
            const b = createTemporaryObject(bandedComponent, page)
            waitForRendering(b)
            const shot = grabImage(b)
            for (const y of [0, 31, 32, 99, 100, 191, 192, 202])
                for (const x of [0, 29])
                    verify(Qt.colorEqual(shot.pixel(x, y), shot.pixel(x + 30, y)),
                           "row " + y + ": " + shot.pixel(x, y) + " against " + shot.pixel(x + 30, y))
            // The wash's colour, blended once: darker than the backdrop.
            verify(!Qt.colorEqual(shot.pixel(10, 10), "#3070C0"))
            compare(b.banded.children.length, Math.ceil(203 / b.banded.bandRows) + 1)
        }

        function test_glassContentIsCentredAboveTheBackground() {
            const g = createTemporaryObject(glassComponent, page)
            const content = findChild(g, "glass.content")
            verify(content)
            compare(content.x, 90)
            compare(content.y, 45)
            const p = content.mapToItem(g, 0, 0)
            compare(g.childAt(p.x + 1, p.y + 1).objectName, "")  // the content layer, topmost
            verify(g.effectView.z <= content.parent.z)
            g.material = "popover"
            compare(g.effectView.material, "popover")
            compare(g.effectView.blending, "withinWindow")
            compare(g.tintLayer, null)
        }

        function test_badge_data() {
            return [
                { tag: "absent", badge: undefined, shown: false },
                { tag: "empty", badge: "", shown: false },
                { tag: "text", badge: "离线", shown: true },
            ]
        }
        function test_badge(data) {
            const v = createTemporaryObject(emptyComponent, page, { badgeText: data.badge })
            compare(findChild(v, "emptyState.badge").visible, data.shown)
            compare(findChild(v, "emptyState.title").text, "还没有 Bot")
            compare(findChild(v, "emptyState.subtitle").text, "新建一个 Bot 开始对话。")
        }

        function test_promptChips_data() {
            return [
                { tag: "prompts without handler", prompts: ["a", "b"], handler: false, chips: 0 },
                { tag: "handler without prompts", prompts: [], handler: true, chips: 0 },
                { tag: "both", prompts: ["总结今天的进展", "写一份周报", "列出待办"], handler: true, chips: 3 },
            ]
        }
        function test_promptChips(data) {
            page.picked = []
            const props = { prompts: data.prompts }
            if (data.handler)
                props.selectPrompt = text => page.picked.push(text)
            const v = createTemporaryObject(emptyComponent, page, props)
            compare(findChild(v, "emptyState.prompts").visible, data.chips > 0)
            for (let i = 0; i < 3; ++i)
                compare(findChild(v, "emptyState.prompt." + i) !== null, i < data.chips)
            if (data.chips === 3) {
                mouseClick(findChild(v, "emptyState.prompt.1"))
                compare(page.picked, ["写一份周报"])
            }
        }

        // Short and long prompts alike: each chip is as wide as the prompt
        // column, with the mark at its right edge.
        function test_chipsFillTheColumnWithTheMarkAtTheRightEdge() {
            const v = createTemporaryObject(emptyComponent, page, { prompts: ["周报", "列出待办事项"], selectPrompt: t => {} })
            const column = findChild(v, "emptyState.prompts")
            for (let i = 0; i < 2; ++i) {
                const chip = findChild(v, "emptyState.prompt." + i)
                compare(chip.width, column.width)
                compare(chip.mapToItem(column, 0, 0).x, 0)
                const mark = chip.contentItem.children[1]
                compare(mark.mapToItem(chip, mark.width, 0).x, chip.width - chip.rightPadding)
            }
        }

        function test_longPromptStaysOnOneLineWithTheMarkAtTheRight() {
            const longPrompt = "请把这个工作区里所有 Markdown 文件的标题整理成一份目录，并按修改时间排序后再给出摘要"
            const v = createTemporaryObject(emptyComponent, page, { prompts: [longPrompt], selectPrompt: t => {} })
            const chip = findChild(v, "emptyState.prompt.0")
            verify(chip.width <= v.contentMaxWidth)
            const text = chip.contentItem.children[0]
            const mark = chip.contentItem.children[1]
            compare(mark.text, "↵")
            compare(text.lineCount, 1)
            verify(text.truncated)
            compare(mark.x + mark.width, chip.contentItem.width)
        }

        function test_actions_data() {
            return [
                { tag: "secondary only", primary: false, secondary: true },
                { tag: "primary only", primary: true, secondary: false },
                { tag: "both", primary: true, secondary: true },
                { tag: "none", primary: false, secondary: false },
            ]
        }
        function test_actions(data) {
            page.ran = []
            const props = {}
            if (data.primary)
                props.primaryAction = { title: "新建 Bot", shortcut: "Ctrl+N", action: () => page.ran.push("primary") }
            if (data.secondary)
                props.secondaryAction = { title: "导入", shortcut: null, action: () => page.ran.push("secondary") }
            const v = createTemporaryObject(emptyComponent, page, props)
            const p = findChild(v, "emptyState.primaryAction")
            const s = findChild(v, "emptyState.secondaryAction")
            compare(p !== null, data.primary)
            compare(s !== null, data.secondary)
            compare(findChild(v, "emptyState.actions").visible, data.primary || data.secondary)
            if (p) {
                compare(findChild(p, "emptyState.shortcut").visible, true)
                mouseClick(p)
            }
            if (s) {
                compare(findChild(s, "emptyState.shortcut").visible, false)
                mouseClick(s)
            }
            if (p && s) {
                verify(s.x < p.x)
                compare(p.x - (s.x + s.width), 8)
            }
            compare(page.ran.length, (data.primary ? 1 : 0) + (data.secondary ? 1 : 0))
        }

        function test_compactAndFullSizes_data() {
            return [
                { tag: "full", compact: false, maxWidth: 360, padding: 24, tile: 48 },
                { tag: "compact", compact: true, maxWidth: 260, padding: 16, tile: 38 },
            ]
        }
        function test_compactAndFullSizes(data) {
            const v = createTemporaryObject(emptyComponent, page, { compact: data.compact })
            compare(v.contentItem.width, data.maxWidth)
            compare(v.outerPadding, data.padding)
            // Centred in the space it is given.
            compare(v.contentItem.x, (v.width - v.contentItem.width) / 2)
            // A narrow pane: the content keeps the padding on every side.
            v.width = 200
            compare(v.contentItem.width, 200 - 2 * data.padding)
            const tile = createTemporaryObject(tileComponent, page, { compact: data.compact })
            compare(tile.width, data.tile)
            compare(tile.height, data.tile)
            tile.systemName = "folder.badge.plus"
            compare(tile.width, data.tile)
        }
    }
}
