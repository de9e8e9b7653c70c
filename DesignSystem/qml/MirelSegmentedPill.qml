import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// A one-of-n switch: a capsule holding a row of segments, the chosen one
// raised. `options` is a list of {value, title}; the caller owns `selection`
// and writes it from `activated`, which fires on every click, also on the
// segment already chosen.
Item {
    id: root
    property var options: []
    property var selection
    property string a11yId: "segmentedPill"
    signal activated(var value)

    objectName: a11yId
    implicitWidth: row.implicitWidth + 4
    implicitHeight: row.implicitHeight + 4

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: MirelTokens.Colors.bgSurface
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline
    }

    Row {
        id: row
        x: 2
        y: 2
        spacing: 2
        Repeater {
            model: root.options
            delegate: MirelPlainButton {
                id: segment
                required property var modelData
                readonly property bool isSelected: modelData.value === root.selection
                readonly property color fillColor: isSelected ? MirelTokens.Colors.bgWindow : "transparent"
                readonly property color shadowColor: isSelected ? Qt.rgba(0, 0, 0, 0.12) : "transparent"

                objectName: root.a11yId + "." + String(modelData.value)
                Accessible.role: Accessible.RadioButton
                Accessible.name: String(modelData.title)
                Accessible.checked: isSelected
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                focusPolicy: Qt.TabFocus
                leftPadding: 12
                rightPadding: 12
                topPadding: 4
                bottomPadding: 4
                implicitWidth: label.implicitWidth + leftPadding + rightPadding
                implicitHeight: label.implicitHeight + topPadding + bottomPadding

                contentItem: Text {
                    textFormat: Text.PlainText
                    id: label
                    text: String(segment.modelData.title)
                    font: MirelTokens.uiFont(12, Font.Medium)
                    color: segment.isSelected ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Item {
                    // A one-point drop shadow under the raised capsule.
                    Rectangle {
                        anchors.fill: parent
                        anchors.topMargin: 1
                        anchors.bottomMargin: -1
                        radius: height / 2
                        color: segment.shadowColor
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        color: segment.fillColor
                    }
                    MirelFocusRing {
                        shown: segment.visualFocus
                        radius: height / 2 + 3
                    }
                }
                onClicked: root.activated(modelData.value)
            }
        }
    }
}
