import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem

// A single tab button with a selected look in one of two styles and a hover
// look. Clicking emits `clicked`.
MirelPlainButton {
    id: root
    property string title
    property bool isSelected: false
    property string size: "compact" // "compact" (26 high, 8 padding) or "file" (28, 10)
    property string activeStyle: "window" // "window" or "surfaceActive"
    property string a11yId
    // The widest the tab may grow (its place in a strip): a longer title is
    // cut with an ellipsis to fit, a title that fits is never cut.
    property real maximumWidth: Infinity

    readonly property bool hovering: hovered
    readonly property var metrics: MirelTokens.PillTabSize[size] || MirelTokens.PillTabSize.compact
    readonly property color fillColor: isSelected
                                       ? (activeStyle === "surfaceActive" ? MirelTokens.Colors.bgSurfaceActive
                                                                          : MirelTokens.Colors.bgSurfaceElevated)
                                       : "transparent"
    readonly property color hoverFillColor: !isSelected && hovering ? MirelTokens.Colors.bgSurfaceHover
                                                                    : "transparent"
    readonly property color shadowColor: isSelected && activeStyle !== "surfaceActive" ? Qt.rgba(0, 0, 0, 0.08)
                                                                                        : "transparent"
    readonly property color borderColor: isSelected && activeStyle !== "surfaceActive"
                                         ? MirelTokens.Colors.borderHairline : "transparent"

    objectName: a11yId
    Accessible.role: Accessible.PageTab
    Accessible.name: title
    Accessible.selected: isSelected
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    leftPadding: metrics.paddingX
    rightPadding: metrics.paddingX
    topPadding: 0
    bottomPadding: 0
    implicitHeight: metrics.height
    implicitWidth: Math.min(label.implicitWidth + leftPadding + rightPadding, maximumWidth)

    contentItem: Text {
        textFormat: Text.PlainText
        id: label
        text: root.title
        font: root.isSelected ? MirelTokens.Typography.pillSelected : MirelTokens.Typography.pill
        color: root.isSelected ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
        maximumLineCount: 1
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignHCenter
    }
    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 1
            anchors.bottomMargin: -1
            radius: MirelTokens.Radius.pill
            color: root.shadowColor
        }
        Rectangle {
            anchors.fill: parent
            radius: MirelTokens.Radius.pill
            color: root.fillColor
        }
        // The hover fill fades; selection changes do not.
        Rectangle {
            id: hoverFill
            anchors.fill: parent
            radius: MirelTokens.Radius.pill
            color: MirelTokens.Colors.bgSurfaceHover
            opacity: !root.isSelected && root.hovering ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 140; easing.type: Easing.OutQuad } }
        }
        Rectangle {
            anchors.fill: parent
            radius: MirelTokens.Radius.pill
            color: "transparent"
            // The keyboard focus (a pill that takes it) shows as an accent ring.
            border.width: root.activeFocus ? 2 : MirelTokens.hairlineWidth
            border.color: root.activeFocus ? MirelTokens.Colors.accentPrimary : root.borderColor
        }
    }
}
