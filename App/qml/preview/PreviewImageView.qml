import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// A picture file, decoded off the main thread, fitted into the pane (never
// enlarged) until the user zooms; a thin bar above it zooms out, back to the
// fitted size, and in. The picture scrolls when it is larger than the pane.
Item {
    id: root
    property url source
    // Raised by the stage's reload: the file is decoded again.
    property int reloadEpoch: 0
    // Zoom relative to the picture's own size; none (-1) while fitted.
    property real zoom: -1

    readonly property real minZoom: 0.1
    readonly property real maxZoom: 8
    readonly property real fitZoom: image.implicitWidth > 0 && image.implicitHeight > 0
                                    ? Math.min(1, (view.width - 32) / image.implicitWidth, (view.height - 32) / image.implicitHeight)
                                    : 1
    readonly property real shownZoom: zoom > 0 ? zoom : Math.max(0.01, fitZoom)

    function zoomBy(factor) {
        zoom = Math.max(minZoom, Math.min(maxZoom, Math.round(shownZoom * factor * 100) / 100))
    }

    onSourceChanged: zoom = -1
    onReloadEpochChanged: {
        image.source = ""
        image.source = root.source
    }

    Item {
        id: toolbar
        objectName: "preview.image.toolbar"
        width: parent.width
        height: 30
        Rectangle {
            anchors.fill: parent
            color: MirelTokens.Colors.bgWindow
        }
        Text {
            textFormat: Text.PlainText
            objectName: "preview.image.size"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: image.status === Image.Ready
            text: image.implicitWidth + " × " + image.implicitHeight
            font: MirelTokens.uiFont(11)
            color: MirelTokens.Colors.textTertiary
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            PreviewZoomButton {
                a11yId: "preview.image.zoomOut"
                systemName: "minus"
                helpText: L10n.Preview.zoomOut
                enabled: root.shownZoom > root.minZoom
                onClicked: root.zoomBy(1 / 1.25)
            }
            MirelPlainButton {
                id: percent
                objectName: "preview.image.zoomFit"
                height: 20
                leftPadding: 6
                rightPadding: 6
                focusPolicy: Qt.NoFocus
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: L10n.Preview.zoomFit
                ToolTip.text: L10n.Preview.zoomFit
                ToolTip.visible: hovered
                ToolTip.delay: 600
                contentItem: MirelMonospacedMetricText {
                    text: Math.round(root.shownZoom * 100) + "%"
                    size: 11
                    weight: Font.Medium
                    color: MirelTokens.Colors.textSecondary
                }
                background: Rectangle {
                    radius: 4
                    color: percent.hovered ? MirelTokens.Colors.bgSurfaceHover : MirelTokens.Colors.bgSurface
                }
                onClicked: root.zoom = -1
            }
            PreviewZoomButton {
                a11yId: "preview.image.zoomIn"
                systemName: "plus"
                helpText: L10n.Preview.zoomIn
                enabled: root.shownZoom < root.maxZoom
                onClicked: root.zoomBy(1.25)
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: MirelTokens.hairlineWidth
            color: MirelTokens.Colors.borderHairline
        }
    }

    Flickable {
        id: view
        objectName: "preview.image"
        anchors.top: toolbar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: Math.max(width, image.width + 32)
        contentHeight: Math.max(height, image.height + 32)
        Rectangle {
            anchors.fill: parent
            color: MirelTokens.withOpacity(MirelTokens.Colors.bgSurface, 0.5)
        }
        Image {
            id: image
            x: (view.contentWidth - width) / 2
            y: (view.contentHeight - height) / 2
            width: implicitWidth * root.shownZoom
            height: implicitHeight * root.shownZoom
            source: root.source
            asynchronous: true
            cache: false
            smooth: true
            mipmap: true
            fillMode: Image.Stretch
        }
        WheelHandler {
            // Ctrl+wheel zooms; a plain wheel scrolls.
            acceptedModifiers: Qt.ControlModifier
            onWheel: event => root.zoomBy(event.angleDelta.y > 0 ? 1.1 : 1 / 1.1)
        }
    }

    MirelEmptyStateView {
        objectName: "preview.image.error"
        anchors.fill: view
        visible: image.status === Image.Error
        compact: true
        title: L10n.Preview.imageUnreadable
        header: Component {
            MirelEmptyIconTile {
                systemName: "photo"
                compact: true
            }
        }
    }
}
