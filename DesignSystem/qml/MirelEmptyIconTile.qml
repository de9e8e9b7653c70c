import QtQuick
import Mirel.DesignSystem

// The usual header of an empty state: a rounded square with a symbol.
Item {
    id: root
    property string systemName
    property bool accent: false
    property bool compact: false

    implicitWidth: compact ? 38 : 48
    implicitHeight: compact ? 38 : 48
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        anchors.fill: parent
        radius: root.compact ? 10 : 13
        color: root.accent ? MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.12)
                           : MirelTokens.Colors.bgSurface
        border.width: 1
        border.color: root.accent ? MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.32)
                                  : MirelTokens.Colors.borderHairline
    }
    MirelSymbol {
        anchors.centerIn: parent
        systemName: root.systemName
        size: root.compact ? 17 : 21
        weight: Font.Medium
        color: root.accent ? MirelTokens.Colors.accentPrimary : MirelTokens.Colors.textSecondary
    }
}
