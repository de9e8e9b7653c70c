import QtQuick
import Mirel.DesignSystem

// An opaque stand-in for a translucent layer of `blendedColor` that always lies
// over the opaque colour `backdrop`: filled with the colour the raster
// painter leaves there when it blends the layer, to the bit. Laid over that
// layer (or a straight stretch of it) it shows the same pixels, and a redraw
// fills it instead of blending it: the software renderer leaves out what an
// opaque fill covers, and a blend of many rows is handed to the painter's
// worker threads and waited for. Place it on whole pixels, where the layer
// and only the backdrop lie under it.
Rectangle {
    objectName: "mirel.blendedFill"
    required property color blendedColor
    required property color backdrop

    color: MirelTokens.over(blendedColor, backdrop)
}
