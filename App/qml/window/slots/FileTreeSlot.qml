import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.fileTree": the workspace file tree with its filter field. A
// tapped file opens in the inspector (`opensInInspector`) or as the IDE
// layout's selected file.
Item {
    id: root
    objectName: "slot.fileTree"
    required property AppSession session
    required property LayoutController layoutController
    property bool opensInInspector: true

    FileTreePanelView {
        anchors.fill: parent
        session: root.session
        opensInInspector: root.opensInInspector
    }
}
