// The live HTML preview: opening the first one in a process (the web
// engine's start included) and later ones, from view creation to the page's
// finished load; a view turned to the next page; and whether the web engine's libraries are mapped before
// the first preview and after it.
//
//   bench_app_html_preview        (QT_QPA_PLATFORM defaults to offscreen;
//                                  as root set QTWEBENGINE_DISABLE_SANDBOX=1)
// Target: a later preview under 150 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QFile>
#include <QGuiApplication>
#include <QtTest>

#include "AppBench.h"
#include "../App/tests/PreviewViewHarness.h"
#include "TempDir.h"
#include "WindowDriver.h"

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double pct(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

bool webEngineMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        return false;
    }
    return maps.readAll().contains("libQt6WebEngine");
}

// Opens a preview of `page` and waits for its first finished load; the
// time taken, or a negative value when it did not load.
double openPreview(mirel::apptest::PreviewViewHarness& h, const fs::path& page, const fs::path& root) {
    const auto start = Clock::now();
    QQuickItem* item = h.load(QStringLiteral("HtmlPreviewView { objectName: \"view\"; anchors.fill: parent;"
                                             " filePath: %1; rootPath: %2 }")
                                  .arg(mirel::apptest::qmlString(QString::fromStdString(page.string())),
                                       mirel::apptest::qmlString(QString::fromStdString(root.string()))));
    QQuickItem* view = item ? h.one(QStringLiteral("view")) : nullptr;
    if (!view || !mirel::testing::WindowDriver::waitUntilBusy(
                     [&] { return view->property("loadCount").toInt() >= 1; }, std::chrono::seconds(30))) {
        return -1;
    }
    return ms(Clock::now() - start);
}

} // namespace

int main(int argc, char** argv) {
    const auto app = mirel::bench::guiApp(argc, argv, true);

    mirel::testing::TempDir dir;
    const fs::path root = dir.path() / "ws";
    constexpr int kPages = 4;
    for (int i = 0; i < kPages; ++i) {
        const fs::path folder = root / ("site" + std::to_string(i));
        fs::create_directories(folder);
        std::ofstream(folder / "style.css") << "body{font-family:sans-serif;margin:24px} .row{padding:4px}";
        std::ofstream html(folder / "index.html");
        html << "<!doctype html><html><head><link rel=stylesheet href=style.css></head><body><h1>Page " << i
             << "</h1>";
        for (int r = 0; r < 200; ++r) {
            html << "<div class=row>Row " << r << " of a generated page</div>";
        }
        html << "<script>document.title = 'page " << i << "';</script></body></html>";
    }

    const bool mappedBefore = webEngineMapped();
    mirel::apptest::PreviewViewHarness h;
    const double first = openPreview(h, root / "site0" / "index.html", root);
    const bool mappedAfter = webEngineMapped();
    if (first < 0) {
        std::fprintf(stderr, "the first preview did not load\n");
        return 1;
    }

    std::vector<double> later;
    for (int i = 1; i <= 20; ++i) {
        const double t = openPreview(h, root / ("site" + std::to_string(i % kPages)) / "index.html", root);
        if (t < 0) {
            std::fprintf(stderr, "preview %d did not load\n", i);
            return 1;
        }
        later.push_back(t);
    }

    // The same view turned to another page (the stage keeps its view while
    // the selection moves from one HTML file to the next).
    std::vector<double> switched;
    QQuickItem* view = h.one(QStringLiteral("view"));
    for (int i = 1; i <= 20 && view; ++i) {
        const int before = view->property("loadCount").toInt();
        const auto start = Clock::now();
        view->setProperty("filePath",
                          QString::fromStdString((root / ("site" + std::to_string(i % kPages)) / "index.html").string()));
        if (!mirel::testing::WindowDriver::waitUntilBusy(
                [&] { return view->property("loadCount").toInt() > before; }, std::chrono::seconds(30))) {
            std::fprintf(stderr, "switch %d did not load\n", i);
            return 1;
        }
        switched.push_back(ms(Clock::now() - start));
    }

    std::printf("html_preview first open (web engine start included): %.1f ms\n", first);
    std::printf("html_preview later open: median %.1f ms, p90 %.1f ms, max %.1f ms (target < 150 ms) median %s\n",
                pct(later, 0.5), pct(later, 0.9), pct(later, 1.0), mirel::bench::verdict(pct(later, 0.5) < 150).c_str());
    std::printf("html_preview same view, next page: median %.1f ms, p90 %.1f ms, max %.1f ms\n",
                pct(switched, 0.5), pct(switched, 0.9), pct(switched, 1.0));
    std::printf("html_preview libQt6WebEngine mapped before the first preview: %s, after: %s\n",
                mappedBefore ? "yes" : "no", mappedAfter ? "yes" : "no");
    mirel::bench::printMachineLoad("");
    return 0;
}
