import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.preview": the preview of `file` (a file node as a map; empty
// for none) with its own bar and empty state. `fillsWindow` in the IDE
// layout's centre column, not in the inspector.
Item {
    id: root
    objectName: "slot.preview"
    required property var session
    required property var layoutController
    property var file: ({})
    property bool fillsWindow: true

    PlaceholderStage {
        anchors.fill: parent
        title: root.file && root.file.name ? root.file.name : L10n.Panel.preview
        message: L10n.Panel.previewPlaceholder
        showMonoSample: true
        fillsWindow: root.fillsWindow
    }
}
