import QtQuick
import Mirel.DesignSystem

// A rectangle of a translucent `color` drawn as horizontal bands of at most
// `bandRows` rows: the same pixels, each blended once. The raster painter
// hands a blend of 96 rows or more to its worker threads and waits for
// them, which for a thin or partly covered fill (a wash round a sheet, a
// shadow's sides) costs far more than the blend itself; a band this short
// it blends at once. Place it on whole pixels.
Item {
    id: root
    property color color: "transparent"
    // With a cut-out in the middle (a sheet over the wash) a band's rows
    // blend in two pieces each: 2 × 32 stays under the painter's threshold.
    property int bandRows: 32

    Repeater {
        model: Math.ceil(root.height / root.bandRows)
        onItemAdded: (index, item) => {
            const band = item as Rectangle
            band.y = index * root.bandRows
            band.width = Qt.binding(() => root.width)
            band.height = Qt.binding(() => Math.min(root.bandRows, root.height - index * root.bandRows))
            band.color = Qt.binding(() => root.color)
        }
        Rectangle {}
    }
}
