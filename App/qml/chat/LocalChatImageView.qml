pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Window
import Mirel.App
import Mirel.DesignSystem

// One stored chat image, fitted or filled into the space it is given, read
// through the shared image cache off the main thread; while it loads, or
// when the file cannot be shown, a "photo" placeholder. It never sizes
// itself: its users do. Thumbnails round their corners (`cornerRadius`) and
// may be softened (`blurred`); both are made by the image provider, so they
// draw on every scene graph backend.
Item {
    id: root
    property string path
    // "fill" (crop to the space) or "fit" (whole image inside it).
    property string contentMode: "fill"
    property real cornerRadius: 0
    property bool blurred: false
    // The size to decode at in pixels; by default the image's own size, or
    // the view's size on screen when it is shaped.
    property size decodeSize: shaped ? Qt.size(Math.ceil(width * pixelRatio), Math.ceil(height * pixelRatio))
                                     : Qt.size(0, 0)

    readonly property bool shaped: cornerRadius > 0 || blurred
    readonly property real pixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    readonly property bool isReady: image.status === Image.Ready
    readonly property bool isFailed: path.length === 0 || image.status === Image.Error
    readonly property alias image: image

    Image {
        id: image
        objectName: "chat.localImage"
        anchors.fill: parent
        // A shaped picture waits for its size.
        source: !root.shaped || (root.decodeSize.width > 0 && root.decodeSize.height > 0)
                ? ChatImages.source(root.path, root.contentMode,
                                    root.cornerRadius * (root.width > 0 ? root.decodeSize.width / root.width : 1),
                                    root.blurred)
                : ""
        asynchronous: true
        cache: true
        smooth: true
        sourceSize: root.decodeSize // qmllint disable type
        fillMode: root.shaped || root.contentMode === "fit" ? Image.PreserveAspectFit : Image.PreserveAspectCrop
    }

    Rectangle {
        objectName: "chat.localImage.placeholder"
        anchors.fill: parent
        visible: !root.isReady
        radius: root.cornerRadius
        color: MirelTokens.Colors.bgSurfaceHover
        MirelSymbol {
            anchors.centerIn: parent
            systemName: "photo"
            size: 16
            color: MirelTokens.Colors.textTertiary
        }
    }
}
