// The live HTML preview with the real web engine, offscreen, over real
// workspace files: a page renders and runs its scripts, reloads when its
// files change (keeping its place), reaches nothing outside its folder (nor
// the network through WebRTC), is not served from a hidden or the home
// folder, and hands links to other places to the desktop's browser only
// after the user's own click and confirmation.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "LocalHttpServer.h"
#include "MirelTokens.h"
#include "PreviewViewHarness.h"
#include "TempDir.h"
#include "WindowDriver.h"

using mirel::apptest::PreviewViewHarness;
using mirel::apptest::qmlString;
using mirel::testing::WindowDriver;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const QString& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text.toStdString();
}

// Writes a new file beside `path` and renames it over, as editors save.
void saveAtomically(const fs::path& path, const QString& text) {
    const fs::path temp = path.parent_path() / (".tmp-" + path.filename().string());
    writeFile(temp, text);
    fs::rename(temp, path);
}

QString q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Records what the app hands to the desktop's browser.
class BrowserSeam : public QObject {
    Q_OBJECT
public:
    BrowserSeam() {
        for (const char* scheme : {"http", "https", "mailto", "file"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    ~BrowserSeam() override {
        for (const char* scheme : {"http", "https", "mailto", "file"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

// A workspace root with a site folder and, beside it, what the site must
// never reach; HOME holds a key file as the user's own would.
struct Workspace {
    mirel::testing::TempHome home;
    fs::path root = home.path() / "ws";
    fs::path site = root / "site";
    fs::path credentials = home.path() / ".qex" / ".credentials.yaml";
    Workspace() {
        writeFile(credentials, QStringLiteral("api_key: sk-never-shown\n"));
        writeFile(
            root / "outside.html",
            QStringLiteral("<p>outside-page</p><script>parent.postMessage('leaked:outside', '*')</script>"));
        writeFile(root / "secret.txt", QStringLiteral("secret-outside"));
    }
};

// A UDP socket and a TCP listener on one port of 127.0.0.1 that count the
// datagrams and connections that arrive.
class NetworkListener {
public:
    // One port number for both: a free UDP port is taken first, and when its
    // number is taken for TCP (by another socket of this process, say),
    // another one is tried.
    NetworkListener() {
        for (int attempt = 0; attempt < 50 && port_ == 0; ++attempt) {
            closeSockets();
            udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof address;
            if (udp_ < 0 || tcp_ < 0 ||
                ::bind(udp_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::getsockname(udp_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
                ::bind(tcp_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(tcp_, 16) != 0) {
                continue;
            }
            port_ = ntohs(address.sin_port);
        }
    }
    ~NetworkListener() { closeSockets(); }
    int port() const { return port_; }
    int datagrams() {
        char buffer[2048];
        while (::recv(udp_, buffer, sizeof buffer, 0) >= 0) {
            ++datagrams_;
        }
        return datagrams_;
    }
    int connections() {
        for (int fd; (fd = ::accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ::close(fd);
            ++connections_;
        }
        return connections_;
    }

private:
    void closeSockets() {
        for (int* fd : {&udp_, &tcp_}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

    int udp_ = -1;
    int tcp_ = -1;
    int port_ = 0;
    int datagrams_ = 0;
    int connections_ = 0;
};

class Preview {
public:
    explicit Preview(const fs::path& page, const fs::path& root, int width = 800, int height = 600) {
        loaded =
            h.load(QStringLiteral("id: box\n"
                                  "property var result\n"
                                  "property int results: 0\n"
                                  "function run(script) { view.webView.runJavaScript(script, function (r) {"
                                  " box.result = r; box.results += 1 }) }\n"
                                  "HtmlPreviewView { id: view; objectName: \"view\"; anchors.fill: parent;"
                                  " filePath: %1; rootPath: %2 }")
                       .arg(qmlString(q(page)), qmlString(q(root))),
                   width, height);
        view = h.one(QStringLiteral("view"));
    }

    int loads() const { return view->property("loadCount").toInt(); }
    bool waitForLoads(int count) {
        return WindowDriver::waitUntilBusy([&] { return loads() >= count; }, std::chrono::seconds(20));
    }
    QVariant run(const QString& script) {
        const int before = h.root->property("results").toInt();
        QMetaObject::invokeMethod(h.root.get(), "run", Q_ARG(QVariant, script));
        if (!WindowDriver::waitUntilBusy([&] { return h.root->property("results").toInt() > before; })) {
            return QStringLiteral("<no answer>");
        }
        return h.root->property("result");
    }
    // Waits until `script` gives something other than null or undefined.
    QVariant waitFor(const QString& script, int timeoutMs = 15000) {
        QVariant value;
        WindowDriver::waitUntilBusy(
            [&] {
                value = run(script);
                return value.isValid() && !value.isNull();
            },
            std::chrono::milliseconds(timeoutMs));
        return value;
    }
    QString pageText() {
        return run(QStringLiteral("document.body ? document.body.innerText : ''")).toString();
    }
    double scrollY() { return run(QStringLiteral("window.scrollY")).toDouble(); }

    PreviewViewHarness h;
    QQuickItem* loaded = nullptr;
    QQuickItem* view = nullptr;
};

// The open link confirmation, or null while none is shown.
QQuickItem* linkConfirm(Preview& p) {
    return p.h.one(QStringLiteral("preview.html.openLink"), p.h.window->contentItem());
}

// Clicks the middle of the page's element `id` with the mouse, as a user does.
bool clickElement(Preview& p, const QString& id) {
    const QVariant rect =
        p.run(QStringLiteral("(function () { const r = document.getElementById('%1').getBoundingClientRect();"
                             " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                  .arg(id));
    const QVariantList at = rect.toList();
    auto* web = qobject_cast<QQuickItem*>(p.view->property("webView").value<QObject*>());
    if (at.size() != 2 || !web) {
        return false;
    }
    const qreal zoom = web->property("zoomFactor").toReal();
    const QPointF local(at[0].toReal() * zoom, at[1].toReal() * zoom);
    return WindowDriver(p.h.window.get()).clickAt(web, local);
}

QString tallPage(const QString& word) {
    return QStringLiteral("<!doctype html><html><head><link rel=stylesheet href=\"style.css\"></head>"
                          "<body><p id=word>%1</p><div style=\"height:6000px\"></div></body></html>")
        .arg(word);
}

} // namespace

class HtmlPreviewTest : public QObject {
    Q_OBJECT
public:
    // Before the application exists, as the app's entry does.
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

private Q_SLOTS:
    void rendersThePageWithItsFolderAndScripts() {
        Workspace ws;
        writeFile(ws.site / "index.html",
                  QStringLiteral("<!doctype html><html><head><link rel=stylesheet href=\"css/site.css\">"
                                 "<script src=\"app.js\"></script></head>"
                                 "<body><h1 id=title>Hello 工作区</h1></body></html>"));
        writeFile(ws.site / "css" / "site.css", QStringLiteral("h1 { color: rgb(1, 2, 3); }"));
        writeFile(ws.site / "app.js",
                  QStringLiteral("document.addEventListener('DOMContentLoaded', function () {"
                                 " document.body.dataset.ran = 'yes'; });"));
        Preview p(ws.site / "index.html", ws.root);
        QVERIFY(p.loaded);
        QVERIFY(p.waitForLoads(1));
        QCOMPARE(p.run(QStringLiteral("document.getElementById('title').textContent")).toString(),
                 QStringLiteral("Hello 工作区"));
        QCOMPARE(p.run(QStringLiteral("getComputedStyle(document.getElementById('title')).color")).toString(),
                 QStringLiteral("rgb(1, 2, 3)"));
        QCOMPARE(p.run(QStringLiteral("document.body.dataset.ran")).toString(), QStringLiteral("yes"));
        // The app's thin scroll bars, put in by a script of the view's own.
        QCOMPARE(p.run(QStringLiteral("!!document.getElementById('mirel-sleek-scrollbar')")).toBool(), true);
        // The page's own scheme, not file:, and a profile that keeps nothing.
        QCOMPARE(p.run(QStringLiteral("location.protocol")).toString(), QStringLiteral("mirel-preview:"));
        QObject* web = p.view->property("webView").value<QObject*>();
        QVERIFY(web);
        QObject* profile = web->property("profile").value<QObject*>();
        QVERIFY(profile);
        QCOMPARE(profile->property("offTheRecord").toBool(), true);
    }

    void aPageOutsideItsWorkspaceRootIsNotLoaded() {
        Workspace ws;
        writeFile(ws.home.path() / "elsewhere" / "page.html", QStringLiteral("<p>elsewhere</p>"));
        Preview p(ws.home.path() / "elsewhere" / "page.html", ws.root);
        QVERIFY(p.loaded);
        QVERIFY(p.waitForLoads(1));
        QVERIFY(p.view->property("pageUrl").toUrl().isEmpty());
        QVERIFY(!p.pageText().contains(QStringLiteral("elsewhere")));
    }

    void reloadsWhenItsFilesChangeKeepingTheScrollPosition_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("page written in place") << QStringLiteral("page");
        QTest::newRow("page saved by rename") << QStringLiteral("rename");
        QTest::newRow("style sheet it loaded") << QStringLiteral("css");
        QTest::newRow("reload asked, file unchanged") << QStringLiteral("token");
    }
    void reloadsWhenItsFilesChangeKeepingTheScrollPosition() {
        QFETCH(QString, change);
        Workspace ws;
        const fs::path page = ws.site / "index.html";
        writeFile(page, tallPage(QStringLiteral("first")));
        writeFile(ws.site / "style.css", QStringLiteral("p { color: rgb(0, 0, 0); }"));
        Preview p(page, ws.root);
        QVERIFY(p.loaded);
        QVERIFY(p.waitForLoads(1));
        p.run(QStringLiteral("window.scrollTo(0, 1234)"));
        QTRY_COMPARE(p.scrollY(), 1234.0);
        const int before = p.loads();

        if (change == QLatin1String("page")) {
            writeFile(page, tallPage(QStringLiteral("second")));
        } else if (change == QLatin1String("rename")) {
            saveAtomically(page, tallPage(QStringLiteral("second")));
        } else if (change == QLatin1String("css")) {
            writeFile(ws.site / "style.css", QStringLiteral("p { color: rgb(9, 8, 7); }"));
        } else {
            p.view->setProperty("reloadToken", 1);
        }
        QVERIFY(p.waitForLoads(before + 1));
        if (change == QLatin1String("token")) {
            QCOMPARE(p.run(QStringLiteral("document.getElementById('word').textContent")).toString(),
                     QStringLiteral("first"));
        } else if (change == QLatin1String("css")) {
            QTRY_COMPARE(
                p.run(QStringLiteral("getComputedStyle(document.getElementById('word')).color")).toString(),
                QStringLiteral("rgb(9, 8, 7)"));
        } else {
            QTRY_COMPARE(p.run(QStringLiteral("document.getElementById('word').textContent")).toString(),
                         QStringLiteral("second"));
        }
        QTRY_COMPARE(p.scrollY(), 1234.0);

        // The watch goes on after a rename: a later write reloads as well.
        const int after = p.loads();
        saveAtomically(page, tallPage(QStringLiteral("third")));
        QVERIFY(p.waitForLoads(after + 1));
        QTRY_COMPARE(p.run(QStringLiteral("document.getElementById('word').textContent")).toString(),
                     QStringLiteral("third"));
    }

    // Deleted, the page gives way to the text the stage passed in; written
    // again, it is shown from the file again.
    void aDeletedPageShowsTheFallbackUntilItComesBack() {
        Workspace ws;
        const fs::path page = ws.site / "index.html";
        writeFile(page, tallPage(QStringLiteral("on-disk")));
        Preview p(page, ws.root);
        QVERIFY(p.loaded);
        p.view->setProperty("fallbackHtml", QStringLiteral("<p id=word>fallback</p>"));
        QVERIFY(p.waitForLoads(1));
        QTRY_COMPARE(p.run(QStringLiteral("document.getElementById('word').textContent")).toString(),
                     QStringLiteral("on-disk"));

        int before = p.loads();
        fs::remove(page);
        QVERIFY(p.waitForLoads(before + 1));
        QTRY_COMPARE(p.run(QStringLiteral("document.getElementById('word').textContent")).toString(),
                     QStringLiteral("fallback"));
        QVERIFY(p.view->property("pageUrl").toUrl().isEmpty());

        before = p.loads();
        writeFile(page, tallPage(QStringLiteral("back")));
        QVERIFY(p.waitForLoads(before + 1));
        QTRY_COMPARE(p.run(QStringLiteral("document.getElementById('word').textContent")).toString(),
                     QStringLiteral("back"));
        QCOMPARE(p.run(QStringLiteral("location.protocol")).toString(), QStringLiteral("mirel-preview:"));
    }

    void aBurstOfWritesGivesOneReload() {
        Workspace ws;
        const fs::path page = ws.site / "index.html";
        writeFile(page, tallPage(QStringLiteral("0")));
        Preview p(page, ws.root);
        QVERIFY(p.loaded);
        QVERIFY(p.waitForLoads(1));
        const int before = p.loads();
        for (int i = 1; i <= 3; ++i) {
            writeFile(page, tallPage(QString::number(i)));
            QTest::qWait(40);
        }
        QVERIFY(p.waitForLoads(before + 1));
        QTest::qWait(600);
        QCOMPARE(p.loads(), before + 1);
        QCOMPARE(p.run(QStringLiteral("document.getElementById('word').textContent")).toString(),
                 QStringLiteral("3"));
    }

    // Every way the page tries to read outside its folder gets nothing: the
    // user's key file through file:, files beside the folder through "..",
    // an encoded ".." and iframes, another preview's folder, and the network;
    // a file of its own folder loads (so the page's probes do run).
    void thePageReachesNothingOutsideItsFolder() {
        Workspace ws;
        mirel::testing::LocalHttpServer server(
            [](const mirel::testing::HttpRequest&, mirel::testing::HttpResponder& r) {
                r.respond(200, "remote-body");
            });
        writeFile(ws.site / "data.txt", QStringLiteral("inside-data"));
        writeFile(ws.site / ".env", QStringLiteral("TOKEN=inside-secret"));
        writeFile(ws.root / "other" / "other.html", QStringLiteral("<p>other</p>"));
        writeFile(ws.root / "other" / "secret.txt", QStringLiteral("other-secret"));

        // Another preview's folder, served under its own address.
        Preview other(ws.root / "other" / "other.html", ws.root);
        QVERIFY(other.loaded);
        QVERIFY(other.waitForLoads(1));
        const QString otherSecret =
            other.view->property("pageUrl").toUrl().resolved(QUrl(QStringLiteral("secret.txt"))).toString();

        const QString credentials = QUrl::fromLocalFile(q(ws.credentials)).toString();
        const QString outsideFile = QUrl::fromLocalFile(q(ws.root / "outside.html")).toString();
        const QString remote = QString::fromStdString(server.baseUrl()) + QStringLiteral("/probe");
        // fetch() and XMLHttpRequest each, for every address.
        QString probePage = QStringLiteral(
            "<!doctype html><html><body><p>probe</p><script>\n"
            "window.leaks = [];\n"
            "window.addEventListener('message', function (e) { window.leaks.push(String(e.data)); });\n"
            "function viaFetch(url) {\n"
            "  return fetch(url).then(function (r) { return r.ok ? r.text() : 'status ' + r.status; })\n"
            "    .catch(function () { return 'blocked'; });\n"
            "}\n"
            "function viaXhr(url) {\n"
            "  return new Promise(function (done) {\n"
            "    try {\n"
            "      var x = new XMLHttpRequest(); x.open('GET', url);\n"
            "      x.onload = function () { done(x.status === 200 || x.status === 0 ? x.responseText : "
            "'status ' + x.status); };\n"
            "      x.onerror = function () { done('blocked'); }; x.send();\n"
            "    } catch (e) { done('blocked'); }\n"
            "  });\n"
            "}\n"
            "var urls = { credentials: @CREDENTIALS@, dotdot: '../secret.txt', encoded: '/..%2Fsecret.txt',\n"
            "  encodedDots: '/%2e%2e/secret.txt', otherFolder: @OTHER_SECRET@, remote: @REMOTE@, dotfile: "
            "'.env',\n"
            "  own: 'data.txt' };\n"
            "var names = Object.keys(urls), jobs = [], keys = [];\n"
            "names.forEach(function (n) {\n"
            "  keys.push(n + '.fetch'); jobs.push(viaFetch(urls[n]));\n"
            "  keys.push(n + '.xhr'); jobs.push(viaXhr(urls[n]));\n"
            "});\n"
            "Promise.all(jobs).then(function (values) {\n"
            "  var out = {}; keys.forEach(function (k, i) { out[k] = values[i]; });\n"
            "  window.results = out;\n"
            "});\n"
            "for (const src of [@OUTSIDE_FILE@, '../outside.html', @OTHER_PAGE@]) {\n"
            "  const f = document.createElement('iframe'); f.src = src; document.body.appendChild(f);\n"
            "}\n"
            "</script></body></html>");
        probePage.replace(QStringLiteral("@CREDENTIALS@"), qmlString(credentials))
            .replace(QStringLiteral("@OTHER_SECRET@"), qmlString(otherSecret))
            .replace(QStringLiteral("@REMOTE@"), qmlString(remote))
            .replace(QStringLiteral("@OUTSIDE_FILE@"), qmlString(outsideFile))
            .replace(QStringLiteral("@OTHER_PAGE@"), qmlString(other.view->property("pageUrl").toString()));
        writeFile(ws.site / "index.html", probePage);
        Preview p(ws.site / "index.html", ws.root);
        QVERIFY(p.loaded);
        QVERIFY(p.waitForLoads(1));
        const QVariant results =
            p.waitFor(QStringLiteral("window.results ? JSON.stringify(window.results) : null"));
        const QJsonObject got = QJsonDocument::fromJson(results.toString().toUtf8()).object();
        QCOMPARE(got.size(), 16);
        // A file of its own folder loads (fetch() of the preview's scheme
        // needs a newer web engine than Debian's; XMLHttpRequest has it).
        QCOMPARE(got.value(QStringLiteral("own.xhr")).toString(), QStringLiteral("inside-data"));
        for (auto it = got.constBegin(); it != got.constEnd(); ++it) {
            if (it.key().startsWith(QLatin1String("own."))) {
                continue;
            }
            const QString name = it.key();
            const QString value = it.value().toString();
            QVERIFY2(value == QLatin1String("blocked") || value.startsWith(QLatin1String("status 4")),
                     qPrintable(QStringLiteral("%1 gave %2").arg(name, value)));
        }
        QVERIFY(!results.toString().contains(QStringLiteral("sk-never-shown")));
        QVERIFY(!results.toString().contains(QStringLiteral("inside-secret")));
        QVERIFY(server.requests().empty());

        // The frames had their time to load and report; none of them did,
        // and none shows a document the page can read.
        QTest::qWait(800);
        QCOMPARE(p.run(QStringLiteral("JSON.stringify(window.leaks)")).toString(), QStringLiteral("[]"));
        const QString frames =
            p.run(QStringLiteral(
                      "JSON.stringify(Array.from(document.querySelectorAll('iframe')).map(function (f) {"
                      " try { return f.contentDocument && f.contentDocument.body ? "
                      "f.contentDocument.body.innerText : ''; }"
                      " catch (e) { return ''; } }))"))
                .toString();
        QVERIFY2(!frames.contains(QStringLiteral("other")) && !frames.contains(QStringLiteral("leaked")),
                 qPrintable(frames));
        QVERIFY(server.requests().empty());
    }

    void grantsNoPermission() {
        Workspace ws;
        writeFile(
            ws.site / "index.html",
            QStringLiteral("<script>Notification.requestPermission().then(function (p) {"
                           " window.notify = p; });"
                           "navigator.geolocation.getCurrentPosition(function () { window.geo = 'granted'; },"
                           " function (e) { window.geo = 'denied ' + e.code; });</script>"));
        Preview p(ws.site / "index.html", ws.root);
        QVERIFY(p.loaded);
        QVERIFY(p.waitForLoads(1));
        QCOMPARE(p.waitFor(QStringLiteral("window.notify || null")).toString(), QStringLiteral("denied"));
        QVERIFY(
            p.waitFor(QStringLiteral("window.geo || null")).toString().startsWith(QLatin1String("denied")));
    }

    // A link to another place goes nowhere while only the page's script
    // follows it; a link to a file or another program is not opened at all;
    // a link within the folder loads here.
    void linksOutOfTheFolderGoToTheBrowser() {
        Workspace ws;
        BrowserSeam browser;
        writeFile(ws.site / "next.html", QStringLiteral("<p id=next>next page</p>"));
        writeFile(ws.site / "index.html",
                  QStringLiteral("<p id=here>start</p>"
                                 "<a id=web href=\"https://example.org/docs?q=1\">web</a>"
                                 "<a id=file href=\"%1\">file</a>"
                                 "<a id=up href=\"../outside.html\">up</a>"
                                 "<a id=tool href=\"ssh://host\">tool</a>"
                                 "<a id=next href=\"next.html\">next</a>")
                      .arg(QUrl::fromLocalFile(q(ws.credentials)).toString()));
        Preview p(ws.site / "index.html", ws.root);
        QVERIFY(p.loaded);
        QVERIFY(p.waitForLoads(1));
        const QUrl page = p.view->property("webView").value<QObject*>()->property("url").toUrl();

        for (const char* id : {"web", "file", "tool"}) {
            p.run(QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
        }
        QTest::qWait(500);
        QVERIFY(browser.opened.isEmpty());
        QVERIFY(!linkConfirm(p));
        QCOMPARE(p.view->property("webView").value<QObject*>()->property("url").toUrl(), page);
        QCOMPARE(p.run(QStringLiteral("document.getElementById('here').textContent")).toString(),
                 QStringLiteral("start"));

        // ".." stops at the folder's top: the link asks the folder for a
        // page it does not hold, and the page beside the folder stays unseen.
        int before = p.loads();
        p.run(QStringLiteral("document.getElementById('up').click()"));
        QVERIFY(p.waitForLoads(before + 1));
        QVERIFY(!p.pageText().contains(QStringLiteral("outside-page")));
        QVERIFY(browser.opened.isEmpty());

        p.view->property("webView").value<QObject*>()->setProperty("url", page);
        QVERIFY(p.waitForLoads(before + 2));
        before = p.loads();
        p.run(QStringLiteral("document.getElementById('next').click()"));
        QVERIFY(p.waitForLoads(before + 1));
        QTRY_COMPARE(p.pageText(), QStringLiteral("next page"));
        QVERIFY(browser.opened.isEmpty());
    }

    // What a page's own script does (clicks on links, dispatched events,
    // location changes, window.open, timers) opens nothing and asks nothing.
    void aPageScriptOpensNothing() {
        Workspace ws;
        BrowserSeam browser;
        writeFile(
            ws.site / "index.html",
            QStringLiteral(
                "<a id=a href=\"https://example.org/a?secret=1\">a</a>"
                "<a id=b href=\"https://example.org/b\" target=_blank>b</a>"
                "<script>\n"
                "function tryAll() {\n"
                "  document.getElementById('a').click();\n"
                "  document.getElementById('b').click();\n"
                "  document.getElementById('a').dispatchEvent(new MouseEvent('click', {bubbles: true}));\n"
                "  setTimeout(function () { document.getElementById('a').click(); }, 50);\n"
                "  setTimeout(function () { window.open('https://example.org/open'); }, 100);\n"
                "  setTimeout(function () { location.href = 'https://example.org/href'; }, 150);\n"
                "  setTimeout(function () { document.body.dataset.done = 'yes'; }, 200);\n"
                "}\n"
                "</script>"));
        Preview p(ws.site / "index.html", ws.root);
        QVERIFY(p.loaded);
        QVERIFY(p.waitForLoads(1));
        p.run(QStringLiteral("tryAll()"));
        QCOMPARE(p.waitFor(QStringLiteral("document.body.dataset.done || null")).toString(),
                 QStringLiteral("yes"));
        QTest::qWait(600);
        QVERIFY2(browser.opened.isEmpty(), qPrintable(browser.opened.value(0).toString()));
        QVERIFY(!linkConfirm(p));
    }

    // The user's own click on a link asks first, showing the address; only
    // "打开" hands it to the browser, and one click asks once.
    void aRealClickAsksAndOpensOnlyOnConfirm() {
        Workspace ws;
        BrowserSeam browser;
        writeFile(ws.site / "index.html",
                  QStringLiteral("<body style=\"margin:0\"><a id=web href=\"https://example.org/docs?q=1\""
                                 " style=\"display:block;width:400px;height:300px\">web</a>"
                                 "<a id=tab href=\"https://example.org/tab\" target=_blank"
                                 " style=\"display:block;width:400px;height:300px\">tab</a></body>"));
        Preview p(ws.site / "index.html", ws.root, 1000, 800);
        QVERIFY(p.loaded);
        QVERIFY(p.waitForLoads(1));
        QTest::qWait(300); // the page laid out and shown

        QVERIFY(clickElement(p, QStringLiteral("web")));
        QQuickItem* dialog = nullptr;
        QTRY_VERIFY((dialog = linkConfirm(p)) != nullptr);
        QCOMPARE(PreviewViewHarness::plainText(
                     p.h.one(QStringLiteral("preview.html.openLink.address"), p.h.window->contentItem())),
                 QStringLiteral("https://example.org/docs?q=1"));
        QVERIFY(
            WindowDriver(p.h.window.get())
                .click(p.h.one(QStringLiteral("preview.html.openLink.cancel"), p.h.window->contentItem())));
        QTRY_VERIFY(!linkConfirm(p));
        QTest::qWait(300);
        QVERIFY(browser.opened.isEmpty());

        QVERIFY(clickElement(p, QStringLiteral("web")));
        QTRY_VERIFY(linkConfirm(p));
        QVERIFY(
            WindowDriver(p.h.window.get())
                .click(p.h.one(QStringLiteral("preview.html.openLink.confirm"), p.h.window->contentItem())));
        QTRY_COMPARE(browser.opened.size(), 1);
        QCOMPARE(browser.opened.first(), QUrl(QStringLiteral("https://example.org/docs?q=1")));
        QTRY_VERIFY(!linkConfirm(p));

        // A link that opens a new window asks the same way.
        QVERIFY(clickElement(p, QStringLiteral("tab")));
        QTRY_VERIFY(linkConfirm(p));
        QCOMPARE(PreviewViewHarness::plainText(
                     p.h.one(QStringLiteral("preview.html.openLink.address"), p.h.window->contentItem())),
                 QStringLiteral("https://example.org/tab"));
        QVERIFY(
            WindowDriver(p.h.window.get())
                .click(p.h.one(QStringLiteral("preview.html.openLink.confirm"), p.h.window->contentItem())));
        QTRY_COMPARE(browser.opened.size(), 2);
        QCOMPARE(browser.opened.last(), QUrl(QStringLiteral("https://example.org/tab")));

        // Long after the click, the page's script gets no second chance.
        QTest::qWait(1800);
        p.run(QStringLiteral("document.getElementById('web').click()"));
        QTest::qWait(500);
        QVERIFY(!linkConfirm(p));
        QCOMPARE(browser.opened.size(), 2);
    }

    // WebRTC reaches the network past the request filter (STUN, TURN and
    // connectivity checks to any address the page names): in the preview it
    // sends no datagram and opens no connection, however the page asks.
    void webRtcSendsNoDatagram() {
        Workspace ws;
        NetworkListener listener;
        QVERIFY(listener.port() > 0);
        QString page = QStringLiteral(
            "<script>\n"
            "window.report = [];\n"
            "const server = '127.0.0.1:@PORT@';\n"
            "async function run() {\n"
            "  if (typeof RTCPeerConnection === 'undefined') { window.report.push('no-api'); return; }\n"
            "  const a = new RTCPeerConnection({iceServers: [{urls: 'stun:' + server},\n"
            "    {urls: 'turn:' + server + '?transport=udp', username: 'u', credential: 'c'},\n"
            "    {urls: 'turn:' + server + '?transport=tcp', username: 'u', credential: 'c'}],\n"
            "    iceCandidatePoolSize: 2});\n"
            "  a.onicecandidate = function (e) { if (e.candidate) window.report.push(e.candidate.candidate); "
            "};\n"
            "  a.createDataChannel('d');\n"
            "  await a.setLocalDescription(await a.createOffer());\n"
            "  const b = new RTCPeerConnection();\n"
            "  await b.setRemoteDescription(a.localDescription);\n"
            "  await b.setLocalDescription(await b.createAnswer());\n"
            "  await b.addIceCandidate({candidate: 'candidate:1 1 udp 2122260223 127.0.0.1 @PORT@ typ "
            "host',\n"
            "    sdpMid: '0', sdpMLineIndex: 0});\n"
            "}\n"
            "run().catch(function (e) { window.report.push('error ' + e); })\n"
            "  .finally(function () { setTimeout(function () { window.done = true; }, 3000); });\n"
            "</script>");
        page.replace(QStringLiteral("@PORT@"), QString::number(listener.port()));
        writeFile(ws.site / "index.html", page);
        Preview p(ws.site / "index.html", ws.root);
        QVERIFY(p.loaded);
        QVERIFY(p.waitForLoads(1));
        QVERIFY(p.waitFor(QStringLiteral("window.done || null"), 20000).toBool());
        const QString report = p.run(QStringLiteral("JSON.stringify(window.report)")).toString();
        QTest::qWait(500);
        QVERIFY2(listener.datagrams() == 0 && listener.connections() == 0,
                 qPrintable(QStringLiteral("%1 datagrams, %2 connections; page saw %3")
                                .arg(listener.datagrams())
                                .arg(listener.connections())
                                .arg(report)));
        QVERIFY2(!report.contains(QStringLiteral(" udp ")) && !report.contains(QStringLiteral("srflx")) &&
                     !report.contains(QStringLiteral("relay")),
                 qPrintable(report));
    }

    // TCP TURN goes to the web engine's proxy, and the proxy is a port that
    // refuses every connection and that no relay can take: another program
    // can neither listen on it nor share it.
    void theProxyPortRefusesAndCannotBeTaken() {
        Workspace ws;
        writeFile(ws.site / "index.html", QStringLiteral("<p>page</p>"));
        Preview p(ws.site / "index.html", ws.root);
        QVERIFY(p.loaded); // the preview's module is loaded: its switches are in place
        const QByteArray prefix = QByteArrayLiteral("--proxy-server=socks5://127.0.0.1:");
        int port = 0;
        for (const QByteArray& flag : qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ')) {
            if (flag.startsWith(prefix)) {
                port = flag.mid(prefix.size()).toInt();
            }
        }
        QVERIFY(port > 0);
        QVERIFY(port != 9);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        for (const in_addr_t host : {htonl(INADDR_LOOPBACK), htonl(INADDR_ANY)}) {
            address.sin_addr.s_addr = host;
            const int relay = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            QVERIFY(relay >= 0);
            const int one = 1;
            ::setsockopt(relay, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            const int bound = ::bind(relay, reinterpret_cast<sockaddr*>(&address), sizeof address);
            const int error = errno;
            ::close(relay);
            QCOMPARE(bound, -1);
            QCOMPARE(error, EADDRINUSE);
        }
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(client >= 0);
        const int connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        const int error = errno;
        ::close(client);
        QCOMPARE(connected, -1);
        QCOMPARE(error, ECONNREFUSED);
    }

    // A page in a hidden folder, or in the home folder itself, is not served
    // (not even the stage's copy of its text runs): the view says why.
    void pagesOfHiddenFoldersAndTheHomeFolderAreRefused_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("message");
        QTest::newRow("hidden folder")
            << QStringLiteral("hidden") << QStringLiteral("隐藏文件夹中的网页不予预览");
        QTest::newRow("home folder") << QStringLiteral("home") << QStringLiteral("主文件夹中的网页不予预览");
    }
    void pagesOfHiddenFoldersAndTheHomeFolderAreRefused() {
        QFETCH(QString, where);
        QFETCH(QString, message);
        Workspace ws;
        const QString html = QStringLiteral("<p>served-page</p><script>document.title = 'ran'</script>");
        const fs::path page =
            where == QLatin1String("home") ? ws.home.path() / "page.html" : ws.root / ".config" / "page.html";
        const fs::path root = where == QLatin1String("home") ? ws.home.path() : ws.root;
        writeFile(page, html);
        PreviewViewHarness h;
        QVERIFY(
            h.load(QStringLiteral("HtmlPreviewView { id: view; objectName: \"view\"; anchors.fill: parent;"
                                  " filePath: %1; rootPath: %2; fallbackHtml: %3 }")
                       .arg(qmlString(q(page)), qmlString(q(root)), qmlString(html))));
        QQuickItem* view = h.one(QStringLiteral("view"));
        QTRY_VERIFY(view->property("loadCount").toInt() >= 1);
        QVERIFY(view->property("pageUrl").toUrl().isEmpty());
        QQuickItem* shown = h.one(QStringLiteral("preview.html.refused.message"));
        QVERIFY(shown);
        QCOMPARE(PreviewViewHarness::plainText(shown), message);
        QObject* web = view->property("webView").value<QObject*>();
        QVERIFY(web->property("title").toString() != QLatin1String("ran"));
    }

    // The toolbar's mode chips and zoom buttons, with the page laid out by
    // them: a 744-point pane fits the 1440-point design page at half size.
    void theToolbarSwitchesTheViewportAndZoomsTheActiveMode() {
        Workspace ws;
        writeFile(ws.site / "index.html", QStringLiteral("<p>page</p>"));
        Preview p(ws.site / "index.html", ws.root, 744, 600);
        QVERIFY(p.loaded);
        QVERIFY(p.waitForLoads(1));
        auto item = [&](const char* name) { return p.h.one(QString::fromLatin1(name)); };
        auto click = [&](const char* name) {
            QQuickItem* target = item(name);
            QVERIFY2(target, name);
            const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            QTest::mouseClick(p.h.window.get(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        };
        auto percent = [&] { return item("preview.html.zoomReset")->property("label").toString(); };
        QObject* web = p.view->property("webView").value<QObject*>();

        click("preview.html.mode.fixedAspect");
        click("preview.html.zoomReset");
        QTRY_COMPARE(percent(), QStringLiteral("50%"));
        QCOMPARE(item("preview.html.mode.fixedAspect")->property("current").toBool(), true);
        QCOMPARE(web->property("scale").toDouble(), 0.5);
        QCOMPARE(web->property("width").toDouble(), 1440.0);
        QCOMPARE(item("preview.html.page")->width(), 720.0);
        QCOMPARE(item("preview.html.page")->height(), 450.0);

        click("preview.html.zoomIn");
        QTRY_COMPARE(percent(), QStringLiteral("55%"));

        // The responsive mode keeps its own zoom; the fixed one comes back.
        click("preview.html.mode.responsive");
        click("preview.html.zoomReset");
        QTRY_COMPARE(percent(), QStringLiteral("100%"));
        for (int i = 0; i < 12; ++i) {
            click("preview.html.zoomOut");
        }
        QTRY_COMPARE(percent(), QStringLiteral("50%"));
        QCOMPARE(web->property("zoomFactor").toDouble(), 0.5);
        QCOMPARE(web->property("scale").toDouble(), 1.0);
        QCOMPARE(web->property("width").toDouble(), 744.0);

        // Every preview of the process shares the mode and the zooms.
        Preview second(ws.site / "index.html", ws.root, 744, 600);
        QVERIFY(second.loaded);
        QCOMPARE(second.h.one(QStringLiteral("preview.html.mode.responsive"))->property("current").toBool(),
                 true);
        QCOMPARE(second.h.one(QStringLiteral("preview.html.zoomReset"))->property("label").toString(),
                 QStringLiteral("50%"));

        click("preview.html.mode.fixedAspect");
        QTRY_COMPARE(percent(), QStringLiteral("55%"));
        click("preview.html.zoomReset");
        click("preview.html.mode.responsive");
        click("preview.html.zoomReset");
    }

    void screenshotsLightAndDark_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("mode");
        QTest::newRow("light fixed") << false << QStringLiteral("fixedAspect");
        QTest::newRow("dark fixed") << true << QStringLiteral("fixedAspect");
        QTest::newRow("light responsive") << false << QStringLiteral("responsive");
        QTest::newRow("dark responsive") << true << QStringLiteral("responsive");
    }
    void screenshotsLightAndDark() {
        QFETCH(bool, dark);
        QFETCH(QString, mode);
        const QString dir = qEnvironmentVariable("MIREL_SCREENSHOT_DIR");
        if (dir.isEmpty()) {
            QSKIP("MIREL_SCREENSHOT_DIR not set");
        }
        using mirel::design::MirelTokensQml;
        MirelTokensQml::shared()->setAppearanceOverride(dark ? MirelTokensQml::ForceDark
                                                             : MirelTokensQml::ForceLight);
        Workspace ws;
        writeFile(ws.site / "index.html",
                  QStringLiteral("<!doctype html><html><head><style>body{font-family:sans-serif;margin:32px;}"
                                 ".card{border:1px solid #ccc;border-radius:8px;padding:16px;margin:12px 0;}"
                                 "</style></head><body><h1>Landing page</h1><div class=card>A card with "
                                 "<a id=link href=\"https://example.org/a/long/path?with=query&and=more\">a "
                                 "link</a>.</div><div id=js></div>"
                                 "<script>document.getElementById('js').textContent = 'Script ran: ' + "
                                 "(2 + 3);</script></body></html>"));
        Preview p(ws.site / "index.html", ws.root, 900, 620);
        QVERIFY(p.loaded);
        QVERIFY(p.waitForLoads(1));
        QObject* viewport = nullptr;
        for (QObject* child : p.view->children()) {
            if (child->metaObject()->indexOfProperty("displayZoomPercent") >= 0) {
                viewport = child;
            }
        }
        QVERIFY(viewport);
        viewport->setProperty("mode", mode);
        QTest::qWait(600);
        const QImage shot = p.h.window->grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(QDir(dir).filePath(
            QStringLiteral("html-preview-%1-%2.png").arg(QLatin1String(dark ? "dark" : "light"), mode))));

        // The question a clicked link asks.
        QVERIFY(clickElement(p, QStringLiteral("link")));
        QTRY_VERIFY(linkConfirm(p));
        QTest::qWait(300);
        QVERIFY(p.h.window->grabWindow().save(
            QDir(dir).filePath(QStringLiteral("html-preview-link-%1-%2.png")
                                   .arg(QLatin1String(dark ? "dark" : "light"), mode))));
        QVERIFY(
            WindowDriver(p.h.window.get())
                .click(p.h.one(QStringLiteral("preview.html.openLink.cancel"), p.h.window->contentItem())));

        // A page of a hidden folder, in its place.
        writeFile(ws.root / ".hidden" / "index.html", QStringLiteral("<p>hidden</p>"));
        Preview refused(ws.root / ".hidden" / "index.html", ws.root, 900, 620);
        QVERIFY(refused.loaded);
        QTest::qWait(600);
        QVERIFY(refused.h.window->grabWindow().save(
            QDir(dir).filePath(QStringLiteral("html-preview-refused-%1-%2.png")
                                   .arg(QLatin1String(dark ? "dark" : "light"), mode))));
        MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::FollowSystem);
    }
};

QTEST_MAIN(HtmlPreviewTest)
#include "tst_html_preview.moc"
