// The memory panel and the task board in the real main window, offscreen:
//  - the memory panel over the stand-in engine holding 10,000 entries of the
//    current bot: from opening its tab to the first frame that shows the
//    panel (target under 100 ms) and to the frame that shows its cards; a
//    keystroke in its search field to its frame (target under 8 ms at p95),
//    and a search sent with Return to the frame that shows its hits;
//  - the task board with 1,000 cards: a status change to its frame (target
//    under 8 ms).
//
//   bench_app_inspector_panels [memory entries] [board cards] [runs]
//
// Offscreen, Qt Quick draws with its software renderer on the main thread,
// so a time to the frame includes painting it; the main thread's own CPU
// time is shown beside the wall time, which a loaded machine stretches.
#include <chrono>
#include <cstdio>
#include <vector>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "AppBench.h"
#include "AppBenchFigures.h"
#include "AppHarness.h"
#include "Engine/EngineClient.h"
#include "OutsideEngineConnection.h"
#include "Views/MemoryPanelHost.h"
#include "Views/TaskBoardPanelHost.h"

namespace {

using mirel::bench::Clock;
using mirel::bench::ms;
using mirel::bench::percentile;
using mirel::bench::reportWallAndCpu;
using mirel::bench::threadCpuMs;
using mirel::testing::AppHarness;
using nlohmann::json;

// The verdict of a figure printed by reportWallAndCpu(), on a line of its
// own: `figure` is what the target judges (a maximum, a p95).
void judge(const char* what, double figure, double bound) {
    std::printf("    %s %.2f ms, under %.0f ms: %s\n", what, figure, bound,
                mirel::bench::verdict(figure < bound).c_str());
}

// Frames the window has shown, and waiting for the next one.
class Frames {
public:
    explicit Frames(QQuickWindow* window)
        : connection_(QObject::connect(window, &QQuickWindow::frameSwapped, [this] { ++count_; })) {}
    ~Frames() { QObject::disconnect(connection_); }
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;
    int count() const { return count_; }
    // Runs the event loop until a frame after `before` has been shown.
    bool waitAfter(int before) const {
        const auto t0 = Clock::now();
        while (count_ == before) {
            if (Clock::now() - t0 > std::chrono::seconds(10)) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        return true;
    }

private:
    int count_ = 0;
    QMetaObject::Connection connection_;
};

// `count` entries of the bot's memory, written over a connection of the
// benchmark's own (each write names the revision the one before gave).
bool storeMemory(AppHarness& app, const QString& botID, int count) {
    const auto socket = app.session().services().engineClient().socketPath();
    if (!socket) {
        return false;
    }
    mirel::testing::onOutsideEngineConnection(*socket, app.logSink(), [&](mirel::PersistentUDSClient& c) {
        const json key = {{"scope", "bot"}, {"targetId", botID.toStdString()}};
        json list = c.request<json, json>(QStringLiteral("memory/list"), key);
        int64_t rev = list.value("rev", int64_t(0));
        for (int i = 0; i < count; ++i) {
            json ask = key;
            ask["entryOp"] = "add";
            ask["text"] = "Entry " + std::to_string(i) + " — the team agreed on rule " +
                          std::to_string(i * 7 % 997) + (i % 10 == 0 ? " about releases" : " about reviews");
            ask["source"] = "user";
            ask["actor"] = "user";
            ask["expectedRev"] = rev;
            rev = c.request<json, json>(QStringLiteral("memory/write"), ask).value("rev", rev + 1);
        }
    });
    return true;
}

void memoryPanel(AppHarness& app, int entries, int runs) {
    const QString bot =
        app.session().roster()->edits()->createBot(QStringLiteral("Archivist"), false, {}, {}, {}, {});
    app.settle();
    const auto t0 = Clock::now();
    if (!storeMemory(app, bot, entries)) {
        std::fprintf(stderr, "no engine to store memory in\n");
        return;
    }
    std::printf("memory panel, offscreen, %d entries in the engine (stored in %.1f s)\n", entries,
                ms(Clock::now() - t0) / 1000.0);

    Frames frames(app.window());
    auto* inspector = app.session().inspector();
    std::vector<double> toPanel, toPanelCpu, toCards, toCardsCpu;
    for (int i = 0; i < runs; ++i) {
        const int before = frames.count();
        const double c0 = threadCpuMs();
        const auto start = Clock::now();
        app.session().tabs()->openInspector(mirel::app::InspectorKind::memory);
        QQuickItem* panel = nullptr;
        mirel::bench::runUntil(
            [&] {
                return (panel = app.ui().find(QStringLiteral("panel.memory.live"))) &&
                       frames.count() > before;
            },
            std::chrono::seconds(10));
        frames.waitAfter(before);
        toPanel.push_back(ms(Clock::now() - start));
        toPanelCpu.push_back(threadCpuMs() - c0);
        auto* host =
            panel ? qobject_cast<mirel::app::MemoryPanelHost*>(panel->property("host").value<QObject*>())
                  : nullptr;
        mirel::bench::runUntil([&] { return host && host->phase() == QLatin1String("ready"); },
                               std::chrono::seconds(30));
        const int loaded = frames.count();
        frames.waitAfter(loaded);
        toCards.push_back(ms(Clock::now() - start));
        toCardsCpu.push_back(threadCpuMs() - c0);
        if (i + 1 < runs) {
            app.session().tabs()->closeInspector(inspector->activeInspectorID());
            app.ui().settle();
        }
    }
    reportWallAndCpu("opening the panel to its first frame", toPanel, toPanelCpu,
                     "every opening under 100 ms");
    judge("the slowest opening", percentile(toPanel, 1.0), 100);
    reportWallAndCpu("opening the panel to the frame with its cards (list over the engine)", toCards,
                     toCardsCpu, "none; shown for the share of the engine's list");

    QQuickItem* search = app.ui().find(QStringLiteral("memory.search"));
    QQuickItem* panel = app.ui().find(QStringLiteral("panel.memory.live"));
    auto* host = panel ? qobject_cast<mirel::app::MemoryPanelHost*>(panel->property("host").value<QObject*>())
                       : nullptr;
    if (!search || !host) {
        std::fprintf(stderr, "the memory panel's search field is not shown\n");
        return;
    }
    app.ui().click(search);
    std::vector<double> key, keyCpu, hits, hitsCpu;
    const QString word = QStringLiteral("releases");
    for (int i = 0; i < runs * 4; ++i) {
        const QString typed = word.left(1 + i % word.size());
        const int before = frames.count();
        const double c0 = threadCpuMs();
        const auto start = Clock::now();
        app.ui().type(typed.right(1));
        frames.waitAfter(before);
        key.push_back(ms(Clock::now() - start));
        keyCpu.push_back(threadCpuMs() - c0);
        if (i % word.size() == word.size() - 1) {
            const double s0 = threadCpuMs();
            const auto searchStart = Clock::now();
            app.ui().key(Qt::Key_Return);
            mirel::bench::runUntil([&] { return !host->busy(); }, std::chrono::seconds(10));
            // The hits land on the main thread; their frame comes after.
            frames.waitAfter(frames.count());
            hits.push_back(ms(Clock::now() - searchStart));
            hitsCpu.push_back(threadCpuMs() - s0);
            app.ui().key(Qt::Key_A, Qt::ControlModifier);
            app.ui().key(Qt::Key_Backspace);
            app.ui().settle();
        }
    }
    reportWallAndCpu("a search keystroke to its frame", key, keyCpu, "under 8 ms at p95");
    judge("p95", percentile(key, 0.95), 8);
    reportWallAndCpu("a search sent with Return to the frame with its hits (search over the engine)", hits,
                     hitsCpu, "none; shown for the share of the engine's search");
    app.session().tabs()->closeInspector(inspector->activeInspectorID());
    app.ui().settle();
}

void taskBoard(AppHarness& app, int cards, int runs) {
    const QString bot =
        app.session().roster()->edits()->createBot(QStringLiteral("Planner"), false, {}, {}, {}, {});
    app.settle();
    QJsonArray list;
    for (int i = 0; i < cards; ++i) {
        list.append(
            QJsonObject{{"id", QStringLiteral("T-%1").arg(i)},
                        {"title", QStringLiteral("Task %1: write and review part %2").arg(i).arg(i % 37)},
                        {"status", i % 4 == 0 ? "done" : "ready"},
                        {"lane", QStringLiteral("lane:%1").arg(i % 5)},
                        {"createdAt", 700000000.0 + i}});
    }
    const QString path = app.homePath() + QStringLiteral("/.mirel/task-boards.json");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(QJsonObject{{bot, list}}).toJson()) < 0) {
        std::fprintf(stderr, "the board file could not be written\n");
        return;
    }
    file.close();

    app.session().tabs()->openInspector(mirel::app::InspectorKind::board);
    QQuickItem* panel = nullptr;
    mirel::app::TaskBoardPanelHost* host = nullptr;
    mirel::bench::runUntil(
        [&] {
            panel = app.ui().find(QStringLiteral("panel.board.shell"));
            host =
                panel
                    ? qobject_cast<mirel::app::TaskBoardPanelHost*>(panel->property("host").value<QObject*>())
                    : nullptr;
            return host && host->taskCount() == cards && !host->busy();
        },
        std::chrono::seconds(30));
    if (!host || host->taskCount() != cards) {
        std::fprintf(stderr, "the board did not show its %d cards\n", cards);
        return;
    }
    app.ui().settle();
    std::printf("task board, offscreen, %d cards\n", cards);

    Frames frames(app.window());
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs * 5; ++i) {
        // A card in view: the first few, in turn.
        const QString id = QStringLiteral("T-%1").arg(i % 4);
        const int before = frames.count();
        const double c0 = threadCpuMs();
        const auto start = Clock::now();
        host->advance(id);
        frames.waitAfter(before);
        wall.push_back(ms(Clock::now() - start));
        cpu.push_back(threadCpuMs() - c0);
        // Let the store's write land before the next change.
        mirel::bench::runUntil([&] { return !host->busy(); }, std::chrono::seconds(10));
        app.ui().settle();
    }
    reportWallAndCpu("a status change to its frame", wall, cpu, "every change under 8 ms");
    judge("the slowest change", percentile(wall, 1.0), 8);
}

} // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int cards = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 20;
    const auto application = mirel::bench::guiApp(argc, argv);

    AppHarness::Options options;
    options.engine = mirel::EngineKind::qexBase;
    AppHarness app(options);
    if (!mirel::bench::start(app)) {
        return 1;
    }
    memoryPanel(app, entries, runs);
    taskBoard(app, cards, runs);
    return 0;
}
