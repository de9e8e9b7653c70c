import QtQuick
import QtQuick.Controls

// The press action lint must refuse this file's button and its bare mouse
// area, and pass the rest.
Item {
    AbstractButton {
        text: "a stock button a screen reader cannot press"
        onClicked: console.log("clicked")
    }
    Item {
        Accessible.role: Accessible.Button
        Accessible.onPressAction: console.log("pressed")
        // Around a handled item, a mouse area is fine: }
        MouseArea { anchors.fill: parent; onClicked: console.log("clicked") }
    }
    MouseArea { anchors.fill: parent; onClicked: console.log("clicked") }
    MouseArea { // pointer only: a backdrop Escape also closes
        onClicked: console.log("closed")
    }
    MouseArea { hoverEnabled: true }
}
