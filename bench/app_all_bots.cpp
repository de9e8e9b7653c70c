// The all-bots popover of the IDE header in the real main window, offscreen,
// with 1,000 bots: how long it takes to open (from the flag to the frame
// that shows it) and how long a search keystroke takes to reach the screen,
// and how the list reports each keystroke's change (row ranges removed and
// inserted, or a reset).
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
#include "Models/RowListModel.h"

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
    reportWallAndCpu("opening the popover to the frame that shows its rows", openWall, openCpu,
                     "under 50 ms");

    // --- A search keystroke to the frame ---
    QQuickItem* list = app.ui().find(QStringLiteral("allBots.list"));
    auto* model = list ? list->property("model").value<QAbstractItemModel*>() : nullptr;
    QQuickItem* search = app.ui().find(QStringLiteral("allBots.search"));
    auto* input = search ? search->property("input").value<QQuickItem*>() : nullptr;
    if (!model || !input) {
        std::fprintf(stderr, "the popover's list or search field is not shown\n");
        return 1;
    }
    int resets = 0;
    int removedRanges = 0;
    int insertedRanges = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++removedRanges; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++insertedRanges; });
    int moves = 0;
    QObject::connect(model, &QAbstractItemModel::rowsMoved, [&] { ++moves; });
    // The frame count when the rows last changed.
    int changedAt = -1;
    if (auto* rows = qobject_cast<mirel::app::RowListModel*>(model)) {
        QObject::connect(rows, &mirel::app::RowListModel::rowsReplaced, [&] { changedAt = frames; });
    }
    app.ui().click(input);
    input->forceActiveFocus();
    app.ui().settle();
    // The rows the list holds as items: a kept item is the same object
    // before and after a keystroke, a new one was made for it.
    auto rowItems = [&] {
        QSet<QQuickItem*> items;
        if (auto* content = list->property("contentItem").value<QQuickItem*>()) {
            for (QQuickItem* item : content->childItems()) {
                items.insert(item);
            }
        }
        return items;
    };
    std::vector<double> made;
    const QString word = QStringLiteral("bot 1");
    std::vector<double> keyToFrame;
    std::vector<double> keyCpu;
    for (int i = 0; i < keystrokes; ++i) {
        const int phase = i % (2 * int(word.size()));
        const QSet<QQuickItem*> itemsBefore = rowItems();
        const int before = frames;
        const double c0 = threadCpuMs();
        const auto t0 = Clock::now();
        if (phase < word.size()) {
            QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, word.mid(phase, 1), Qt::NoModifier);
        } else {
            QTest::keyClick(window, Qt::Key_Backspace);
        }
        // The frame that shows the typed text; when the rows changed only
        // after it was drawn, the frame after that.
        waitForFrame(frames, before);
        const int afterKey = frames;
        QCoreApplication::sendPostedEvents();
        if (changedAt >= afterKey) {
            waitForFrame(frames, afterKey);
        }
        keyToFrame.push_back(ms(Clock::now() - t0));
        keyCpu.push_back(threadCpuMs() - c0);
        made.push_back(double((rowItems() - itemsBefore).size()));
    }
    reportWallAndCpu("a search keystroke to the frame (tag grouping)", keyToFrame, keyCpu, "p95 under 8 ms");
    std::printf("    the list's changes over %d keystrokes: %d removed ranges, %d inserted ranges, %d moves, "
                "%d resets\n",
                keystrokes, removedRanges, insertedRanges, moves, resets);
    std::printf("    row items made per keystroke: median %.0f, max %.0f (the rows in view: %d)\n",
                percentile(made, 0.5), percentile(made, 1.0), int(rowItems().size()));
    return 0;
}
