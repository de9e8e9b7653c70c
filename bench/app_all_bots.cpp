// The all-bots popover of the IDE header in the real main window, offscreen,
// with 1,000 bots: how long it takes to open (from the flag to the frame
// that shows it) and how long a search keystroke takes to reach the screen,
// and how the list reports each keystroke's change (row ranges removed,
// moved and inserted, or a reset) and how many row items it makes.
//
//   bench_app_all_bots [bots] [opens] [keystrokes]
//
// Offscreen, Qt Quick draws with its software renderer on the main thread,
// so a time to the frame includes painting it; the main thread's own CPU
// time is shown beside the wall time, which a loaded machine stretches.
#include <chrono>
#include <cstdio>
#include <vector>

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QPointer>
#include <QtTest>

#include "AppBench.h"
#include "AppBenchFigures.h"
#include "AppHarness.h"
#include "ListKeystrokeFigures.h"

namespace {

using mirel::app::DemoBot;
using mirel::bench::Clock;
using mirel::bench::manyBots;
using mirel::bench::ms;
using mirel::bench::reportWallAndCpu;
using mirel::bench::runUntil;
using mirel::bench::threadCpuMs;

} // namespace

int main(int argc, char** argv) {
    const auto application = mirel::bench::guiApp(argc, argv);
    const int botCount = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int opens = argc > 2 ? std::atoi(argv[2]) : 30;
    const int keystrokes = argc > 3 ? std::atoi(argv[3]) : 200;

    mirel::testing::AppHarness::Options options;
    options.engine = std::nullopt;
    options.env = {{"MIREL_FORCE_MODE", "ide"}};
    mirel::testing::AppHarness app(options);
    if (!mirel::bench::start(app)) {
        return 1;
    }
    QQuickWindow* window = app.window();
    auto& sidebar = *app.session().sidebar();
    app.session().roster()->setBots(manyBots(botCount));
    app.ui().settle();
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });

    std::printf("all-bots popover, offscreen, %d bots\n", botCount);

    // Frames drawn while the popover's list showed its rows.
    int framesWithRows = 0;
    QPointer<QQuickItem> shownList;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        if (!shownList) {
            shownList = app.ui().find(QStringLiteral("allBots.list"));
        }
        if (shownList && shownList->isVisible() && shownList->property("count").toInt() > 0) {
            ++framesWithRows;
        }
    });

    // --- Opening ---
    std::vector<double> openWall;
    std::vector<double> openCpu;
    for (int i = 0; i < opens; ++i) {
        sidebar.setShowsAllBots(false);
        app.ui().settle();
        const int withRowsBefore = framesWithRows;
        const double c0 = threadCpuMs();
        const auto t0 = Clock::now();
        sidebar.setShowsAllBots(true);
        runUntil([&] { return framesWithRows != withRowsBefore; }, std::chrono::seconds(5));
        openWall.push_back(ms(Clock::now() - t0));
        openCpu.push_back(threadCpuMs() - c0);
    }
    // The first opening builds the popover and the rows in view; the others
    // show what it kept.
    if (!openWall.empty()) {
        std::printf("  the first opening (builds the popover): wall %.2f ms;  main-thread CPU %.2f ms\n",
                    openWall.front(), openCpu.front());
        openWall.erase(openWall.begin());
        openCpu.erase(openCpu.begin());
    }
    reportWallAndCpu("opening the popover again to the frame that shows its rows", openWall, openCpu,
                     "under 50 ms");

    // --- A search keystroke to the frame ---
    QQuickItem* list = app.ui().find(QStringLiteral("allBots.list"));
    QQuickItem* search = app.ui().find(QStringLiteral("allBots.search"));
    auto* input = search ? search->property("input").value<QQuickItem*>() : nullptr;
    if (!list || !input) {
        std::fprintf(stderr, "the popover's list or search field is not shown\n");
        return 1;
    }
    app.ui().click(input);
    input->forceActiveFocus();
    app.ui().settle();
    mirel::bench::compareSearchKeystrokes(window, list, frames, keystrokes);
    return 0;
}
