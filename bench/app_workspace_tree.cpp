// Workspace folders into the session's file tree, on real folders:
//   root 10k      a root holding 10,000 files (100 folders of 100), ingested
//                 with the file tree shown: its first level (the 100 folders)
//   flat 10k      a root with its 10,000 files side by side: all of them are
//                 its first level
//   folder 5k     a folder of 5,000 entries opened (toggleExpanded) inside a
//                 shown root
//
// The file tree panel's rows follow the trees as they do on screen (the
// panel's flattened rows are rebuilt on the main thread at every change).
// Reported for each, over the runs: from the call to the listing applied in
// the session's roots (p50, max), and how late a 1 ms timer on the main
// thread fired meanwhile (p99, max): the longest the views were blocked.
//
// Targets (measured, not asserted): a root's first level shown under 50 ms;
// the main thread never blocked over 8 ms.
//
// Usage: bench_app_workspace_tree [runs=10]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include "AppBench.h"
#include "AppBenchFigures.h"
#include "Logging/InMemoryLogSink.h"
#include "Session/AppSession.h"
#include "Session/WorkspaceArea.h"
#include "TempDir.h"
#include "Views/FileTreeRows.h"

using namespace mirel;
using mirel::bench::Clock;
using mirel::bench::percentile;

namespace {

void touch(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

// `folders` folders of `files` files each under `root`; with no folders,
// `files` files in `root` itself.
void makeTree(const QString& root, int folders, int files) {
    QDir().mkpath(root);
    if (folders == 0) {
        for (int f = 0; f < files; ++f) {
            touch(root + QStringLiteral("/file-%1.txt").arg(f, 5, 10, QLatin1Char('0')));
        }
        return;
    }
    for (int d = 0; d < folders; ++d) {
        const QString dir = root + QStringLiteral("/dir-%1").arg(d, 3, 10, QLatin1Char('0'));
        QDir().mkpath(dir);
        for (int f = 0; f < files; ++f) {
            touch(dir + QStringLiteral("/file-%1.txt").arg(f, 3, 10, QLatin1Char('0')));
        }
    }
}

struct Figures {
    std::vector<double> shown;    // ms, one per run
    std::vector<double> lateness; // ms
};

// Runs `start` and waits, in a plain event loop, until `done` holds after a
// change of the roots.
void measure(app::WorkspaceArea& area, Figures& f, const std::function<void()>& start,
             const std::function<bool()>& done) {
    bench::Lateness lateness(f.lateness);
    QEventLoop loop;
    Clock::time_point end{};
    const auto changed = QObject::connect(area.workspacesModel(), &app::RowListModel::rowsReplaced, [&] {
        if (end == Clock::time_point{} && done()) {
            end = Clock::now();
            loop.quit();
        }
    });
    QTimer::singleShot(std::chrono::seconds(60), &loop, &QEventLoop::quit);
    const auto t0 = Clock::now();
    lateness.start();
    start();
    if (!done()) {
        loop.exec();
    } else {
        end = Clock::now();
    }
    lateness.stop();
    QObject::disconnect(changed);
    if (end == Clock::time_point{}) {
        // Never shown within the minute: the time waited, which no target
        // passes.
        end = Clock::now();
    }
    f.shown.push_back(std::chrono::duration<double, std::milli>(end - t0).count());
}

const FileNode* findNode(const std::vector<FileNode>& nodes, const QString& id) {
    for (const FileNode& n : nodes) {
        if (n.id == id) {
            return &n;
        }
        if (const FileNode* inner = findNode(n.children, id)) {
            return inner;
        }
    }
    return nullptr;
}

void report(const char* what, const Figures& f, size_t entries, bool firstLevel) {
    const double late = percentile(f.lateness, 1.0);
    std::printf("  %-10s %5zu entries shown  p50 %6.2f ms  max %6.2f ms   main thread late p99 %.2f ms  max "
                "%.2f ms\n",
                what, entries, percentile(f.shown, 0.5), percentile(f.shown, 1.0),
                percentile(f.lateness, 0.99), late);
    if (firstLevel) {
        std::printf("    shown p50 under 50 ms: %s\n", bench::verdict(percentile(f.shown, 0.5) < 50).c_str());
    }
    std::printf("    main thread never late over 8 ms: %s\n", bench::verdict(late <= 8).c_str());
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    const auto qtApp = mirel::bench::guiApp(argc, argv);
    mirel::testing::TempHome home;
    qputenv("MIREL_DISABLE_STATE_PERSISTENCE", "1");
    const QString base = QString::fromStdString(home.path().string());
    const QString nested = base + QStringLiteral("/nested");
    const QString flat = base + QStringLiteral("/flat");
    const QString wide = base + QStringLiteral("/wide");
    makeTree(nested, 100, 100);
    makeTree(flat, 0, 10000);
    makeTree(wide, 0, 0);
    makeTree(wide + QStringLiteral("/big"), 0, 5000);

    Figures nestedFigures, flatFigures, folderFigures;
    size_t nestedEntries = 0, flatEntries = 0, folderEntries = 0, panelRows = 0;
    for (int run = 0; run < runs; ++run) {
        // A new session each run: nothing listed before.
        app::AppSession session(std::make_shared<InMemoryLogSink>());
        app::WorkspaceArea& area = *session.workspaces();
        area.setFilesPanelVisible(true);
        app::FileTreeRows panel;
        panel.setArea(&area);
        auto rootShown = [&](const QString& path) {
            return [&area, path] {
                for (const FileNode& root : area.workspaces()) {
                    if (area.workspaceURLs()[root.id] == path && !root.children.empty()) {
                        return true;
                    }
                }
                return false;
            };
        };
        measure(
            area, nestedFigures, [&] { area.ingestWorkspace(nested, false); }, rootShown(nested));
        measure(
            area, flatFigures, [&] { area.ingestWorkspace(flat, false); }, rootShown(flat));
        measure(
            area, folderFigures, [&] { area.ingestWorkspace(wide, false); }, rootShown(wide));
        const QString big = QStringLiteral("dir:") + wide + QStringLiteral("/big");
        measure(
            area, folderFigures, [&] { area.toggleExpanded(big); },
            [&] {
                const FileNode* node = findNode(area.workspaces(), big);
                return node && !node->children.empty();
            });
        // The wide root's own first level is not the figure asked for.
        folderFigures.shown.erase(folderFigures.shown.end() - 2);
        nestedEntries = area.workspaces()[0].children.size();
        flatEntries = area.workspaces()[1].children.size();
        folderEntries = findNode(area.workspaces(), big)->children.size();
        panelRows = size_t(panel.rows()->count());
        area.setFilesPanelVisible(false);
    }
    std::printf("workspace roots into the session's file tree, real folders, %d runs (file tree shown)\n",
                runs);
    report("root 10k", nestedFigures, nestedEntries, true);
    report("flat 10k", flatFigures, flatEntries, true);
    report("folder 5k", folderFigures, folderEntries, false);
    std::printf("  the panel's rows at the end of a run: %zu\n", panelRows);
    std::printf("  targets: a root's first level under 50 ms; the main thread never blocked over 8 ms\n");
    return 0;
}
