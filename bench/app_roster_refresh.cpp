// The roster read into the session: N bots (with tags and a few workspaces)
// stored in the stand-in engine, then "roster/list" read through the
// session's engine client on the roster's worker and applied to the session's bots and
// the sidebar's list model (tag grouping, as the sidebar opens), the way an
// engine switch or a "session.updated" does it.
//
// Reported, over the runs:
//   refresh       from refreshRoster() to the sidebar's rows rebuilt from
//                 the read (the engine's answer, the parse on the roster's
//                 worker, the apply and the rebuild on the main thread),
//                 with one bot changed since the last read
//   every bot     the same with every bot changed (the tags they carry
//                 renamed), as after an engine switch: every row new to the
//                 apply
//   rebuild       the sidebar's rows rebuilt once more for each grouping
//   unchanged     the same read of a roster that did not change, to the
//                 read applied (the bots' list reports nothing)
//   lateness      how late a 1 ms timer on the main thread fired during the
//                 refreshes (p99, max): the longest the views were blocked
//
// Targets (measured, not asserted): refresh under 10 ms; the main thread
// never blocked over 8 ms.
//
// Usage: bench_app_roster_refresh [bots=1000] [runs=20]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <time.h>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include "AppBench.h"
#include "AppBenchFigures.h"
#include "AppHarness.h"
#include "Engine/EngineLaunch.h"
#include "L10n.h"
#include "Models/SidebarListModel.h"
#include "OutsideEngineConnection.h"

using namespace mirel;
using mirel::bench::Clock;
using mirel::bench::percentile;
using mirel::bench::threadCpuMs;
using mirel::testing::AppHarness;

namespace {

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// CPU time of all the app's threads (the roster's worker, the connection's
// reader, the main thread), in ms.
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Stores `count` bots in the engine over one connection: ten tags, five
// workspaces, every tenth bot a group.
void storeBots(AppHarness& app, int count) {
    mirel::testing::onOutsideEngineConnection(
        *app::EngineLaunch::currentSocketPath(), app.logSink(), [&](PersistentUDSClient& c) {
            for (int w = 0; w < 5; ++w) {
                RosterBotProjector::upsertWorkspace(c, QStringLiteral("ws-%1").arg(w),
                                                    QStringLiteral("space %1").arg(w), std::nullopt, false);
            }
            for (int i = 0; i < count; ++i) {
                const std::optional<QString> workspace =
                    i % 3 == 0 ? std::nullopt : std::optional<QString>(QStringLiteral("ws-%1").arg(i % 5));
                RosterBotProjector::upsertBot(c, QStringLiteral("b-%1").arg(i, 8, 16, QLatin1Char('0')),
                                              QStringLiteral("Bot number %1").arg(i), i % 10 == 0, workspace,
                                              true, std::nullopt, QStringLiteral("#34C759"),
                                              std::vector<QString>{QStringLiteral("tag %1").arg(i % 10)},
                                              1700000000000LL + i * 60000LL);
            }
        });
}

} // namespace

int main(int argc, char** argv) {
    const int bots = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    const auto qtApp = mirel::bench::guiApp(argc, argv);

    AppHarness::Options options;
    options.engine = EngineKind::qexBase;
    options.window = false; // the session and its models, without views
    AppHarness app(options);
    if (!mirel::bench::start(app)) {
        return 1;
    }
    app::RosterArea& roster = *app.session().roster();
    app::SidebarListModel sidebar;
    sidebar.setInputs(app.session().sidebar()->listInputs());
    sidebar.setDefaultWorkspaceTitle(design::L10n::Sidebar::defaultWorkspace());
    sidebar.setGroupKind(QStringLiteral("tag"));

    storeBots(app, bots);
    // The stores announced their sessions; let those reads end.
    for (int i = 0; i < 3; ++i) {
        roster.waitForRosterWork();
        app.settle();
    }
    // The session's starting bot joins a roster that was empty when it came.
    if (roster.bots().size() != size_t(bots) && roster.bots().size() != size_t(bots) + 1) {
        std::fprintf(stderr, "the session lists %zu bots, not %d\n", roster.bots().size(), bots);
        return 1;
    }

    std::vector<double> refresh, refreshCpu, refreshProcessCpu, lateness;
    bench::Lateness tick(lateness);
    // One refresh timed to the sidebar's rows rebuilt from its read; false
    // when none came within 30 s.
    auto timedRefresh = [&](std::vector<double>& wall, std::vector<double>& cpu,
                            std::vector<double>& processCpu) {
        QEventLoop loop;
        Clock::time_point applied{};
        // Done once the sidebar's rows are rebuilt from the applied read.
        bool read = false;
        const auto refreshed =
            QObject::connect(&roster, &app::RosterArea::rosterRefreshed, [&] { read = true; });
        const auto done = QObject::connect(&sidebar, &app::RowListModel::rowsReplaced, [&] {
            if (read) {
                applied = Clock::now();
                loop.quit();
            }
        });
        QTimer::singleShot(std::chrono::seconds(30), &loop, &QEventLoop::quit);
        const double c0 = threadCpuMs();
        const double p0 = processCpuMs();
        const auto t0 = Clock::now();
        tick.start();
        roster.refreshRoster();
        loop.exec();
        tick.stop();
        cpu.push_back(threadCpuMs() - c0);
        processCpu.push_back(processCpuMs() - p0);
        QObject::disconnect(done);
        QObject::disconnect(refreshed);
        if (applied == Clock::time_point{}) {
            return false;
        }
        wall.push_back(std::chrono::duration<double, std::milli>(applied - t0).count());
        roster.waitForRosterWork();
        app.settle();
        return true;
    };
    for (int run = 0; run < runs; ++run) {
        // Every run changes one bot in the engine, so the apply has work.
        mirel::testing::onOutsideEngineConnection(
            *app::EngineLaunch::currentSocketPath(), app.logSink(), [&](PersistentUDSClient& c) {
                RosterBotProjector::upsertBot(c,
                                              QStringLiteral("b-%1").arg(run % bots, 8, 16, QLatin1Char('0')),
                                              QStringLiteral("Renamed %1").arg(run), false, std::nullopt,
                                              false, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
            });
        if (!timedRefresh(refresh, refreshCpu, refreshProcessCpu)) {
            std::fprintf(stderr, "run %d: no refresh within 30 s\n", run);
            return 1;
        }
    }

    // Every bot changed since the last read, as after an engine switch or
    // another client's many changes: each of the ten tags renamed, so that
    // every bot's tags differ and every row is new to the apply and the
    // sidebar (ten requests, where renaming each bot would take a thousand).
    std::vector<double> all, allCpu, allProcessCpu;
    const int allRuns = std::max(1, runs / 4);
    std::vector<QString> tagNames;
    for (int t = 0; t < 10; ++t) {
        tagNames.push_back(QStringLiteral("tag %1").arg(t));
    }
    for (int run = 0; run < allRuns; ++run) {
        mirel::testing::onOutsideEngineConnection(
            *app::EngineLaunch::currentSocketPath(), app.logSink(), [&](PersistentUDSClient& c) {
                for (int t = 0; t < 10; ++t) {
                    const QString renamed = QStringLiteral("tag %1, round %2").arg(t).arg(run);
                    RosterBotProjector::renameTag(c, tagNames[size_t(t)], renamed);
                    tagNames[size_t(t)] = renamed;
                }
            });
        // The changes announced their sessions; let those reads end first.
        for (int i = 0; i < 3; ++i) {
            roster.waitForRosterWork();
            app.settle();
        }
        if (!timedRefresh(all, allCpu, allProcessCpu)) {
            std::fprintf(stderr, "every bot changed, run %d: no refresh within 30 s\n", run);
            return 1;
        }
    }

    // The same read of a roster that did not change: done once the read is
    // applied; the lists hear nothing of it.
    std::vector<double> same, sameCpu, sameProcessCpu;
    int notices = 0;
    const auto noticed =
        QObject::connect(roster.botsModel(), &app::RowListModel::rowsReplaced, [&] { ++notices; });
    const auto reset =
        QObject::connect(roster.botsModel(), &QAbstractItemModel::modelReset, [&] { ++notices; });
    for (int run = 0; run < runs; ++run) {
        QEventLoop loop;
        bool read = false;
        const auto refreshed = QObject::connect(&roster, &app::RosterArea::rosterRefreshed, [&] {
            read = true;
            loop.quit();
        });
        QTimer::singleShot(std::chrono::seconds(30), &loop, &QEventLoop::quit);
        const double c0 = threadCpuMs();
        const double p0 = processCpuMs();
        const auto t0 = Clock::now();
        tick.start();
        roster.refreshRoster();
        loop.exec();
        tick.stop();
        same.push_back(msSince(t0));
        sameCpu.push_back(threadCpuMs() - c0);
        sameProcessCpu.push_back(processCpuMs() - p0);
        QObject::disconnect(refreshed);
        if (!read) {
            std::fprintf(stderr, "unchanged run %d: no refresh within 30 s\n", run);
            return 1;
        }
        roster.waitForRosterWork();
        app.settle();
    }
    QObject::disconnect(noticed);
    QObject::disconnect(reset);

    std::printf("roster refresh, %d bots (every tenth a group, 10 tags, 5 workspaces), stand-in engine, "
                "%d runs\n",
                bots, runs);
    std::printf("  sidebar rows %d (tag grouping)\n", sidebar.rowCount());
    std::printf(
        "  refresh   p50 %.2f ms  max %.2f ms   (target under 10 ms; reference before the direct read: "
        "13.5 ms)   p50 %s\n",
        percentile(refresh, 0.5), percentile(refresh, 1.0),
        mirel::bench::verdict(percentile(refresh, 0.5) < 10).c_str());
    std::printf("            main-thread CPU p50 %.2f ms, the app's whole CPU p50 %.2f ms\n",
                percentile(refreshCpu, 0.5), percentile(refreshProcessCpu, 0.5));
    std::printf(
        "  every bot changed p50 %.2f ms  max %.2f ms   main-thread CPU p50 %.2f ms, the app's whole CPU "
        "p50 %.2f ms   (target under 10 ms)   p50 %s\n",
        percentile(all, 0.5), percentile(all, 1.0), percentile(allCpu, 0.5), percentile(allProcessCpu, 0.5),
        mirel::bench::verdict(!all.empty() && percentile(all, 0.5) < 10).c_str());
    std::printf("  unchanged p50 %.2f ms  max %.2f ms   main-thread CPU p50 %.2f ms, the app's whole CPU p50 "
                "%.2f ms; bot list notices %d (target 0)\n",
                percentile(same, 0.5), percentile(same, 1.0), percentile(sameCpu, 0.5),
                percentile(sameProcessCpu, 0.5), notices);
    for (const char* kind : {"tag", "time", "workspace"}) {
        sidebar.setGroupKind(QString::fromUtf8(kind));
        std::vector<double> rebuilds;
        for (int i = 0; i < 10; ++i) {
            const auto t = Clock::now();
            sidebar.rebuild();
            rebuilds.push_back(msSince(t));
        }
        std::printf("  rebuild   %-9s p50 %.2f ms  max %.2f ms\n", kind, percentile(rebuilds, 0.5),
                    percentile(rebuilds, 1.0));
    }
    std::printf("  lateness  p99 %.2f ms  max %.2f ms   (target: never over 8 ms)   %s\n",
                percentile(lateness, 0.99), percentile(lateness, 1.0),
                mirel::bench::verdict(percentile(lateness, 1.0) <= 8).c_str());
    return 0;
}
