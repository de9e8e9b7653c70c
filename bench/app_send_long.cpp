// Sending a long message in the real window with the real engine: the time
// from the composer's send to the turn's request reaching the model server,
// for pasted texts of 100 KB, 470 KB and 1 MB, and the main thread's CPU in
// it. Sending costs in proportion to the text once.
//
// The request's arrival is watched from a thread of its own, so the figure
// is when it reached the server, not when the main thread (busy laying out
// the sent message) next looked. The window's showing the message is timed
// beside it: the send path's own share is the first figure.
//
// Usage: bench_app_send_long [runs=3]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "AppBench.h"
#include "ScriptedModelServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using mirel::bench::ms;
using mirel::bench::percentile;
using mirel::bench::threadCpuMs;

// Prose of `bytes` UTF-8 bytes in lines of varied length, a quarter of it
// Chinese, as a pasted document reads.
QString pastedText(int bytes) {
    QString out;
    qsizetype utf8 = 0;
    int n = 0;
    while (utf8 < bytes) {
        const QString line = n % 4 == 3 ? QStringLiteral("这是粘贴进来的一段很长的文字，第 %1 行。\n").arg(n)
                                        : QStringLiteral("Line %1 of the pasted document, with words enough "
                                                         "to wrap once or twice in the composer's field.\n")
                                              .arg(n);
        utf8 += line.toUtf8().size();
        out += line;
        ++n;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const auto application = mirel::bench::guiApp(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    mirel::testing::AppHarness app;
    if (!mirel::bench::start(app)) {
        return 1;
    }
    auto& composer = *app.session().composer();
    std::printf("sending a long message through the real engine, %d runs each\n", runs);
    bool allMet = true;
    for (const int kb : {100, 470, 1024}) {
        const QString text = pastedText(kb * 1024);
        std::vector<double> wall, cpu, call, shown;
        for (int i = 0; i < runs; ++i) {
            app.session().clearShownConversation();
            app.model().enqueue(mirel::testing::ModelScript::text({"ok"}));
            composer.setDraft(text);
            app.ui().settle();
            const size_t before = app.model().requests().size();
            std::atomic<bool> arrived{false};
            Clock::time_point arrival{};
            const double c0 = threadCpuMs();
            const auto t0 = Clock::now();
            std::thread watch([&] {
                if (app.model().waitForRequests(before + 1, std::chrono::seconds(60))) {
                    arrival = Clock::now();
                }
                arrived = true;
            });
            composer.sendDraft();
            call.push_back(ms(Clock::now() - t0));
            while (!arrived) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
            watch.join();
            shown.push_back(ms(Clock::now() - t0));
            wall.push_back(arrival == Clock::time_point{} ? 60'000.0 : ms(arrival - t0));
            cpu.push_back(threadCpuMs() - c0);
            app.waitForReply(mirel::ChatMessageStatus::done);
            app.ui().settle();
        }
        const double median = percentile(wall, 0.5);
        // Up to 1 MB the target is 100 ms; the figure scales with the text.
        const double target = 100.0 * kb / 1024.0;
        const bool met = median < target;
        allMet = allMet && met;
        std::printf("  %4d KB: send to the request at the model server median %.1f ms (max %.1f)   target: "
                    "under %.0f ms   %s\n",
                    kb, median, percentile(wall, 1.0), target, met ? "met" : "NOT MET");
        std::printf(
            "           sendDraft() returned in median %.1f ms; the main thread free again (the message "
            "laid out) after median %.1f ms, its CPU median %.1f ms\n",
            percentile(call, 0.5), percentile(shown, 0.5), percentile(cpu, 0.5));
    }
    std::printf("  machine: %s\n", mirel::bench::machineLoad().c_str());
    return 0;
}
