// The settings window in the real main window, offscreen: how long it takes
// from the request to open it to its first frame, how long a provider's
// list of 500 models takes from its arrival to the frame that shows its
// chips, the longest stretch the main thread is busy while the window
// opens and switches through its tabs (the key file, the balance and the
// model lists run on workers), and how long a tab's click
// takes to the frame that shows its whole pane; then the longest stall while
// a provider's key is saved and its live list of 500 models fetched with it
// from a local stand-in for the provider. The window opens and closes from
// the handler of an event, as the menu command and Escape do.
//
//   bench_app_settings_window [openings]
//
// Printed, not asserted: offscreen, Qt Quick paints on the main thread, so
// a time to the frame includes painting it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include "AppBench.h"
#include "AppBenchFigures.h"
#include "AppHarness.h"
#include "LocalHttpServer.h"
#include "Views/ProviderModelsSection.h"

namespace {

using mirel::bench::Clock;
using mirel::bench::ms;
using mirel::bench::percentile;
using mirel::bench::threadCpuMs;

// Measures how late a 1 ms timer fires: each lateness is a stretch in which
// the main thread did something else. Beside the wall time of the longest
// stretch, the longest stretch of the thread's own CPU time between two
// ticks: on a loaded machine the wall figure also holds the time the thread
// waited for a core.
class StallMeter {
public:
    struct Stall {
        double wall = 0;
        double cpu = 0;
    };
    StallMeter() {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            const double cpu = threadCpuMs();
            worst_.wall = std::max(worst_.wall, ms(now - last_));
            worst_.cpu = std::max(worst_.cpu, cpu - lastCpu_);
            last_ = now;
            lastCpu_ = cpu;
        });
    }
    void start() {
        worst_ = {};
        last_ = Clock::now();
        lastCpu_ = threadCpuMs();
        timer_.start();
    }
    // Runs `probe` (the benchmark's own look for an item, in a frame's
    // handler) and leaves its time out of the stretch in progress: a walk
    // of the window's items is not the app's stall.
    template <typename Probe> auto unmeasured(Probe probe) {
        const auto t0 = Clock::now();
        const double c0 = threadCpuMs();
        auto result = probe();
        last_ += Clock::now() - t0;
        lastCpu_ += threadCpuMs() - c0;
        return result;
    }
    // Counts the stretch in progress too: a step that ends in a frame
    // stops inside the stretch that drew it.
    Stall stop() {
        timer_.stop();
        worst_.wall = std::max(worst_.wall, ms(Clock::now() - last_));
        worst_.cpu = std::max(worst_.cpu, threadCpuMs() - lastCpu_);
        return worst_;
    }

private:
    QTimer timer_;
    Clock::time_point last_;
    double lastCpu_ = 0;
    Stall worst_;
};

// The longest frame of a step, from the scene's synchronisation to the
// swap, in wall and in the thread's CPU time: the painting part of a stall.
// A frame whose wall time is far above its CPU time waited: the raster
// engine hands the rows of a large blended fill to the global thread pool
// and waits for its workers.
class PaintMeter {
public:
    explicit PaintMeter(QQuickWindow* window) {
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [this] {
                begin_ = Clock::now();
                beginCpu_ = threadCpuMs();
            },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                if (begin_ == Clock::time_point{}) {
                    return;
                }
                worst_.wall = std::max(worst_.wall, ms(Clock::now() - begin_));
                worst_.cpu = std::max(worst_.cpu, threadCpuMs() - beginCpu_);
                begin_ = {};
            },
            Qt::DirectConnection);
    }
    void start() { worst_ = {}; }
    StallMeter::Stall stop() const { return worst_; }

private:
    Clock::time_point begin_{};
    double beginCpu_ = 0;
    StallMeter::Stall worst_;
};

// Presses and releases the left button over the middle of `item`, as the
// window system hands the window a click, and returns at once. The test
// driver's click settles the window after it, and its waits rest 10 ms
// between looks (QTest::qWaitFor sleeps): the stall meter would count that
// sleep as the app's.
void clickOn(QQuickWindow* window, QQuickItem* item) {
    static QElapsedTimer stamps;
    if (!stamps.isValid()) {
        stamps.start();
    }
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, window->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        // Stamped apart as real clicks are, so that none reads as a double
        // click.
        event.setTimestamp(quint64(stamps.elapsed()) + 1000);
        QCoreApplication::sendEvent(window, &event);
    }
}

// Runs `act` as the handler of an event, as a menu command or a key runs:
// what it releases with deleteLater() then goes once the event loop turns,
// as in the app (released outside any event, it would wait for an event
// loop that the benchmark never starts).
template <typename Act> void fromEvent(Act act) {
    QObject target;
    QMetaObject::invokeMethod(&target, act, Qt::QueuedConnection);
    QCoreApplication::sendPostedEvents(&target, QEvent::MetaCall);
}

// Presses and releases Escape on the window, as the window system hands a
// key to its focused item.
void pressEscape(QQuickWindow* window) {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }
}

// Runs `act`, then waits until a frame has been swapped since it began.
template <typename Act> int frameAfter(QQuickWindow* window, Act act) {
    int seen = 0;
    auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++seen; });
    act();
    mirel::bench::runUntil([&] { return seen >= 1; }, std::chrono::seconds(5));
    QObject::disconnect(c);
    return seen;
}

} // namespace

int main(int argc, char** argv) {
    const auto application = mirel::bench::guiApp(argc, argv);
    const int openings = argc > 1 ? std::atoi(argv[1]) : 20;
    mirel::testing::AppHarness::Options options;
    options.engine = std::nullopt;
    mirel::testing::AppHarness app(options);
    if (!mirel::bench::start(app)) {
        return 1;
    }
    QQuickWindow* window = app.window();
    std::printf("settings window, %d openings\n", openings);

    const char* const tabs[] = {"general", "models", "presets", "mobile", "appearance"};
    std::vector<double> toFrame;
    // Wall time and the thread's CPU time of the longest stall: of each
    // round (opening and all tabs), of the opening, of each tab's pane.
    std::vector<double> stalls;
    std::vector<double> stallsCpu;
    std::vector<double> openStalls;
    std::vector<double> openStallsCpu;
    std::vector<std::vector<double>> tabStalls(std::size(tabs));
    std::vector<std::vector<double>> tabStallsCpu(std::size(tabs));
    std::vector<double> openPaint;
    std::vector<double> openPaintCpu;
    std::vector<std::vector<double>> tabPaint(std::size(tabs));
    std::vector<std::vector<double>> tabPaintCpu(std::size(tabs));
    // From the click on a tab to the frame that shows its whole pane (the
    // pane is built between frames while the one before stays on screen).
    std::vector<std::vector<double>> tabToPane(std::size(tabs));
    StallMeter meter;
    PaintMeter paint(window);
    for (int i = 0; i < openings; ++i) {
        // Frames drawn with the sheet on screen (it may be built over a few
        // turns of the event loop before it shows).
        int frames = 0;
        auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
            if (frames > 0 || meter.unmeasured([&] {
                    return app.ui().find(QStringLiteral("settings.modal")) != nullptr;
                })) {
                ++frames;
            }
        });
        meter.start();
        paint.start();
        const auto t0 = Clock::now();
        fromEvent([&] { app.layout().setShowsSettings(true); });
        mirel::bench::runUntil([&] { return frames > 0; }, std::chrono::seconds(5));
        toFrame.push_back(ms(Clock::now() - t0));
        StallMeter::Stall worst = meter.stop();
        openStalls.push_back(worst.wall);
        openStallsCpu.push_back(worst.cpu);
        openPaint.push_back(paint.stop().wall);
        openPaintCpu.push_back(paint.stop().cpu);
        for (size_t t = 0; t < std::size(tabs); ++t) {
            const QString tabId = QLatin1String(tabs[t]);
            // The sheet of the round before may still be fading out; it
            // never showed this round's tabs.
            // Looked up before the click, so that neither the walk of the
            // window's items nor the look at each frame is timed.
            // The sheet of the round before may go while this one is timed.
            std::vector<QPointer<QQuickItem>> modals;
            for (QQuickItem* modal : app.ui().all(QStringLiteral("settings.modal"))) {
                modals.emplace_back(modal);
            }
            QQuickItem* const nav = app.ui().find(QStringLiteral("settings.nav.") + tabId);
            const auto paneShown = [&] {
                return std::any_of(modals.begin(), modals.end(), [&](const QPointer<QQuickItem>& modal) {
                    return modal && modal->property("paneTab").toString() == tabId;
                });
            };
            Clock::time_point paneFrame{};
            auto pc = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
                if (paneFrame == Clock::time_point{} && paneShown()) {
                    paneFrame = Clock::now();
                }
            });
            meter.start();
            paint.start();
            const auto c0 = Clock::now();
            frameAfter(window, [&] { clickOn(window, nav); });
            mirel::bench::runUntil([&] { return paneFrame != Clock::time_point{}; }, std::chrono::seconds(5));
            const StallMeter::Stall tab = meter.stop();
            QObject::disconnect(pc);
            tabToPane[t].push_back(paneFrame == Clock::time_point{} ? -1 : ms(paneFrame - c0));
            tabStalls[t].push_back(tab.wall);
            tabStallsCpu[t].push_back(tab.cpu);
            tabPaint[t].push_back(paint.stop().wall);
            tabPaintCpu[t].push_back(paint.stop().cpu);
            worst.wall = std::max(worst.wall, tab.wall);
            worst.cpu = std::max(worst.cpu, tab.cpu);
        }
        stalls.push_back(worst.wall);
        stallsCpu.push_back(worst.cpu);
        QObject::disconnect(c);
        frameAfter(window, [&] { pressEscape(window); });
    }
    std::printf("  open to first frame: median %.2f ms  p95 %.2f ms  max %.2f ms   target: < 100 ms   %s\n",
                percentile(toFrame, 0.5), percentile(toFrame, 0.95), percentile(toFrame, 1.0),
                mirel::bench::verdict(percentile(toFrame, 1.0) < 100).c_str());
    std::printf("  longest main-thread stall while opening and switching tabs: median %.2f ms  max %.2f ms"
                "   target: median < 8 ms, none over 16 ms   %s\n",
                percentile(stalls, 0.5), percentile(stalls, 1.0),
                mirel::bench::verdict(percentile(stalls, 0.5) < 8 && percentile(stalls, 1.0) <= 16).c_str());
    std::printf("    its main-thread CPU time: median %.2f ms  max %.2f ms\n", percentile(stallsCpu, 0.5),
                percentile(stallsCpu, 1.0));
    const auto line = [](const char* what, const std::vector<double>& wall, const std::vector<double>& cpu) {
        std::printf("    %-16s wall median %5.2f ms  max %6.2f ms   CPU median %5.2f ms  max %6.2f ms\n",
                    what, percentile(wall, 0.5), percentile(wall, 1.0), percentile(cpu, 0.5),
                    percentile(cpu, 1.0));
    };
    line("opening:", openStalls, openStallsCpu);
    for (size_t t = 0; t < std::size(tabs); ++t) {
        line((std::string(tabs[t]) + " tab:").c_str(), tabStalls[t], tabStallsCpu[t]);
    }
    std::printf("    of which the longest frame (synchronising and painting):\n");
    line("opening:", openPaint, openPaintCpu);
    for (size_t t = 0; t < std::size(tabs); ++t) {
        line((std::string(tabs[t]) + " tab:").c_str(), tabPaint[t], tabPaintCpu[t]);
    }
    std::printf("  click on a tab to the frame with its whole pane:\n");
    for (size_t t = 0; t < std::size(tabs); ++t) {
        std::printf("    %-16s median %5.2f ms  max %6.2f ms\n", (std::string(tabs[t]) + " tab:").c_str(),
                    percentile(tabToPane[t], 0.5), percentile(tabToPane[t], 1.0));
    }

    // 500 fetched models, from their arrival to the frame with the chips.
    app.layout().setShowsSettings(true);
    mirel::bench::runUntil([&] { return app.ui().find(QStringLiteral("settings.modal")) != nullptr; },
                           std::chrono::seconds(5));
    // The sheet that the last round closed has gone, and this one is drawn.
    mirel::bench::runUntil([&] { return app.ui().all(QStringLiteral("settings.modal")).size() == 1; },
                           std::chrono::seconds(5));
    app.ui().settle();
    app.ui().click(QStringLiteral("settings.nav.models"));
    QQuickItem* card = app.ui().waitForItem(QStringLiteral("settings.models.section"));
    auto* section = card ? card->property("section").value<mirel::app::ProviderModelsSection*>() : nullptr;
    if (!section) {
        std::fprintf(stderr, "no models section\n");
        return 1;
    }
    std::vector<double> listToFrame;
    for (int round = 0; round < 10; ++round) {
        std::vector<mirel::QexSuggestedModel> models;
        for (int i = 0; i < 500; ++i) {
            models.push_back({QStringLiteral("Model %1 r%2").arg(i).arg(round),
                              QStringLiteral("model-%1-%2").arg(i, 3, 10, QLatin1Char('0')).arg(round)});
        }
        int frames = 0;
        auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
        const auto t0 = Clock::now();
        section->applyFetchedModels(std::move(models));
        mirel::bench::runUntil([&] { return frames > 0; }, std::chrono::seconds(5));
        listToFrame.push_back(ms(Clock::now() - t0));
        QObject::disconnect(c);
    }
    std::printf("  500 fetched models to the frame with their chips: median %.2f ms  max %.2f ms   target: < "
                "50 ms   %s\n",
                percentile(listToFrame, 0.5), percentile(listToFrame, 1.0),
                mirel::bench::verdict(percentile(listToFrame, 1.0) < 50).c_str());

    // A provider's key saved and its live list of 500 models fetched with
    // it, from a local stand-in for the provider: the key file is written
    // and the list read on workers, so the main thread only takes their
    // answers.
    std::string models = R"({"data":[)";
    for (int i = 0; i < 500; ++i) {
        models += (i ? "," : "") + std::string(R"({"id":"model-)") + std::to_string(1000 + i) +
                  R"(","display_name":"Model )" + std::to_string(i) + R"("})";
    }
    models += "]}";
    mirel::testing::LocalHttpServer provider(
        [&models](const mirel::testing::HttpRequest& request, mirel::testing::HttpResponder& response) {
            if (request.method == "GET" && request.path() == "/v1/models") {
                response.respondJson(200, models);
                return;
            }
            response.respond(404, "no such page");
        });
    section->setSelectedProviderId(QStringLiteral("custom"));
    section->setCustomBaseURL(QString::fromStdString(provider.baseUrl()) + QStringLiteral("/v1"));
    app.ui().settle();
    std::vector<double> saveStalls, saveStallsCpu, saveToChips;
    int fetched = 0;
    for (int round = 0; round < 10; ++round) {
        Clock::time_point chipsFrame{};
        // This round's fetch: under way once the key is stored, then done.
        bool underWay = false;
        const auto f = QObject::connect(section, &mirel::app::ProviderModelsSection::fetchChanged,
                                        [&] { underWay = underWay || section->fetching(); });
        const auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
            if (chipsFrame == Clock::time_point{} && underWay && !section->fetching() &&
                section->hasFetchedModels()) {
                chipsFrame = Clock::now();
            }
        });
        meter.start();
        const auto t0 = Clock::now();
        fromEvent(
            [&] { section->saveProviderKeyAndFetch(QStringLiteral("pk-bench-%1-0123456789").arg(round)); });
        mirel::bench::runUntil([&] { return chipsFrame != Clock::time_point{}; }, std::chrono::seconds(10));
        const StallMeter::Stall stall = meter.stop();
        QObject::disconnect(c);
        QObject::disconnect(f);
        saveStalls.push_back(stall.wall);
        saveStallsCpu.push_back(stall.cpu);
        saveToChips.push_back(chipsFrame == Clock::time_point{} ? ms(Clock::now() - t0)
                                                                : ms(chipsFrame - t0));
        fetched +=
            chipsFrame != Clock::time_point{} && section->fetchStatusNote().contains(QLatin1String("500"))
                ? 1
                : 0;
        app.ui().settle();
    }
    std::printf("  a key saved and 500 live models fetched with it (local provider), %d of 10 fetched:\n",
                fetched);
    std::printf("    longest stall of each round, ms:");
    for (const double stall : saveStalls) {
        std::printf(" %.1f", stall);
    }
    std::printf("\n");
    std::printf(
        "    save to the frame with the chips: median %.2f ms  max %.2f ms (the key file and the list on "
        "workers)\n",
        percentile(saveToChips, 0.5), percentile(saveToChips, 1.0));
    std::printf(
        "    longest main-thread stall meanwhile: median %.2f ms  max %.2f ms (its CPU max %.2f ms)   "
        "target: none over 16 ms   %s\n",
        percentile(saveStalls, 0.5), percentile(saveStalls, 1.0), percentile(saveStallsCpu, 1.0),
        mirel::bench::verdict(fetched == 10 && percentile(saveStalls, 1.0) <= 16).c_str());
    return 0;
}
