// The workspace files in the real main window, offscreen:
//  - selecting a 1 MB source file until the first frame that shows it
//    coloured (read, cut into lines and coloured on a worker thread, then
//    drawn), for files not seen before and for a file the cache holds;
//  - opening a Markdown file that is one long list (240 KB, 1.2 MB and
//    12 MB, of which the preview reads its first 4 MiB), and 4 MiB files of
//    other large shapes (one paragraph, with inline marks or without, one
//    code block, one table, many headings, plain text, source code): the
//    longest stall of the main thread while it is shown, scrolled to its end
//    and back;
//  - a keystroke in the quick-search panel over 50,000 files until the
//    frame that shows the new hits (ranked on the panel's worker thread),
//    the main thread's CPU time of it, and the ranking alone.
//
//   bench_app_files_preview [selections] [keystrokes] [items] [large file name part]
//
// Targets: a 1 MB file under 100 ms, no stall over 100 ms for a large file, a keystroke p90 under 8 ms.
// Offscreen, Qt Quick paints with its software renderer on the main thread, so the times include painting; a
// loaded machine stretches them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QtTest>

#include "AppBench.h"
#include "AppBenchFigures.h"
#include "AppHarness.h"
#include "Views/PreviewStageModel.h"
#include "Views/QuickSearchResults.h"
#include "Workspace/QuickSearchRanker.h"
#include "Workspace/WorkspaceDiskScanner.h"

namespace {

using mirel::bench::Clock;
using mirel::bench::ms;
using mirel::bench::percentile;

void report(const char* what, const std::vector<double>& v, double target) {
    std::printf("%-44s p50 %7.2f ms  p90 %7.2f ms  max %7.2f ms  (target %.0f ms, n=%zu; %s)\n", what,
                percentile(v, 0.5), percentile(v, 0.9), v.empty() ? 0 : *std::max_element(v.begin(), v.end()),
                target, v.size(), mirel::bench::machineLoad().c_str());
}

// About 1 MB of Python-like source in lines of varied length.
std::string pythonSource(int seed) {
    std::mt19937 random(seed);
    std::string out;
    static const char* lines[] = {
        "def handle_request(self, request, timeout=30):",
        "    # look the session up before anything else",
        "    session = self.sessions.get(request.session_id)",
        "    if session is None:",
        "        return {\"error\": \"unknown session\", \"code\": 404}",
        "    for index, item in enumerate(session.items[:128]):",
        "        total += item.weight * 0.75 + index",
        "    return \"done: %d items\" % len(session.items)",
        "",
        "class RequestHandler(BaseHandler):",
    };
    while (out.size() < 1024 * 1024) {
        out += lines[random() % 10];
        out += '\n';
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const auto application = mirel::bench::guiApp(argc, argv);
    const int selections = argc > 1 ? std::atoi(argv[1]) : 12;
    const int keystrokes = argc > 2 ? std::atoi(argv[2]) : 60;
    const int itemCount = argc > 3 ? std::atoi(argv[3]) : 50'000;
    // Only the large files whose name holds this (for a profile of one).
    const std::string onlyShape = argc > 4 ? argv[4] : "";

    mirel::testing::AppHarness::Options options;
    options.engine = std::nullopt;
    options.env["MIREL_FORCE_MODE"] = "ide";
    mirel::testing::AppHarness app(options);
    const std::filesystem::path proj = app.home() / "bench";
    for (int i = 0; i < selections; ++i) {
        mirel::testing::writeFile(proj / ("module" + std::to_string(i) + ".py"), pythonSource(i));
    }
    // Markdown files that are one long list, of 240 KB, 1.2 MB and 12 MB.
    const int listLines[] = {20'000, 100'000, 1'000'000};
    for (int lines : listLines) {
        std::string md;
        for (int i = 0; i < lines; ++i) {
            md += "- item " + std::to_string(i) + "\n";
        }
        mirel::testing::writeFile(proj / ("list" + std::to_string(lines) + ".md"), md);
    }
    // Other large shapes, each of the size the preview reads of a file.
    const size_t kRead = 4 * 1024 * 1024;
    auto fill = [&](std::string head, const std::function<std::string(int)>& line) {
        for (int i = 0; head.size() < kRead; ++i) {
            head += line(i);
        }
        head.resize(kRead);
        return head;
    };
    const auto words = [](int i) {
        return "word" + std::to_string(i) + " and some more words in a sentence, " + std::to_string(i * 7) +
               "\n";
    };
    const auto onOneLine = [](int i) { return "word" + std::to_string(i) + " and the words after it "; };
    const auto codeLine = [](int i) {
        return "    total += compute(item_" + std::to_string(i) + ", weight=0.75)  # step " +
               std::to_string(i) + "\n";
    };
    const std::pair<const char*, std::string> shapes[] = {
        {"paragraph.md", fill("", words)},
        {"paragraph-one-line.md", fill("", onOneLine)},
        // Inline marks in every sentence, applied to the whole paragraph before it is cut.
        {"paragraph-marks.md",
         fill("", [](int i) { return "word" + std::to_string(i) + " **bold** and *italic* with `code`. "; })},
        {"code-block.md", fill("```python\n", codeLine)},
        {"table.md", fill("| n | name | weight |\n|---|---|---|\n",
                          [](int i) {
                              return "| " + std::to_string(i) + " | item " + std::to_string(i * 3) +
                                     " | 0.75 |\n";
                          })},
        {"headings.md", fill("", [](int i) { return "## Heading " + std::to_string(i) + "\n\n"; })},
        {"plain.txt", fill("", [&](int i) { return words(i) + (i % 8 == 7 ? "\n" : ""); })},
        {"plain-one-paragraph.txt", fill("", onOneLine)},
        {"source.py", fill("", codeLine)},
    };
    for (const auto& [name, text] : shapes) {
        mirel::testing::writeFile(proj / name, text);
    }
    if (!mirel::bench::start(app)) {
        return 1;
    }
    QQuickWindow* window = app.window();
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    const QString projPath = QString::fromStdString(proj.string());
    app.session().workspaces()->ingestWorkspace(projPath, false);
    if (!app.ui().waitForItem("tree.file:" + projPath + "/module0.py")) {
        std::fprintf(stderr, "the workspace was not listed\n");
        return 1;
    }

    auto stage = [&]() -> mirel::app::PreviewStageModel* {
        for (QQuickItem* item : app.ui().all(QStringLiteral("panel.preview.stage"))) {
            if (item->property("fillsWindow").toBool()) {
                return item->property("stage").value<mirel::app::PreviewStageModel*>();
            }
        }
        return nullptr;
    };
    // Opens the file and waits for the first frame after its coloured lines
    // are in the view.
    auto select = [&](const QString& id) -> double {
        const auto t0 = Clock::now();
        app.session().tabs()->openFile(id, false);
        int shownAt = -1;
        while (Clock::now() - t0 < std::chrono::seconds(10)) {
            mirel::app::PreviewStageModel* s = stage();
            QQuickItem* code = app.ui().find(QStringLiteral("preview.code"));
            if (shownAt < 0 && s && s->loadedID() == id && s->lines()->highlighted() && code &&
                code->property("count").toInt() > 0) {
                shownAt = frames;
            }
            if (shownAt >= 0 && frames > shownAt) {
                return ms(Clock::now() - t0);
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
        }
        // Never shown: the time waited, which no target passes.
        return ms(Clock::now() - t0);
    };

    std::vector<double> fresh;
    std::vector<double> cached;
    for (int i = 0; i < selections; ++i) {
        fresh.push_back(select("file:" + projPath + "/module" + QString::number(i) + ".py"));
        app.session().tabs()->closeFile("file:" + projPath + "/module" + QString::number(i) + ".py");
        app.ui().settle();
        // The previous file again: its text comes from the cache.
        if (i > 0) {
            cached.push_back(select("file:" + projPath + "/module" + QString::number(i - 1) + ".py"));
            app.session().tabs()->closeFile("file:" + projPath + "/module" + QString::number(i - 1) + ".py");
            app.ui().settle();
        }
    }
    std::printf("Selecting a 1 MB source file to its first coloured frame\n");
    report("  not seen before", fresh, 100);
    report("  held by the preview cache", cached, 100);
    const double slowest = std::max(percentile(fresh, 1.0), percentile(cached, 1.0));
    std::printf("    every selection under 100 ms (the slowest %.2f ms): %s\n", slowest,
                mirel::bench::verdict(!fresh.empty() && slowest < 100).c_str());

    // --- Large files: the longest stall of the main thread while each is
    // opened, shown, scrolled to its end and back ---
    // The stage and the page are looked up once each: walking the window's
    // items at every poll would itself hold the main thread.
    mirel::app::PreviewStageModel* shownStage = stage();
    // The longest stall while a file is opened and its first screen shown,
    // while the view jumps to its end, and while it jumps back.
    struct Stalls {
        double shownMs = 0;
        bool shown = false; // its page showed lines within the minute
        double open = 0;
        double atEnd = 0;
        double back = 0;
        double longest() const { return std::max({open, atEnd, back}); }
    };
    auto showAndScroll = [&](const QString& file, const char* pageName) -> Stalls {
        const QString id = "file:" + projPath + "/" + file;
        Stalls out;
        mirel::bench::StallWatch stalls;
        stalls.begin();
        app.session().tabs()->openFile(id, false);
        const auto t0 = Clock::now();
        QQuickItem* page = nullptr;
        while (Clock::now() - t0 < std::chrono::seconds(60)) {
            if (!shownStage) {
                shownStage = stage();
            }
            if (shownStage && shownStage->loadedID() == id && !shownStage->loading()) {
                page = app.ui().find(QString::fromLatin1(pageName));
                if (page && page->property("count").toInt() > 0) {
                    break;
                }
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
        }
        out.shownMs = ms(Clock::now() - t0);
        out.shown = page != nullptr && page->property("count").toInt() > 0;
        app.ui().settle();
        out.open = stalls.end();
        stalls.begin();
        if (page) {
            QMetaObject::invokeMethod(page, "positionViewAtEnd");
        }
        app.ui().settle();
        out.atEnd = stalls.end();
        stalls.begin();
        if (page) {
            QMetaObject::invokeMethod(page, "positionViewAtBeginning");
        }
        app.ui().settle();
        out.back = stalls.end();
        app.session().tabs()->closeFile(id);
        app.ui().settle();
        return out;
    };
    auto print = [](const QString& what, const Stalls& s) {
        std::printf(
            "  %-36s shown after %7.1f ms; longest stall %6.1f ms (open %6.1f, at end %6.1f, back %6.1f)  "
            "(target 100 ms) %s\n",
            qPrintable(what), s.shownMs, s.longest(), s.open, s.atEnd, s.back,
            s.shown ? mirel::bench::verdict(s.longest() < 100).c_str() : "NOT MET (never shown)");
    };
    std::printf("Opening a large file, longest main-thread stall while it is shown and scrolled\n");
    for (int lines : listLines) {
        if (!onlyShape.empty() && onlyShape != "list") {
            break;
        }
        const QString file = "list" + QString::number(lines) + ".md";
        const qint64 bytes = QFileInfo(projPath + "/" + file).size();
        print(QStringLiteral("a list, %1 KB (%2 lines)").arg(double(bytes) / 1024, 0, 'f', 1).arg(lines),
              showAndScroll(file, "preview.markdownPage"));
    }
    const std::pair<const char*, const char*> shapePages[] = {
        {"paragraph.md", "preview.markdownPage"},
        {"paragraph-one-line.md", "preview.markdownPage"},
        {"paragraph-marks.md", "preview.markdownPage"},
        {"code-block.md", "preview.markdownPage"},
        {"table.md", "preview.markdownPage"},
        {"headings.md", "preview.markdownPage"},
        {"plain.txt", "preview.plainText"},
        {"plain-one-paragraph.txt", "preview.plainText"},
        {"source.py", "preview.code"},
    };
    for (const auto& [file, pageName] : shapePages) {
        if (!onlyShape.empty() && std::strstr(file, onlyShape.c_str()) == nullptr) {
            continue;
        }
        print(QString::fromLatin1(file) + QStringLiteral(", 4 MiB"),
              showAndScroll(QString::fromLatin1(file), pageName));
    }

    // --- Quick search over 50,000 files ---
    QVariantList items;
    std::vector<mirel::QuickSearchItem> kitItems;
    std::mt19937 random(11);
    static const char* parts[] = {"src",  "core", "view", "model", "net",
                                  "util", "test", "docs", "app",   "kit"};
    for (int i = 0; i < itemCount; ++i) {
        const QString folder = QString::fromLatin1(parts[random() % 10]) + "/" + parts[random() % 10];
        const QString name = QString::fromLatin1(parts[random() % 10]) + "_" + QString::number(i) + ".py";
        items.append(QVariantMap{{"id", "file:/w/" + folder + "/" + name},
                                 {"title", name},
                                 {"subtitle", "w / " + folder + " / " + name},
                                 {"category", "file"},
                                 {"recentRank", i}});
        kitItems.push_back({"file:/w/" + folder + "/" + name, name, "w / " + folder + " / " + name,
                            mirel::QuickSearchCategory::file, i});
    }
    app.session().files()->setShowsQuickSearch(true);
    QQuickItem* modal = app.ui().waitForItem(QStringLiteral("quicksearch.modal"));
    if (!modal) {
        std::fprintf(stderr, "the quick-search panel did not open\n");
        return 1;
    }
    modal->setProperty("items", items);
    app.ui().settle();
    QObject* results = modal->findChild<mirel::app::QuickSearchResults*>();
    auto* hits = results ? results->property("hits").value<mirel::app::RowListModel*>() : nullptr;
    if (!hits) {
        std::fprintf(stderr, "the quick-search panel has no ranking\n");
        return 1;
    }
    // The frame count when the shown hits last changed: the keystroke's
    // figure runs to the first frame after both the key and that change.
    int hitsChangedAt = -1;
    // A change the window need not draw (rows scrolled out of the list)
    // asks for no frame of its own; one is asked for here, so that the wait
    // ends with the frame that would show it.
    QObject::connect(hits, &mirel::app::RowListModel::rowsReplaced, [&] {
        hitsChangedAt = frames;
        window->update();
    });
    // Wakes the waits below now and then, so that they can sleep until an
    // event comes (the CPU figure then holds only the work done).
    QTimer wake;
    wake.start(20);
    const mirel::QuickSearchIndex index(kitItems);
    static const char* typed = "utl_12.pyvcore";
    std::vector<double> keyToFrame, keyMainCpu;
    std::vector<double> extendToFrame, backspaceToFrame;
    std::vector<double> rankOnly;
    std::vector<double> rankNarrowed;
    mirel::QuickSearchMatches last;
    // The query typed out and taken back again, key by key: a backspace
    // widens the hits again, which the narrowing of the last hits cannot
    // serve, so it is timed as every typed key is.
    const int length = int(std::strlen(typed));
    for (int i = 0; i < keystrokes; ++i) {
        const int phase = i % (2 * length);
        const bool backspace = phase >= length;
        const int at = phase; // of a typed key, the index of its character
        hitsChangedAt = frames;
        const double cpu0 = mirel::bench::threadCpuMs();
        const auto t0 = Clock::now();
        if (backspace) {
            QTest::keyClick(window, Qt::Key_Backspace);
        } else {
            QTest::keyClick(window, typed[at]);
        }
        while ((results->property("ranking").toBool() || frames <= hitsChangedAt) &&
               Clock::now() - t0 < std::chrono::seconds(2)) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        keyToFrame.push_back(ms(Clock::now() - t0));
        (backspace ? backspaceToFrame : extendToFrame).push_back(keyToFrame.back());
        keyMainCpu.push_back(mirel::bench::threadCpuMs() - cpu0);
        if (backspace) {
            continue; // the ranking figures below are of the typed keys
        }
        const auto r0 = Clock::now();
        const auto hits =
            mirel::QuickSearchRanker::searchIndexed(QString::fromLatin1(typed, at + 1), index, 8);
        rankOnly.push_back(ms(Clock::now() - r0));
        Q_UNUSED(hits);
        const auto n0 = Clock::now();
        const auto narrowed =
            mirel::QuickSearchRanker::searchIndexed(QString::fromLatin1(typed, at + 1), index, 8, last);
        rankNarrowed.push_back(ms(Clock::now() - n0));
        Q_UNUSED(narrowed);
    }
    std::printf("Quick search over %d files, per keystroke\n", itemCount);
    report("  keystroke to the frame with its hits", keyToFrame, 8);
    std::printf("    %s (p90 of typed keys and backspaces alike)\n",
                mirel::bench::verdict(percentile(keyToFrame, 0.9) < 8).c_str());
    report("    typed keys (the query extended)", extendToFrame, 8);
    report("    backspaces (the query shortened)", backspaceToFrame, 8);
    std::printf(
        "    (target p90 under 8 ms; reference, same machine under load 17-30, interleaved runs with "
        "the ranking on the main thread: p90 7.7-14.8 ms, of it main-thread CPU p90 7.6-10.3 ms;\n"
        "     under load 20-30, interleaved with this build, the hit rows re-made as hits changed and no "
        "character filter: p90 11.0-14.7 ms, main-thread CPU p90 6.2-8.1 ms, whole index p50 5.0-7.3 ms)\n");
    report("  of it, main-thread CPU", keyMainCpu, 8);
    report("  ranking, whole index", rankOnly, 16);
    report("  ranking, last hits narrowed", rankNarrowed, 16);
    return 0;
}
