import QtQuick
import QtTest
import Mirel.DesignSystem

TestCase {
    name: "Tokens"

    Rectangle { id: probe; color: MirelTokens.Colors.borderHairline }
    Text { id: glyph; text: MirelSymbols.glyph("xmark"); font.family: MirelSymbols.fontFamily }

    function cleanup() { MirelTokens.appearanceOverride = MirelTokens.FollowSystem }

    function test_bindingsFollowTheAppearance() {
        MirelTokens.appearanceOverride = MirelTokens.ForceLight
        verify(!MirelTokens.dark)
        compare(probe.color.a.toFixed(2), "0.08")
        verify(Qt.colorEqual(Qt.rgba(probe.color.r, probe.color.g, probe.color.b, 1), "black"))
        MirelTokens.appearanceOverride = MirelTokens.ForceDark
        verify(MirelTokens.dark)
        compare(probe.color.a.toFixed(2), "0.10")
        verify(Qt.colorEqual(Qt.rgba(probe.color.r, probe.color.g, probe.color.b, 1), "white"))
    }

    function test_constantsAndHelpers() {
        compare(MirelTokens.Radius.control, 8)
        compare(MirelTokens.Radius.icon, 7)
        compare(MirelTokens.Radius.pill, 7)
        compare(MirelTokens.Radius.card, 12)
        compare(MirelTokens.Radius.modal, 16)
        compare(MirelTokens.PillTabSize.file.height, 28)
        compare(MirelTokens.PillTabSize.compact.paddingX, 8)
        verify(Qt.colorEqual(MirelTokens.mirelHex("#FA0"), "#000FA0"))
        compare(MirelTokens.digitCells("1a").length, 2)
        compare(MirelTokens.digitCells("1a")[0].isDigit, true)
        compare(MirelTokens.digitCells("1a")[1].isDigit, false)
        compare(glyph.text.charCodeAt(0), 0xe5cd)
        verify(MirelSymbols.knows("magnifyingglass"))
        verify(!MirelSymbols.knows("no.such"))
    }
}
