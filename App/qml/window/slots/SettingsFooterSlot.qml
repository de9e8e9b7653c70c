import QtQuick
import Mirel.DesignSystem
import Mirel.App

// Slot "slot.settingsFooter": the footer under a left pane, whose settings
// button opens the settings sheet.
SettingsFooter {
    id: root
    objectName: "slot.settingsFooter"
    required property AppSession session
}
