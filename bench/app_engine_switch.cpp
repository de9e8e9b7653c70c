// switchEngine(mirel-server) end to end, from the call to a ready engine,
// over repeated launches; with the engine's own cold start and RSS.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "AppBenchFigures.h"
#include "Engine/EngineLaunch.h"
#include "TempDir.h"

using mirel::bench::percentile;

int main(int argc, char** argv) {
    const int launches = argc > 1 ? std::atoi(argv[1]) : 50;
    mirel::testing::TempHome home;
    std::vector<double> wall;
    std::vector<uint64_t> cold, rss;
    for (int i = 0; i < launches; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto b = mirel::app::EngineLaunch::switchEngine(mirel::EngineKind::mirelServer, nullptr);
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        cold.push_back(b.coldStartMs);
        rss.push_back(b.rssBytes);
    }
    mirel::app::EngineLaunch::stopCurrent();
    std::vector<double> coldD(cold.begin(), cold.end());
    std::vector<double> rssD(rss.begin(), rss.end());
    std::printf(
        "switchEngine(mirel-server) over %d launches (call to ready; includes stopping the previous child)\n",
        launches);
    std::printf("  wall  median %.2f ms  p95 %.2f ms\n", percentile(wall, 0.5), percentile(wall, 0.95));
    std::printf("  coldStartMs (launcher) median %.0f  p95 %.0f\n", percentile(coldD, 0.5),
                percentile(coldD, 0.95));
    std::printf("  engine RSS median %.1f MB\n", percentile(rssD, 0.5) / (1024.0 * 1024.0));
    std::printf("  target: median under 20 ms\n");
    return 0;
}
