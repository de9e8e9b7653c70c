import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.preview": the preview of `file` (a file node value; none or {}
// for no file) with its own bar and empty state. `fillsWindow` in the IDE
// layout's centre column, not in the inspector.
Item {
    id: root
    objectName: "slot.preview"
    required property AppSession session
    required property LayoutController layoutController
    property var file: ({})
    property bool fillsWindow: true

    PreviewStageView {
        anchors.fill: parent
        session: root.session
        file: root.file
        fillsWindow: root.fillsWindow
    }
}
