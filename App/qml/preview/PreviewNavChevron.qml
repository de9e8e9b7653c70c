import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// One arrow of the preview's navigation bar: dimmed and inert when there is
// nowhere to go.
MirelPlainButton {
    id: root
    property string systemName
    property string a11yId

    objectName: a11yId
    Accessible.role: Accessible.Button
    Accessible.name: systemName === "chevron.left" ? qsTranslate("L10n", "后退") : qsTranslate("L10n", "前进")
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    implicitWidth: 18
    implicitHeight: 22
    contentItem: MirelSymbol {
        systemName: root.systemName
        size: 11
        weight: Font.DemiBold
        color: root.enabled ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textTertiary
    }
    background: Rectangle {
        radius: 4
        color: root.enabled && root.hovered ? MirelTokens.Colors.bgSurfaceHover : "transparent"
    }
}
