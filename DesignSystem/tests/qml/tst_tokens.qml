import QtQuick
import QtTest
import Mirel.DesignSystem

TestCase {
    name: "Tokens"
    Rectangle { id: probe; color: MirelTokens.Colors.borderHairline }
    function test_colors() {
        MirelTokens.appearanceOverride = MirelTokens.ForceLight
        compare(probe.color.a.toFixed(2), "0.08")
        MirelTokens.appearanceOverride = MirelTokens.ForceDark
        compare(probe.color.a.toFixed(2), "0.10")
        compare(MirelTokens.Radius.card, 12)
    }
}
