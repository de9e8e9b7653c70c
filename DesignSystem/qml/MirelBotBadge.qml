import QtQuick
import Mirel.DesignSystem

// The square avatar of a bot or a group chat: the robot card (or the group
// tile) in the bot's colour, the lock of a private bot, the turning halo of
// a running bot and the pulsing "!" of a finished reply not yet seen. It
// occupies exactly `size` by `size`; the halo, the dot and the lock overhang
// that square and are not clipped. Only a running or waiting badge redraws,
// on the one clock all badges share, and none under reduceMotion.
Item {
    id: root
    property bool isGroup: false
    property bool isPrivate: false
    // "idle", "running" or "waiting", or the app's MirelBotStatus value
    // (0, 1, 2 in that order); anything else draws idle.
    property var status: "idle"
    readonly property string statusText: typeof status === "number" ? (["idle", "running", "waiting"][status] || "idle")
                                                                    : (typeof status === "string" ? status : "idle")
    property real size: 20
    // "#RRGGBB", or undefined for none; none, blank and "#8E8E93" draw the
    // default green.
    property var colorHex
    property bool reduceMotion: MirelTokens.reduceMotion
    readonly property bool animating: painter.animating

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    MirelBotBadgePainter {
        id: painter
        x: -overhang
        y: -overhang
        width: root.size + 2 * overhang
        height: root.size + 2 * overhang
        isGroup: root.isGroup
        isPrivate: root.isPrivate
        status: root.statusText
        badgeSize: root.size
        colorHex: root.colorHex
        reduceMotion: root.reduceMotion
    }
}
