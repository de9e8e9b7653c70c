import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// The user's avatar: the bot badge at rest in the user's colour, with the
// display name as its tooltip.
MirelBotBadge {
    id: root
    property string displayName: "我"
    property bool showsTooltip: true
    size: 22
    colorHex: "#2563EB"
    isGroup: false
    isPrivate: false
    status: "idle"

    HoverHandler { id: hover }
    ToolTip.visible: showsTooltip && hover.hovered && displayName.length > 0
    ToolTip.delay: 600
    ToolTip.text: displayName
}
