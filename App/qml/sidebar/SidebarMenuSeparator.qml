import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// The hairline between groups of a sidebar menu.
MenuSeparator {
    topPadding: 3
    bottomPadding: 3
    contentItem: Rectangle {
        implicitHeight: 1
        color: MirelTokens.Colors.borderHairline
    }
}
