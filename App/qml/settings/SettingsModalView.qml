import QtQuick
import QtQuick.Controls
import Mirel.DesignSystem
import Mirel.App

// The delegates and components below read this view's ids through the
// context they are made in; this view is itself made by a Loader, whose
// context Qt 6.4 keeps apart from bound components, so qmllint cannot
// follow these reads.
// qmllint disable unqualified

// The settings window: a fixed 720 by 540 sheet with the glass column of
// six tabs on the left and the chosen tab's pane on the right, under a
// header with the tab's title and the close button. Built anew for every
// opening, so it always starts on the appearance tab with fresh state; the
// panes save at the moment of their own actions, closing saves nothing.
// A chosen tab's pane is built in slices between frames while the pane
// before it stays on screen; it takes that pane's place in one frame once
// it is complete, and the one it replaced is released after that frame.
// Keyboard: Tab walks the tabs, the close button and the pane's controls;
// Up and Down move between tabs; Escape closes.
Item {
    id: root
    objectName: "settings.modal"
    required property AppSession session
    required property LayoutController layoutController

    // general, appearance, models, plugins, presets, mobile
    property string selectedTab: "appearance"
    readonly property var tabs: [
        { id: "general", title: "通用设置", icon: "slider.horizontal.3" },
        { id: "appearance", title: "外观与布局", icon: "paintbrush" },
        { id: "models", title: "模型与引擎", icon: "cpu" },
        { id: "plugins", title: "内置插件", icon: "puzzlepiece.extension" },
        { id: "presets", title: "Agent 预设", icon: "sparkles" },
        { id: "mobile", title: "手机端连接", icon: "iphone" }
    ]
    readonly property string selectedTitle: {
        for (let i = 0; i < tabs.length; ++i) {
            if (tabs[i].id === selectedTab)
                return tabs[i].title
        }
        return ""
    }
    // The state the models and presets panes share for this opening.
    readonly property ServiceKeyPane serviceKey: serviceKeyState
    readonly property AgentPresetsPane presets: presetsState

    width: 720
    height: 540
    implicitWidth: width
    implicitHeight: height
    Accessible.role: Accessible.Dialog
    Accessible.name: L10n.Settings.title

    // The tab whose pane is on screen, complete; selectedTab moves at once.
    property string paneTab: "appearance"
    // Panes live in two loaders: the one on screen, and the one the next
    // pane is built in.
    property int shownSlot: 0
    readonly property Loader shownLoader: shownSlot === 0 ? paneSlotA : paneSlotB
    readonly property Loader pendingLoader: shownSlot === 0 ? paneSlotB : paneSlotA
    // The first pane is built with the window itself (which its sheet
    // builds in slices before it shows); later panes in slices of their own
    // beside the pane on screen.
    property bool buildsInSlices: false
    property Item releasedPane: null

    function paneComponent(tab) {
        switch (tab) {
        case "general": return generalPane
        case "models": return modelsPane
        case "plugins": return pluginsPane
        case "presets": return presetsPane
        case "mobile": return mobilePane
        default: return appearancePane
        }
    }
    function choose(tab) {
        selectedTab = tab
        if (tab === paneTab) {
            // Back to the pane on screen: a pane still being built for
            // another tab is dropped.
            pendingLoader.sourceComponent = null
            pendingLoader.tab = ""
            if (tab === "presets")
                presetsState.loadSelectedPresetIntoDraft()
            paneFlick.contentY = 0
            return
        }
        if (pendingLoader.tab === tab)
            return
        // Dropping the component cancels a build in flight.
        pendingLoader.sourceComponent = null
        pendingLoader.tab = tab
        pendingLoader.sourceComponent = paneComponent(tab)
    }
    // The pending loader's pane is complete: it goes on screen in place of
    // the old one at the next turn of the event loop (not in the stretch
    // that finished building it), and the old one is released once the
    // frame that shows the new one has been drawn.
    function showPending(loader) {
        if (loader === pendingLoader && loader.item)
            Qt.callLater(swapInPending, loader) // qmllint disable type
    }
    function swapInPending(loader) {
        if (loader !== pendingLoader || !loader.item)
            return
        if (loader.tab === "presets")
            presetsState.loadSelectedPresetIntoDraft()
        releasedPane = shownLoader.item
        shownSlot = shownSlot === 0 ? 1 : 0
        paneTab = shownLoader.tab
        paneFlick.contentY = 0
    }
    function releaseHiddenPane() {
        if (releasedPane && pendingLoader.item === releasedPane) {
            pendingLoader.sourceComponent = null
            pendingLoader.tab = ""
        }
        releasedPane = null
    }
    Connections {
        target: root.releasedPane ? root.Window.window : null
        function onFrameSwapped() {
            Qt.callLater(root.releaseHiddenPane) // qmllint disable type
        }
    }
    function close() {
        layoutController.showsSettings = false
    }

    ServiceKeyPane {
        id: serviceKeyState
        session: root.session
    }
    AgentPresetsPane {
        id: presetsState
        session: root.session
    }
    // The opening action: the key's status, then the first preset's draft
    // (which the presets pane's own construction already loaded).
    Component.onCompleted: {
        buildsInSlices = true
        serviceKeyState.refreshStatus()
        presetsState.loadSelectedPresetIntoDraft()
    }

    Keys.onEscapePressed: root.close()

    // The card, its soft shadow and its clipping of the two columns.
    // Each of the shadow's four rounded layers is drawn as its corner rows
    // (the rounded rectangle cut to them) and, between them, rows that are
    // the layer's whole width, in bands: the same pixels, but the tall
    // sides that show beside the card are blended at once instead of being
    // handed to the painter's threads, as the sheet opens and closes.
    Repeater {
        model: 4
        Item {
            id: shadowLayer
            required property int index
            readonly property color shade: Qt.rgba(0, 0, 0, 0.18 / 4)
            readonly property int cornerRows: Math.floor(Math.min(Math.min(width, height) / 2,
                                                                  MirelTokens.Radius.modal + index * 4))
            x: -index * 4
            y: 8 - index * 4
            width: root.width + index * 8
            height: root.height + index * 8

            Item {
                width: shadowLayer.width
                height: shadowLayer.cornerRows
                clip: true
                Rectangle {
                    width: shadowLayer.width
                    height: shadowLayer.height
                    radius: MirelTokens.Radius.modal + shadowLayer.index * 4
                    color: shadowLayer.shade
                }
            }
            Item {
                y: shadowLayer.height - shadowLayer.cornerRows
                width: shadowLayer.width
                height: shadowLayer.cornerRows
                clip: true
                Rectangle {
                    y: -(shadowLayer.height - shadowLayer.cornerRows)
                    width: shadowLayer.width
                    height: shadowLayer.height
                    radius: MirelTokens.Radius.modal + shadowLayer.index * 4
                    color: shadowLayer.shade
                }
            }
            MirelBandedFill {
                y: shadowLayer.cornerRows
                width: shadowLayer.width
                height: shadowLayer.height - 2 * shadowLayer.cornerRows
                color: shadowLayer.shade
            }
        }
    }
    Rectangle {
        id: card
        anchors.fill: parent
        radius: MirelTokens.Radius.modal
        color: MirelTokens.Colors.bgWindow
        clip: true

        // The card's fill again in two opaque rectangles without its rounded
        // corners: the software renderer then leaves out whatever lies under
        // them (the window, its wash, the shadow) when it redraws the card.
        Rectangle {
            y: card.radius
            width: card.width
            height: card.height - 2 * card.radius
            color: card.color
        }
        Rectangle {
            x: card.radius
            width: card.width - 2 * card.radius
            height: card.height
            color: card.color
        }

        Row {
            anchors.fill: parent
            spacing: 0

            MirelGlassSurface {
                id: sideColumn
                objectName: "settings.sidebar"
                material: "sidebar"
                width: 190
                height: parent.height

                Column {
                    x: 10
                    y: 16
                    width: parent.width - 20
                    spacing: 4

                    Text {
                        textFormat: Text.PlainText
                        text: L10n.Settings.title
                        font: MirelTokens.uiFont(16, Font.DemiBold)
                        color: MirelTokens.Colors.textPrimary
                        leftPadding: 10
                        rightPadding: 10
                        bottomPadding: 10
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Repeater {
                        id: navRepeater
                        model: root.tabs
                        // The window opens with its first tab's button
                        // focused; built in slices, the buttons may come
                        // after the window's own completion.
                        onItemAdded: (index, item) => {
                            if (root.tabs[index].id === "appearance")
                                item.forceActiveFocus()
                        }
                        delegate: SettingsNavButton {
                            required property var modelData
                            required property int index
                            width: parent.width
                            tabId: modelData.id
                            title: modelData.title
                            symbolName: modelData.icon
                            selected: root.selectedTab === modelData.id
                            onActivated: root.choose(modelData.id)
                            // Moved by the keyboard: the tab it lands on shows so.
                            Keys.onDownPressed: navRepeater.itemAt((index + 1) % root.tabs.length)
                                                    .forceActiveFocus(Qt.TabFocusReason)
                            Keys.onUpPressed: navRepeater.itemAt((index + root.tabs.length - 1) % root.tabs.length)
                                                  .forceActiveFocus(Qt.BacktabFocusReason)
                        }
                    }
                }
            }
            Rectangle {
                id: columnHairline
                width: 1
                height: parent.height
                color: MirelTokens.Colors.borderHairline
                // It lies on the card's window colour: drawn opaque, so that
                // a redraw of this tall column is a fill, not a blend.
                MirelBlendedFill {
                    anchors.fill: parent
                    blendedColor: columnHairline.color
                    backdrop: card.color
                }
            }
            Column {
                width: parent.width - sideColumn.width - 1
                height: parent.height
                spacing: 0

                Item {
                    id: header
                    width: parent.width
                    height: 48
                    Text {
                        textFormat: Text.PlainText
                        objectName: "settings.header.title"
                        anchors.left: parent.left
                        anchors.leftMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.selectedTitle
                        font: MirelTokens.uiFont(15, Font.DemiBold)
                        color: MirelTokens.Colors.textPrimary
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    MirelPlainButton {
                        id: closeButton
                        objectName: "settings.close"
                        anchors.right: parent.right
                        anchors.rightMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        height: 24
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: L10n.Settings.close
                        ToolTip.text: L10n.Settings.close
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        hoverEnabled: true
                        onClicked: root.close()
                        Keys.onReturnPressed: root.close()
                        background: Rectangle {
                            radius: width / 2
                            color: MirelTokens.Colors.bgSurface
                            border.width: closeButton.visualFocus ? 2 : 0
                            border.color: MirelTokens.Colors.accentPrimary
                        }
                        contentItem: MirelSymbol {
                            systemName: "xmark"
                            size: 11
                            weight: Font.DemiBold
                            color: MirelTokens.Colors.textSecondary
                        }
                    }
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: MirelTokens.Colors.borderHairline
                }
                Flickable {
                    id: paneFlick
                    objectName: "settings.paneArea"
                    width: parent.width
                    height: parent.height - header.height - 1
                    clip: true
                    contentWidth: width
                    contentHeight: root.shownLoader.height + 40
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: MirelOverlayScrollBar {}

                    Loader {
                        id: paneSlotA
                        property string tab: "appearance"
                        x: 20
                        y: 20
                        width: paneFlick.width - 40
                        visible: root.shownSlot === 0
                        asynchronous: root.buildsInSlices
                        sourceComponent: appearancePane
                        onLoaded: root.showPending(paneSlotA)
                    }
                    Loader {
                        id: paneSlotB
                        property string tab
                        x: 20
                        y: 20
                        width: paneFlick.width - 40
                        visible: root.shownSlot === 1
                        asynchronous: root.buildsInSlices
                        onLoaded: root.showPending(paneSlotB)
                    }
                }
            }
        }
    }
    Rectangle {
        id: outline
        anchors.fill: parent
        radius: MirelTokens.Radius.modal
        color: "transparent"
        border.width: 1
        border.color: MirelTokens.Colors.borderHairline

        // The straight parts of the side hairlines again, opaque, in the
        // colours the outline blends to over what lies under it: the side
        // column's glass on the left, the card on the right (but for the
        // header's hairline, which the outline crosses and keeps blending).
        // A redraw then fills these tall one-pixel columns instead of
        // blending them row by row. The rounded corners stay blended.
        readonly property int straightFrom: Math.floor(Math.min(Math.min(width, height) / 2, radius))
        MirelBlendedFill {
            y: outline.straightFrom
            width: outline.border.width
            height: outline.height - 2 * outline.straightFrom
            blendedColor: outline.border.color
            backdrop: sideColumn.shownColor
        }
        MirelBlendedFill {
            x: outline.width - width
            y: outline.straightFrom
            width: outline.border.width
            height: header.height - y
            blendedColor: outline.border.color
            backdrop: card.color
        }
        MirelBlendedFill {
            x: outline.width - width
            y: header.height + 1
            width: outline.border.width
            height: outline.height - outline.straightFrom - y
            blendedColor: outline.border.color
            backdrop: card.color
        }
    }

    // Keeps the control that has keyboard focus inside the visible part of
    // the pane area.
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            const item = root.Window.window ? root.Window.window.activeFocusItem : null
            const pane = root.shownLoader.item
            if (!item || !pane)
                return
            let p = item
            while (p && p !== pane)
                p = p.parent
            if (!p)
                return
            const top = item.mapToItem(paneFlick.contentItem, 0, 0).y
            const bottom = top + item.height
            if (top < paneFlick.contentY)
                paneFlick.contentY = Math.max(0, top - 12)
            else if (bottom > paneFlick.contentY + paneFlick.height)
                paneFlick.contentY = Math.min(paneFlick.contentHeight - paneFlick.height,
                                              bottom - paneFlick.height + 12)
        }
    }

    Component {
        id: generalPane
        SettingsGeneralPane { session: root.session }
    }
    Component {
        id: appearancePane
        SettingsAppearancePane {
            session: root.session
            layoutController: root.layoutController
        }
    }
    Component {
        id: modelsPane
        SettingsModelsPane {
            session: root.session
            serviceKey: root.serviceKey
            onCatalogueChanged: root.presets.reloadModels()
        }
    }
    Component {
        id: pluginsPane
        Item {
            objectName: "settings.plugins.pane"
            implicitHeight: 420
            PluginsSlot {
                anchors.fill: parent
                session: root.session
                layoutController: root.layoutController
            }
        }
    }
    Component {
        id: presetsPane
        SettingsPresetsPane { presets: root.presets }
    }
    Component {
        id: mobilePane
        SettingsMobilePane {}
    }
}
