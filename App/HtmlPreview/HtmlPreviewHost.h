#pragma once

// What the HTML preview's web views share: one off-the-record profile that
// knows no files but the previewed pages' own folders.
//
// A page is loaded from "mirel-preview://<folder token>/<path>", a custom
// scheme served by HtmlPreviewSchemeHandler from that folder alone (no "..",
// no symlink or link out of it, no hidden files). Every other request of a page (file:,
// http:, ws: …) is blocked in the profile, and the views hand navigations to
// other places to the desktop's browser through openExternally() instead of
// loading them, once the user clicked and confirmed the address.
#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QQuickWebEngineProfile>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

namespace mirel::app {

class HtmlPreviewSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    static QByteArray schemeName();
    // Registers the scheme with the web engine; needs to run before the
    // engine's first profile is made (its own or the views' default one).
    static void registerScheme();

    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // The host under which `folder` (canonical) is served, made on first ask:
    // an unguessable token, so one page cannot name another page's folder.
    QString hostFor(const QString& folder);
    QString folderOf(const QString& host) const { return folders_.value(host); }

    void requestStarted(QWebEngineUrlRequestJob* job) override;

Q_SIGNALS:
    // The file at `filePath` was handed out as `url`.
    void served(const QUrl& url, const QString& filePath);

private:
    QHash<QString, QString> folders_; // host → folder
    QHash<QString, QString> hosts_;   // folder → host
};

// Blocks every request of a previewed page that is not to the preview scheme
// (remote URLs, file: and anything else a page may try).
class HtmlPreviewRequestFilter : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

class HtmlPreviewHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QQuickWebEngineProfile* profile READ profile CONSTANT)
public:
    explicit HtmlPreviewHost(QObject* parent = nullptr);
    ~HtmlPreviewHost() override;

    QQuickWebEngineProfile* profile() const { return profile_; }

    // The Chromium switches that keep WebRTC off the network; added to
    // QTWEBENGINE_CHROMIUM_FLAGS as the module loads, before the engine starts.
    static QList<QByteArray> webRtcChromiumFlags();
    // The loopback port the web engine's proxy names: held bound by this
    // process and never listened on, so every connection to it is refused.
    // 0 when no socket could be had.
    static int refusingProxyPort();

    // The address a view loads `filePath` from; empty when the file is not a
    // regular file, is hidden, is not inside `rootPath` (when given), or its
    // folder is refused (pageRefusal()).
    Q_INVOKABLE QUrl pageUrl(const QString& filePath, const QString& rootPath) const;
    // Why the page's folder is not served, as the view shows it: the folder
    // is hidden (below the workspace root) or is the home folder itself.
    // Empty when it is served (or there is no such file).
    Q_INVOKABLE QString pageRefusal(const QString& filePath, const QString& rootPath) const;
    // Whether `url` is served from the same folder as `pageUrl`.
    Q_INVOKABLE bool sameFolder(const QUrl& url, const QUrl& pageUrl) const;
    // Whether openExternally() would hand `url` on: web and mail addresses.
    Q_INVOKABLE bool canOpenExternally(const QUrl& url) const;
    // `url` as the confirmation shows it to the user.
    Q_INVOKABLE QString displayAddress(const QUrl& url) const;
    // Hands a web or mail address to the desktop's browser (through
    // QDesktopServices, where tests can watch); anything else, file: and
    // other programs' schemes included, is not opened. True when handed.
    // The view calls it only after the user clicked and confirmed.
    Q_INVOKABLE bool openExternally(const QUrl& url) const;

Q_SIGNALS:
    void served(const QUrl& url, const QString& filePath);

private:
    HtmlPreviewSchemeHandler* handler_ = nullptr;
    HtmlPreviewRequestFilter* filter_ = nullptr;
    QQuickWebEngineProfile* profile_ = nullptr;
};

} // namespace mirel::app
