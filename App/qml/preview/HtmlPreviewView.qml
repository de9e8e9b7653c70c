import QtQuick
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
// desktop's browser instead of loading here.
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

    // The address the page is loaded from, empty when there is no file.
    readonly property url pageUrl: HtmlPreviewHost.pageUrl(filePath, rootPath)
    readonly property alias webView: web
    // Finished loads of this view, for whoever waits on one.
    property int loadCount: 0

    property var pendingScroll: null

    function load() {
        if (root.pageUrl.toString() !== "")
            web.url = root.pageUrl
        else
            web.loadHtml(root.fallbackHtml !== "" ? root.fallbackHtml : "<!doctype html><html></html>")
    }

    // Reads where the page is scrolled to, then loads it again; the position
    // comes back once the load has finished.
    function reloadKeepingScroll() {
        if (root.pageUrl.toString() === "") {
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
        if (root.pageUrl.toString() === "")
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
        web.userScripts.collection = [root.sleekScrollbarScript]
        load()
    }

    HtmlPreviewFileWatch {
        id: watch
        filePath: root.pageUrl.toString() !== "" ? root.filePath : ""
        onChanged: root.reloadKeepingScroll()
    }

    Connections {
        target: HtmlPreviewHost
        function onServed(url: url, path: string) {
            if (HtmlPreviewHost.sameFolder(url, root.pageUrl))
                watch.watch(path)
        }
    }

    Rectangle {
        anchors.fill: parent
        color: MirelTokens.Colors.bgWindow
    }

    WebEngineView {
        id: web
        objectName: "preview.html.web"
        anchors.fill: parent
        profile: HtmlPreviewHost.profile
        backgroundColor: "transparent"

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
            if (root.pageUrl.toString() !== "" && HtmlPreviewHost.sameFolder(request.url, root.pageUrl))
                return
            if (root.pageUrl.toString() === "" && request.isMainFrame
                    && request.navigationType !== WebEngineNavigationRequest.LinkClickedNavigation
                    && request.url.toString().startsWith("data:"))
                return
            request.reject()
            if (request.navigationType === WebEngineNavigationRequest.LinkClickedNavigation)
                HtmlPreviewHost.openExternally(request.url)
        }
        onNewWindowRequested: function (request) {
            if (request.userInitiated && !HtmlPreviewHost.sameFolder(request.requestedUrl, root.pageUrl))
                HtmlPreviewHost.openExternally(request.requestedUrl)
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
}
