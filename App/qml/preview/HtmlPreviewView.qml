import QtQuick
import QtQuick.Controls
import QtWebEngine
import Mirel.DesignSystem
import Mirel.HtmlPreview

// A workspace HTML file, live: the page runs with its own scripts, reloads a
// moment after its file (or a file of its folder it loaded) changes on disk,
// and keeps its scroll position across those reloads.
//
// The page sees nothing but its own folder: it is served through the
// preview's own scheme from that folder alone, in an off-the-record profile
// that blocks every other request (file:, remote addresses), grants no
// permission and opens no window. A link to another place goes to the
// desktop's browser instead of loading here, but only when the user clicked
// it (a page's script cannot open anything) and confirmed its address. A
// page whose folder is hidden, or is the home folder itself, is not served:
// the view says so instead.
//
// Above the page a thin toolbar switches between a 1440 by 900 design page
// scaled to fit ("固定比例") and the pane's own size ("自适应"), and zooms
// the active mode; the mode and both zooms are kept across launches.
//
// The web engine is loaded with this view: nothing imports it before the
// first HTML preview is made.
Item {
    id: root
    objectName: "preview.html.container"

    // The page (an absolute path) and the workspace root it belongs to; a
    // page outside its root is not shown.
    property string filePath
    property string rootPath
    // Shown while there is no file to load (the stage's copy of its text).
    property string fallbackHtml
    // Raising it reloads the page, keeping its scroll position.
    property int reloadToken: 0

    // Raised whenever the watch has seen the page's files change on disk.
    property int diskRevision: 0
    // The address the page is loaded from, empty while there is no file.
    readonly property url pageUrl: {
        void root.diskRevision
        return HtmlPreviewHost.pageUrl(filePath, rootPath)
    }
    // Why the page's folder is not served; empty when it is.
    readonly property string refusal: {
        void root.diskRevision
        return HtmlPreviewHost.pageRefusal(filePath, rootPath)
    }
    readonly property alias webView: web
    // Finished loads of this view, for whoever waits on one.
    property int loadCount: 0

    property var pendingScroll: null

    function load() {
        if (String(root.pageUrl) !== "")
            web.url = root.pageUrl
        else if (root.refusal !== "")
            web.loadHtml("<!doctype html><html></html>") // not even the stage's copy of its text runs
        else
            web.loadHtml(root.fallbackHtml !== "" ? root.fallbackHtml : "<!doctype html><html></html>")
    }

    // A link out of the folder, once the user's own click or key led to it:
    // the address is shown and goes to the browser only on "打开".
    function offerOutsideLink(url) {
        if (!gesture.consume() || !HtmlPreviewHost.canOpenExternally(url) || linkConfirm.opened)
            return
        linkConfirm.ask(url, HtmlPreviewHost.displayAddress(url))
    }

    // Reads where the page is scrolled to, then loads it again; the position
    // comes back once the load has finished.
    function reloadKeepingScroll() {
        if (String(root.pageUrl) === "") {
            root.load()
            return
        }
        web.runJavaScript("[window.scrollX || 0, window.scrollY || 0]", function (result) {
            if (Array.isArray(result) && result.length === 2 && isFinite(result[0]) && isFinite(result[1]))
                root.pendingScroll = [Math.trunc(result[0]), Math.trunc(result[1])]
            web.reloadAndBypassCache()
        })
    }

    onPageUrlChanged: load()
    onFallbackHtmlChanged: {
        if (String(root.pageUrl) === "")
            load()
    }
    onReloadTokenChanged: reloadKeepingScroll()
    // Thin grey scroll bars on the page and its frames, as elsewhere in the
    // app. Set here: the script collection's type is not known to the tools.
    readonly property var sleekScrollbarScript: ({
        name: "mirel-sleek-scrollbar",
        // The script's enumerations are not reachable by name here: 1 is
        // DocumentReady, and 1 the application's world, apart from the page's.
        injectionPoint: 1,
        worldId: 1,
        runsOnSubFrames: true,
        sourceCode: "(function(){if(document.getElementById('mirel-sleek-scrollbar'))return;"
            + "var s=document.createElement('style');s.id='mirel-sleek-scrollbar';"
            + "s.textContent='::-webkit-scrollbar{width:5px;height:5px;}"
            + "::-webkit-scrollbar-track{background:transparent;}"
            + "::-webkit-scrollbar-thumb{background:rgba(142,142,147,0.32);border-radius:999px;}"
            + "::-webkit-scrollbar-thumb:hover{background:rgba(142,142,147,0.56);}"
            + "::-webkit-scrollbar-corner{background:transparent;}';"
            + "(document.head||document.documentElement).appendChild(s);})();"
    })

    Component.onCompleted: {
        web.userScripts.collection = [root.sleekScrollbarScript] // qmllint disable type
        load()
    }

    // A change on disk reloads the page in place; a page file that went away
    // gives way to the fallback text, and comes back when the file does.
    HtmlPreviewFileWatch {
        id: watch
        filePath: root.filePath
        onChanged: {
            const before = String(root.pageUrl)
            root.diskRevision += 1
            if (String(root.pageUrl) === before)
                root.reloadKeepingScroll()
        }
    }

    Connections {
        target: HtmlPreviewHost
        function onServed(url: url, path: string) {
            if (HtmlPreviewHost.sameFolder(url, root.pageUrl))
                watch.watch(path)
        }
    }

    HtmlPreviewUserGesture {
        id: gesture
        item: web
    }

    HtmlPreviewLinkConfirm {
        id: linkConfirm
        onConfirmed: function (address) { HtmlPreviewHost.openExternally(address) }
    }

    HtmlPreviewViewport {
        id: viewport
        containerWidth: content.width
        containerHeight: content.height
    }

    Rectangle {
        anchors.fill: parent
        color: MirelTokens.Colors.bgWindow
    }

    component ModeChip: MirelPlainButton {
        id: chip
        property string mode
        property string title
        property bool current
        objectName: "preview.html.mode." + mode
        Accessible.name: title
        focusPolicy: Qt.NoFocus
        padding: 0
        implicitWidth: chipLabel.implicitWidth + 16
        implicitHeight: chipLabel.implicitHeight + 4
        contentItem: Text {
            textFormat: Text.PlainText
            id: chipLabel
            text: chip.title
            font: MirelTokens.uiFont(11, chip.current ? Font.Medium : Font.Normal)
            color: chip.current ? MirelTokens.Colors.textPrimary : MirelTokens.Colors.textSecondary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: chip.current ? MirelTokens.Colors.bgSurfaceElevated : "transparent"
        }
    }

    component ZoomButton: MirelPlainButton {
        id: zoomButton
        property string systemName
        property string helpText
        Accessible.name: helpText
        ToolTip.text: helpText
        ToolTip.visible: hovered
        ToolTip.delay: 600
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        padding: 0
        implicitWidth: 22
        implicitHeight: 20
        contentItem: MirelSymbol {
            systemName: zoomButton.systemName
            size: 10.5
            weight: Font.DemiBold
            color: MirelTokens.Colors.textSecondary
        }
        background: Rectangle {
            radius: 4
            color: MirelTokens.Colors.bgSurface
        }
    }

    Rectangle {
        id: toolbar
        objectName: "preview.html.toolbar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 30
        color: MirelTokens.Colors.bgWindow

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: MirelTokens.hairlineWidth
            color: MirelTokens.Colors.borderHairline
        }

        Rectangle {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: modes.implicitWidth + 4
            height: modes.implicitHeight + 4
            radius: 6
            color: MirelTokens.Colors.bgSurface
            Row {
                id: modes
                x: 2
                y: 2
                spacing: 2
                ModeChip {
                    mode: "fixedAspect"
                    title: qsTranslate("L10n", "固定比例")
                    current: !viewport.responsive
                    onClicked: viewport.mode = mode
                }
                ModeChip {
                    mode: "responsive"
                    title: qsTranslate("L10n", "自适应")
                    current: viewport.responsive
                    onClicked: viewport.mode = mode
                }
            }
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            ZoomButton {
                objectName: "preview.html.zoomOut"
                systemName: "minus"
                helpText: qsTranslate("L10n", "缩小")
                onClicked: viewport.zoomOut()
            }
            MirelPlainButton {
                id: zoomReset
                objectName: "preview.html.zoomReset"
                readonly property string label: viewport.displayZoomPercent + "%"
                Accessible.name: qsTranslate("L10n", "重置缩放")
                ToolTip.text: qsTranslate("L10n", "重置缩放")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                padding: 0
                implicitWidth: percent.implicitWidth + 12
                implicitHeight: 20
                onClicked: viewport.resetZoom()
                contentItem: Item {
                    MirelMonospacedMetricText {
                        id: percent
                        anchors.centerIn: parent
                        text: zoomReset.label
                        size: 11
                        weight: Font.Medium
                        color: MirelTokens.Colors.textSecondary
                    }
                }
                background: Rectangle {
                    radius: 4
                    color: MirelTokens.Colors.bgSurface
                }
            }
            ZoomButton {
                objectName: "preview.html.zoomIn"
                systemName: "plus"
                helpText: qsTranslate("L10n", "放大")
                onClicked: viewport.zoomIn()
            }
        }
    }

    Item {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: toolbar.bottom
        anchors.bottom: parent.bottom

        // Fixed aspect: the scaled design page at the top, centred, on a
        // faint surface, scrolling both ways when it is larger than the pane.
        Flickable {
            id: fixedArea
            objectName: "preview.html.fixed"
            anchors.fill: parent
            visible: !viewport.responsive
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: Math.max(width, viewport.frameWidth + 2 * 12)
            contentHeight: Math.max(height, viewport.frameHeight + 2 * 12)
            ScrollBar.vertical: MirelOverlayScrollBar {}
            ScrollBar.horizontal: MirelOverlayScrollBar {}

            Rectangle {
                width: fixedArea.contentWidth
                height: fixedArea.contentHeight
                color: MirelTokens.withOpacity(MirelTokens.Colors.bgSurface, 0.5)
            }
            Rectangle {
                // The page's soft shadow, 2 points down.
                x: pageFrame.x
                y: pageFrame.y + 2
                width: pageFrame.width
                height: pageFrame.height
                radius: 8
                color: Qt.rgba(0, 0, 0, 0.06)
            }
            Item {
                id: pageFrame
                objectName: "preview.html.page"
                x: (fixedArea.contentWidth - width) / 2
                y: 12
                width: viewport.frameWidth
                height: viewport.frameHeight
                clip: true
            }
            Rectangle {
                x: pageFrame.x
                y: pageFrame.y
                width: pageFrame.width
                height: pageFrame.height
                radius: 8
                color: "transparent"
                border.width: MirelTokens.hairlineWidth
                border.color: MirelTokens.Colors.borderHairline
            }
        }

        Item {
            id: responsiveArea
            objectName: "preview.html.responsive"
            anchors.fill: parent
            visible: viewport.responsive
            clip: true
        }
    }

    WebEngineView {
        id: web
        objectName: "preview.html.web"
        // Fixed aspect: the design size, drawn scaled into the page frame;
        // responsive: the pane, with the zoom as the page's own zoom.
        parent: viewport.responsive ? responsiveArea : pageFrame
        x: 0
        y: 0
        width: viewport.responsive ? responsiveArea.width : viewport.designWidth
        height: viewport.responsive ? responsiveArea.height : viewport.designHeight
        scale: viewport.responsive ? 1 : viewport.pageZoom
        transformOrigin: Item.TopLeft
        zoomFactor: viewport.responsive ? viewport.pageZoom : 1
        profile: HtmlPreviewHost.profile
        // A page that sets no background of its own reads as it would in a
        // browser (the engine draws it in its light scheme in either
        // appearance of the app).
        backgroundColor: "white"

        settings.javascriptEnabled: true
        settings.localContentCanAccessFileUrls: false
        settings.localContentCanAccessRemoteUrls: false
        settings.javascriptCanOpenWindows: false
        settings.javascriptCanAccessClipboard: false
        settings.javascriptCanPaste: false
        settings.pluginsEnabled: false
        settings.pdfViewerEnabled: false
        settings.fullScreenSupportEnabled: false
        settings.screenCaptureEnabled: false
        settings.allowGeolocationOnInsecureOrigins: false
        settings.allowRunningInsecureContent: false
        settings.allowWindowActivationFromJavaScript: false
        settings.webRTCPublicInterfacesOnly: true
        settings.hyperlinkAuditingEnabled: false
        settings.dnsPrefetchEnabled: false
        settings.autoLoadIconsForPage: false
        settings.navigateOnDropEnabled: false
        // Other programs' schemes (mailto:, ssh: …) are never launched by the
        // engine itself; links go through the view's own handling below.
        settings.unknownUrlSchemePolicy: WebEngineSettings.DisallowUnknownUrlSchemes


        // Only the page's own folder loads here. A link the user follows to
        // another place opens in the browser; any other way out is refused.
        onNavigationRequested: function (request) {
            if (String(root.pageUrl) !== "" && HtmlPreviewHost.sameFolder(request.url, root.pageUrl))
                return
            if (String(root.pageUrl) === "" && request.isMainFrame
                    && request.navigationType !== WebEngineNavigationRequest.LinkClickedNavigation
                    && request.url.toString().startsWith("data:"))
                return
            request.reject()
            if (request.navigationType === WebEngineNavigationRequest.LinkClickedNavigation)
                root.offerOutsideLink(request.url)
        }
        onNewWindowRequested: function (request) {
            if (request.userInitiated && !HtmlPreviewHost.sameFolder(request.requestedUrl, root.pageUrl))
                root.offerOutsideLink(request.requestedUrl)
        }
        onFeaturePermissionRequested: function (securityOrigin, feature) {
            web.grantFeaturePermission(securityOrigin, feature, false)
        }
        onFileSystemAccessRequested: function (request) { request.reject() }
        onRegisterProtocolHandlerRequested: function (request) { request.reject() }
        onFullScreenRequested: function (request) { request.reject() }
        onQuotaRequested: function (request) { request.reject() }

        onLoadingChanged: function (loadingInfo) {
            if (loadingInfo.status !== WebEngineView.LoadSucceededStatus
                    && loadingInfo.status !== WebEngineView.LoadFailedStatus)
                return
            if (root.pendingScroll !== null) {
                const point = root.pendingScroll
                root.pendingScroll = null
                web.runJavaScript("window.scrollTo(" + point[0] + ", " + point[1] + ")")
            }
            root.loadCount += 1
        }
    }

    // In place of a page whose folder is not served.
    Rectangle {
        objectName: "preview.html.refused"
        anchors.fill: content
        visible: root.refusal !== ""
        color: MirelTokens.Colors.bgWindow
        Text {
            objectName: "preview.html.refused.message"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            textFormat: Text.PlainText
            text: root.refusal
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: MirelTokens.uiFont(13)
            color: MirelTokens.Colors.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: root.refusal
        }
    }
}
