pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mirel.App
import Mirel.DesignSystem

// The full-window viewer of one set of images, drawn while `state` holds a
// set with at least one image. The selected image is fitted into the window
// or shown at its own size; the arrows, the arrow keys and the filmstrip step
// through the set, clamped at both ends; the backdrop, the close button and
// Escape close it. Every change goes out through `selectRequested` (the new
// stored index) and `closeRequested`, which the host hands to the session.
FocusScope {
    id: root
    objectName: "chat.lightbox"

    // {id, images: [{id, fileName, path}], selectedIndex}; null, undefined or
    // without images when closed. The index may lie outside the list.
    property var state: null
    // Shows the selected image at its own size instead of fitting it.
    property bool isOriginalSize: false

    signal selectRequested(int index)
    signal closeRequested()

    readonly property var images: state && state.images ? state.images : []
    readonly property int count: images.length
    readonly property bool shown: count > 0
    readonly property int storedIndex: state && state.selectedIndex !== undefined ? state.selectedIndex : 0
    // Everything drawn uses the clamped index.
    readonly property int shownIndex: shown ? Math.min(Math.max(storedIndex, 0), count - 1) : 0
    readonly property var selected: shown ? images[shownIndex] : null
    readonly property string counterText: qsTranslate("L10n", "%lld / %lld").replace("%lld", shownIndex + 1)
                                                                           .replace("%lld", count)

    function close() {
        isOriginalSize = false
        closeRequested()
    }
    // The step applies to the stored index, clamped to the list.
    function step(by) {
        if (!shown)
            return
        selectRequested(Math.min(Math.max(storedIndex + by, 0), count - 1))
    }
    function select(index) {
        if (shown)
            selectRequested(index)
    }

    visible: shown
    focus: shown
    // A modal overlay: it takes the keys while it is open.
    onShownChanged: if (shown) forceActiveFocus()
    Accessible.role: Accessible.Dialog
    Accessible.name: selected ? selected.fileName : ""

    Keys.onEscapePressed: (event) => { root.close(); event.accepted = true }
    Keys.onLeftPressed: (event) => { root.step(-1); event.accepted = true }
    Keys.onRightPressed: (event) => { root.step(1); event.accepted = true }

    Rectangle {
        id: backdrop
        objectName: "chat.lightbox.backdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.86)
        MouseArea { // pointer only: Escape and the close button close the viewer too
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            onClicked: root.close()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 14
        anchors.bottomMargin: 14
        spacing: 0

        // Top bar: name, counter, size toggle, close.
        RowLayout {
            objectName: "chat.lightbox.topBar"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            spacing: 12

            Text {
                objectName: "chat.lightbox.fileName"
                Layout.fillWidth: true
                Layout.maximumWidth: Math.ceil(implicitWidth) // whole points: a layout rounds the width down
                text: root.selected ? VisibleText.name(root.selected.fileName) : ""
                textFormat: Text.PlainText
                font: MirelTokens.uiFont(13, Font.Medium)
                color: "white"
                maximumLineCount: 1
                elide: Text.ElideMiddle
            }
            Rectangle {
                implicitWidth: counter.implicitWidth + 16
                implicitHeight: counter.implicitHeight + 6
                radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.12)
                Text {
                    id: counter
                    objectName: "chat.lightbox.counter"
                    anchors.centerIn: parent
                    text: root.counterText
                    textFormat: Text.PlainText
                    font: MirelTokens.uiFont(11.5, Font.Medium)
                    color: Qt.rgba(1, 1, 1, 0.78)
                }
            }
            Item {
                Layout.fillWidth: true
            }
            MirelPlainButton {
                id: sizeToggle
                objectName: "chat.lightbox.sizeToggle"
                readonly property string title: root.isOriginalSize ? qsTranslate("L10n", "适应窗口")
                                                                    : qsTranslate("L10n", "原图尺寸")
                Accessible.role: Accessible.Button
                Accessible.name: title
                focusPolicy: Qt.NoFocus
                leftPadding: 10
                rightPadding: 10
                topPadding: 5
                bottomPadding: 5
                contentItem: Row {
                    spacing: 5
                    MirelSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        systemName: root.isOriginalSize ? "arrow.down.right.and.arrow.up.left"
                                                        : "arrow.up.left.and.arrow.down.right"
                        size: 12
                        weight: Font.Medium
                        color: "white"
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: sizeToggle.title
                        textFormat: Text.PlainText
                        font: MirelTokens.uiFont(12, Font.Medium)
                        color: "white"
                    }
                }
                background: Rectangle {
                    radius: 6
                    color: Qt.rgba(1, 1, 1, 0.14)
                }
                onClicked: root.isOriginalSize = !root.isOriginalSize
            }
            MirelPlainButton {
                id: closeButton
                objectName: "chat.lightbox.close"
                readonly property string helpText: qsTranslate("L10n", "关闭 (Esc)")
                Accessible.role: Accessible.Button
                Accessible.name: helpText
                ToolTip.text: helpText
                ToolTip.visible: hovered
                ToolTip.delay: 600
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                implicitWidth: 28
                implicitHeight: 28
                padding: 0
                contentItem: MirelSymbol {
                    systemName: "xmark"
                    size: 13
                    weight: Font.DemiBold
                    color: "white"
                }
                background: Rectangle {
                    radius: width / 2
                    color: Qt.rgba(1, 1, 1, 0.14)
                }
                onClicked: root.close()
            }
        }

        Item {
            Layout.preferredHeight: 8
        }

        // The stage: the image, and the arrows over its sides.
        Item {
            id: stage
            objectName: "chat.lightbox.stage"
            Layout.fillWidth: true
            Layout.fillHeight: true

            LocalChatImageView {
                id: probe
                // Loads the selected image once for both modes; its status
                // tells whether there is anything to show.
                visible: false
                path: root.selected ? root.selected.path : ""
                contentMode: "fit"
                width: 1
                height: 1
            }
            readonly property bool hasImage: probe.isReady

            Column {
                objectName: "chat.lightbox.missing"
                visible: !stage.hasImage && probe.isFailed
                anchors.centerIn: parent
                spacing: 8
                MirelSymbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    systemName: "photo"
                    size: 32
                    color: Qt.rgba(1, 1, 1, 0.5)
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTranslate("L10n", "图片文件不存在或无法加载")
                    textFormat: Text.PlainText
                    font: MirelTokens.uiFont(13)
                    color: Qt.rgba(1, 1, 1, 0.7)
                }
            }

            // Fitted: inside 64 points left and right and 12 above and below.
            Item {
                id: fitted
                objectName: "chat.lightbox.fitted"
                visible: stage.hasImage && !root.isOriginalSize
                anchors.fill: parent
                anchors.leftMargin: 64
                anchors.rightMargin: 64
                anchors.topMargin: 12
                anchors.bottomMargin: 12
                // A soft shadow under the picture, 8 points down.
                Repeater {
                    model: 5
                    delegate: Rectangle {
                        required property int index
                        readonly property real spread: (index + 1) * 4
                        x: (fitted.width - fittedImage.paintedWidth) / 2 - spread
                        y: (fitted.height - fittedImage.paintedHeight) / 2 - spread + 8
                        width: fittedImage.paintedWidth + 2 * spread
                        height: fittedImage.paintedHeight + 2 * spread
                        radius: spread
                        visible: fittedImage.status === Image.Ready
                        color: Qt.rgba(0, 0, 0, 0.45 / 5 * (1 - index / 5))
                    }
                }
                Image {
                    id: fittedImage
                    objectName: "chat.lightbox.image"
                    anchors.fill: parent
                    source: fitted.visible ? probe.image.source : ""
                    asynchronous: true
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    mipmap: true
                }
                // Clicks on the picture itself keep the viewer open.
                MouseArea { // pointer only: keeps the viewer's focus
                    x: (parent.width - fittedImage.paintedWidth) / 2
                    y: (parent.height - fittedImage.paintedHeight) / 2
                    width: fittedImage.paintedWidth
                    height: fittedImage.paintedHeight
                    onClicked: root.forceActiveFocus()
                }
            }

            // At its own size, scrollable both ways.
            Flickable {
                id: original
                objectName: "chat.lightbox.original"
                visible: stage.hasImage && root.isOriginalSize
                anchors.fill: parent
                clip: true
                contentWidth: Math.max(width, originalImage.width + 48)
                contentHeight: Math.max(height, originalImage.height + 48)
                boundsBehavior: Flickable.StopAtBounds
                // Around the picture the backdrop still closes the viewer.
                MouseArea { // pointer only: Escape and the close button close the viewer too
                    width: original.contentWidth
                    height: original.contentHeight
                    onClicked: root.close()
                }
                Image {
                    id: originalImage
                    objectName: "chat.lightbox.originalImage"
                    x: Math.max(24, (original.contentWidth - width) / 2)
                    y: Math.max(24, (original.contentHeight - height) / 2)
                    source: original.visible ? probe.image.source : ""
                    asynchronous: true
                    smooth: true
                    MouseArea { // pointer only: keeps the viewer's focus
                        anchors.fill: parent
                        onClicked: root.forceActiveFocus()
                    }
                }
                Component.onCompleted: {
                    MirelScrollStyler.attachBar(original, Qt.Vertical)
                    MirelScrollStyler.attachBar(original, Qt.Horizontal)
                }
            }

            component NavButton: MirelPlainButton {
                id: nav
                property string systemName
                Accessible.role: Accessible.Button
                focusPolicy: Qt.NoFocus
                implicitWidth: 36
                implicitHeight: 36
                padding: 0
                contentItem: MirelSymbol {
                    systemName: nav.systemName
                    size: 15
                    weight: Font.DemiBold
                    color: Qt.rgba(1, 1, 1, nav.enabled ? 0.95 : 0.3)
                }
                background: Rectangle {
                    radius: width / 2
                    color: Qt.rgba(0, 0, 0, 0.5)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.16)
                }
            }

            NavButton {
                objectName: "chat.lightbox.previous"
                visible: root.count >= 2
                systemName: "chevron.left"
                Accessible.name: systemName
                enabled: root.shownIndex > 0
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                onClicked: root.step(-1)
            }
            NavButton {
                objectName: "chat.lightbox.next"
                visible: root.count >= 2
                systemName: "chevron.right"
                Accessible.name: systemName
                enabled: root.shownIndex < root.count - 1
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                onClicked: root.step(1)
            }
        }

        Item {
            Layout.preferredHeight: 8
        }

        // Filmstrip: one thumbnail per image when there are two or more.
        ListView {
            id: filmstrip
            objectName: "chat.lightbox.filmstrip"
            visible: root.count >= 2
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 44 + 12 : 0
            orientation: ListView.Horizontal
            spacing: 8
            leftMargin: Math.max(20, (width - contentWidth) / 2)
            rightMargin: 20
            topMargin: 6
            bottomMargin: 6
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            model: root.shown ? root.images : []
            delegate: MirelPlainButton {
                id: thumb
                required property var modelData
                required property int index
                readonly property bool isSelected: index === root.shownIndex
                objectName: "chat.lightbox.thumbnail." + modelData.id
                Accessible.role: Accessible.Button
                Accessible.name: modelData.fileName
                focusPolicy: Qt.NoFocus
                width: 44
                height: 44
                padding: 0
                opacity: isSelected ? 1 : 0.6
                contentItem: Item {
                    LocalChatImageView {
                        anchors.fill: parent
                        path: thumb.modelData.path
                        contentMode: "fill"
                        cornerRadius: 6
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 6
                        color: "transparent"
                        border.width: thumb.isSelected ? 2 : 1
                        border.color: thumb.isSelected ? MirelTokens.Colors.accentPrimary : Qt.rgba(1, 1, 1, 0.2)
                    }
                }
                background: null
                onClicked: root.select(index)
            }
        }
    }
}
