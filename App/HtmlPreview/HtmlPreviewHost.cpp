#include "HtmlPreview/HtmlPreviewHost.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "Preview/PreviewFolderPath.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirel::app {

namespace {

// WebRTC opens UDP sockets and TCP connections of its own (STUN, TURN, ICE
// checks to any address a page names), past the request filter. The web
// engine reads its command line once, as it starts, so this has to be in
// place before the first profile is made: the preview is the only user of
// the web engine in the app.
void turnWebRtcNetworkingOff() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const QByteArray& flag : HtmlPreviewHost::webRtcChromiumFlags()) {
        if (!flags.split(' ').contains(flag)) {
            flags += (flags.isEmpty() ? "" : " ") + flag;
        }
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

// The scheme goes in as soon as the module is loaded: a web view makes the
// engine's default profile as it is built, which closes the scheme list.
const bool schemeRegistered = [] {
    turnWebRtcNetworkingOff();
    HtmlPreviewSchemeHandler::registerScheme();
    return true;
}();

QString randomToken() {
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

// Schemes that never leave the page's own memory.
bool isInMemoryScheme(const QString& scheme) {
    return scheme == QLatin1String("data") || scheme == QLatin1String("blob") ||
           scheme == QLatin1String("about");
}

} // namespace

QByteArray HtmlPreviewSchemeHandler::schemeName() {
    return QByteArrayLiteral("mirel-preview");
}

void HtmlPreviewSchemeHandler::registerScheme() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    QWebEngineUrlScheme scheme(schemeName());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // A secure origin of its own per folder, not local content: the web
    // engine then keeps file: out of its reach, and fetch() works within it.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QString HtmlPreviewSchemeHandler::hostFor(const QString& folder) {
    auto it = hosts_.constFind(folder);
    if (it != hosts_.constEnd()) {
        return *it;
    }
    const QString host = randomToken();
    hosts_.insert(folder, host);
    folders_.insert(host, folder);
    return host;
}

void HtmlPreviewSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    const QString host = url.host();
    const QString folder = folders_.value(host);
    if (folder.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // A page of one folder may not load from another's.
    const QUrl initiator = job->initiator();
    if (initiator.isValid() && !initiator.isEmpty() &&
        (initiator.scheme() != QString::fromLatin1(schemeName()) || initiator.host() != host)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (job->requestMethod() != QByteArrayLiteral("GET")) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const PreviewFolderLookup found = PreviewFolderPath::resolve(folder, url.path(QUrl::FullyDecoded));
    switch (found.outcome) {
    case PreviewFolderLookup::Outcome::refused:
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    case PreviewFolderLookup::Outcome::notFound:
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    case PreviewFolderLookup::Outcome::file:
        break;
    }
    auto* file = new QFile(found.filePath, job);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    static const QMimeDatabase mimes;
    QByteArray type = mimes.mimeTypeForFile(found.filePath, QMimeDatabase::MatchExtension).name().toLatin1();
    if (type.startsWith("text/") || type == "application/javascript" || type == "application/json" ||
        type == "image/svg+xml") {
        type += ";charset=utf-8";
    }
    job->reply(type, file);
    Q_EMIT served(url, found.filePath);
}

void HtmlPreviewRequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QString scheme = info.requestUrl().scheme();
    if (scheme != QString::fromLatin1(HtmlPreviewSchemeHandler::schemeName()) && !isInMemoryScheme(scheme)) {
        info.block(true);
    }
}

HtmlPreviewHost::HtmlPreviewHost(QObject* parent) : QObject(parent) {
    (void)schemeRegistered;
    HtmlPreviewSchemeHandler::registerScheme();
    handler_ = new HtmlPreviewSchemeHandler(this);
    filter_ = new HtmlPreviewRequestFilter(this);
    profile_ = new QQuickWebEngineProfile(this);
    // Nothing a page stores (cookies, local storage, cache) outlives the
    // process or reaches the disk.
    profile_->setOffTheRecord(true);
    profile_->setHttpCacheType(QQuickWebEngineProfile::NoCache);
    profile_->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    profile_->setSpellCheckEnabled(false);
    profile_->installUrlSchemeHandler(HtmlPreviewSchemeHandler::schemeName(), handler_);
    profile_->setUrlRequestInterceptor(filter_);
    connect(handler_, &HtmlPreviewSchemeHandler::served, this, &HtmlPreviewHost::served);
}

HtmlPreviewHost::~HtmlPreviewHost() {
    if (profile_) {
        profile_->removeAllUrlSchemeHandlers();
        profile_->setUrlRequestInterceptor(nullptr);
    }
}

int HtmlPreviewHost::refusingProxyPort() {
    // A loopback port that this process holds bound and never listens on:
    // the kernel refuses every connection to it, and no other program can
    // listen there while the app runs (the socket is bound without
    // SO_REUSEADDR, so no later bind to the port succeeds). A fixed port
    // (the discard port) could be taken by anyone, and a relay listening on
    // it would carry what a page sends. The socket lives as long as the
    // process.
    static const int port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return 0;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ::close(fd);
            return 0;
        }
        return int(ntohs(address.sin_port));
    }();
    return port;
}

QList<QByteArray> HtmlPreviewHost::webRtcChromiumFlags() {
    // No UDP unless through a proxy, and Chromium proxies no UDP: no STUN,
    // no UDP TURN, no connectivity check. What that leaves WebRTC, TCP to a
    // TURN server, goes through the engine's proxy, and the proxy is a port
    // that refuses every connection (refusingProxyPort()), for loopback
    // addresses too. Nothing else of a previewed page uses the proxy: its
    // own scheme is served in the process, and every other request is
    // blocked before it is made. Should no socket be had (the process is out
    // of descriptors as it starts), the proxy is the local discard port.
    const int port = refusingProxyPort();
    const QByteArray proxy = port > 0 ? QByteArrayLiteral("socks5://127.0.0.1:") + QByteArray::number(port)
                                      : QByteArrayLiteral("socks5://127.0.0.1:9");
    return {QByteArrayLiteral("--force-webrtc-ip-handling-policy=disable_non_proxied_udp"),
            QByteArrayLiteral("--proxy-server=") + proxy,
            QByteArrayLiteral("--proxy-bypass-list=<-loopback>")};
}

QString HtmlPreviewHost::pageRefusal(const QString& filePath, const QString& rootPath) const {
    if (filePath.isEmpty() || !QFileInfo(filePath).isFile()) {
        return {};
    }
    switch (PreviewFolderPath::pageFolderRefusal(rootPath, filePath, QDir::homePath())) {
    case PageFolderRefusal::none:
        return {};
    case PageFolderRefusal::hidden:
        return QCoreApplication::translate("L10n", "隐藏文件夹中的网页不予预览");
    case PageFolderRefusal::home:
        return QCoreApplication::translate("L10n", "主文件夹中的网页不予预览");
    }
    return {};
}

QUrl HtmlPreviewHost::pageUrl(const QString& filePath, const QString& rootPath) const {
    const QFileInfo file(filePath);
    if (filePath.isEmpty() || !file.isFile()) {
        return {};
    }
    // The page is served with its whole folder: never a folder of keys and
    // settings.
    if (!pageRefusal(filePath, rootPath).isEmpty()) {
        return {};
    }
    const QString canonical = file.canonicalFilePath();
    // The folder never serves hidden files, the page itself included.
    if (QFileInfo(canonical).fileName().startsWith(QLatin1Char('.'))) {
        return {};
    }
    if (!rootPath.isEmpty() && PreviewFolderPath::relativeUrlPath(rootPath, canonical).isEmpty()) {
        return {};
    }
    const QString folder = QFileInfo(canonical).absolutePath();
    QUrl url;
    url.setScheme(QString::fromLatin1(HtmlPreviewSchemeHandler::schemeName()));
    url.setHost(handler_->hostFor(folder));
    url.setPath(QLatin1Char('/') + QFileInfo(canonical).fileName());
    return url;
}

bool HtmlPreviewHost::sameFolder(const QUrl& url, const QUrl& pageUrl) const {
    const QString scheme = QString::fromLatin1(HtmlPreviewSchemeHandler::schemeName());
    return url.scheme() == scheme && pageUrl.scheme() == scheme && !url.host().isEmpty() &&
           url.host() == pageUrl.host();
}

bool HtmlPreviewHost::canOpenExternally(const QUrl& url) const {
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("mailto"));
}

QString HtmlPreviewHost::displayAddress(const QUrl& url) const {
    // Encoded as sent: a look-alike host shows as its "xn--" form, and no
    // decoded character hides what the address carries.
    return url.toString(QUrl::FullyEncoded);
}

bool HtmlPreviewHost::openExternally(const QUrl& url) const {
    if (!canOpenExternally(url)) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace mirel::app
