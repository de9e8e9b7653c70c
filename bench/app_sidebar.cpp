// The sidebar in the real main window, offscreen, with 1,000 bots: how long
// the list takes to be built (the rows in each grouping, and from a new
// roster to the frame that shows it), how long a search keystroke takes to
// reach the screen, and how long each frame takes while the list scrolls.
//
//   bench_app_sidebar [bots] [keystrokes] [scroll steps]
//
// Offscreen, Qt Quick draws with its software renderer on the main thread,
// so a time to the frame includes painting it; the main thread's own CPU
// time is shown beside the wall time, which a loaded machine stretches.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QGuiApplication>
#include <QtTest>

#include "AppBench.h"
#include "AppBenchFigures.h"
#include "AppHarness.h"
#include "ListKeystrokeFigures.h"
#include "Models/SidebarListModel.h"
#include "Views/SidebarLayout.h"

namespace {

using mirel::app::DemoBot;
using mirel::bench::Clock;
using mirel::bench::manyBots;
using mirel::bench::ms;
using mirel::bench::percentile;
using mirel::bench::reportWallAndCpu;
using mirel::bench::runUntil;
using mirel::bench::threadCpuMs;

// Runs the event loop, sleeping between events as the app does (so that the
// main thread's CPU time is its own work), until the window has shown a
// frame after the `before`-th.
void waitForFrame(const int& frames, int before) {
    runUntil([&] { return frames != before; }, std::chrono::seconds(5));
}

} // namespace

int main(int argc, char** argv) {
    const auto application = mirel::bench::guiApp(argc, argv);
    const int botCount = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int keystrokes = argc > 2 ? std::atoi(argv[2]) : 200;
    const int scrollSteps = argc > 3 ? std::atoi(argv[3]) : 300;

    mirel::testing::AppHarness::Options options;
    options.engine = std::nullopt;
    mirel::testing::AppHarness app(options);
    if (!mirel::bench::start(app)) {
        return 1;
    }
    QQuickWindow* window = app.window();
    auto& roster = *app.session().roster();
    QQuickItem* list = app.ui().find(QStringLiteral("sidebar.list"));
    auto* model = list
                      ? qobject_cast<mirel::app::SidebarListModel*>(list->property("model").value<QObject*>())
                      : nullptr;
    if (!model) {
        std::fprintf(stderr, "the sidebar list is not shown\n");
        return 1;
    }
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    const std::vector<DemoBot> bots = manyBots(botCount);

    std::printf("sidebar, offscreen, %d bots\n", botCount);

    // --- Building the list ---
    // A new roster to the frame that shows it (the rows rebuilt and the rows
    // in view drawn), alternating between two rosters so each one changes
    // every row.
    std::vector<DemoBot> other = bots;
    for (DemoBot& bot : other) {
        bot.id += QStringLiteral("-x");
    }
    std::vector<double> rosterToFrame;
    std::vector<double> rosterCpu;
    std::vector<double> rosterCall;
    for (int i = 0; i < 20; ++i) {
        const int before = frames;
        const double c0 = threadCpuMs();
        const auto t0 = Clock::now();
        roster.setBots(i % 2 == 0 ? bots : other);
        rosterCall.push_back(ms(Clock::now() - t0));
        waitForFrame(frames, before);
        rosterToFrame.push_back(ms(Clock::now() - t0));
        rosterCpu.push_back(threadCpuMs() - c0);
    }
    reportWallAndCpu("a new roster to the frame that shows it (tag grouping)", rosterToFrame, rosterCpu,
                     "under 50 ms");
    std::printf("    of which the session's own handling of the new roster: median %.2f ms\n",
                percentile(rosterCall, 0.5));
    // The rows alone, in each grouping.
    for (const char* grouping : {"tag", "time", "workspace"}) {
        app.layout().sidebar()->setSidebarGroupText(QString::fromLatin1(grouping));
        app.ui().settle();
        std::vector<double> wall;
        std::vector<double> cpu;
        for (int i = 0; i < 30; ++i) {
            const double c0 = threadCpuMs();
            const auto t0 = Clock::now();
            model->rebuild();
            wall.push_back(ms(Clock::now() - t0));
            cpu.push_back(threadCpuMs() - c0);
        }
        const QString what =
            QStringLiteral("the rows of the %1 grouping (%2 rows)").arg(grouping).arg(model->count());
        reportWallAndCpu(qPrintable(what), wall, cpu, "under 50 ms");
    }

    // --- A search keystroke to the frame ---
    app.layout().sidebar()->setSidebarGroupText(QStringLiteral("tag"));
    app.ui().settle();
    QQuickItem* search = app.ui().find(QStringLiteral("sidebar.search"));
    auto* input = search ? search->property("input").value<QQuickItem*>() : nullptr;
    if (!input) {
        std::fprintf(stderr, "the search field is not shown\n");
        return 1;
    }
    app.ui().click(input);
    input->forceActiveFocus();
    app.ui().settle();
    // Type "bot 1" and take it back again, over and over: each key narrows
    // or widens the list.
    mirel::bench::compareSearchKeystrokes(window, list, frames, keystrokes);
    app.layout().sidebar()->setSearchText(QString());
    app.ui().settle();

    // --- Scrolling ---
    // One wheel notch per frame from the top of the time grouping down;
    // each step's time from the wheel event to its frame.
    app.layout().sidebar()->setSidebarGroupText(QStringLiteral("time"));
    app.ui().settle();
    std::vector<double> frameWall;
    std::vector<double> frameCpu;
    const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    for (int i = 0; i < scrollSteps; ++i) {
        const int before = frames;
        const double c0 = threadCpuMs();
        const auto t0 = Clock::now();
        QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &event);
        waitForFrame(frames, before);
        frameWall.push_back(ms(Clock::now() - t0));
        frameCpu.push_back(threadCpuMs() - c0);
    }
    const QString what =
        QStringLiteral("a frame while scrolling (time grouping, %1 wheel notches, to %2 of %3 pt)")
            .arg(scrollSteps)
            .arg(int(list->property("contentY").toDouble()))
            .arg(int(list->property("contentHeight").toDouble()));
    reportWallAndCpu(qPrintable(what), frameWall, frameCpu, "under 16 ms");
    return 0;
}
