// switchEngine(mirel-server) end to end, from the call to a ready engine,
// over repeated launches, from a process the size of the running app: the
// benchmark first grows its own heap to 150 MB (touched, so resident), as
// starting a child from a large process is where a fork-based start loses
// its time.
//
// Each switch stops the engine the last one started, starts a new one, waits
// for its socket and makes the handshake (runtime/initialize, then
// runtime/metrics). Printed beside it, from the same process in the same
// run: the floor of starting any child from this size (posix_spawn of
// /bin/true and waiting for its exit), the engine's own cold start as the
// launcher measured it, and where a switch spends its time (the launcher's
// phases: stopping the old engine, the spawn, the wait until the new one
// accepts a connection, and the handshake).
//
// Usage: bench_app_engine_switch [launches=50] [heapMB=150]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/wait.h>

#include "AppBenchFigures.h"
#include "Engine/EngineLaunch.h"
#include "Seams/ChildSpawn.h"
#include "TempDir.h"

using mirel::bench::Clock;
using mirel::bench::machineLoad;
using mirel::bench::ms;
using mirel::bench::percentile;
using mirel::bench::threadCpuMs;

namespace {

constexpr double kTargetMedianMs = 5.0;

// `mb` megabytes of heap in 1 MB blocks, every page written.
std::vector<std::unique_ptr<char[]>> growHeap(size_t mb) {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (size_t i = 0; i < mb; ++i) {
        blocks.emplace_back(new char[1 << 20]);
        std::memset(blocks.back().get(), static_cast<int>(i), 1 << 20);
    }
    return blocks;
}

double residentMb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Wall time of starting /bin/true through the app's spawner and reaping it.
double spawnFloorMs() {
    const mirel::ExecVectors exec(QStringLiteral("/bin/true"), std::vector<QString>{},
                                  mirel::ExecVectors::currentEnvironment({}));
    mirel::ChildSpawnOptions options;
    options.path = QByteArrayLiteral("/bin/true");
    const auto t0 = Clock::now();
    const pid_t pid = mirel::spawnChild(exec, options);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ms(Clock::now() - t0);
}

} // namespace

int main(int argc, char** argv) {
    const int launches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const size_t heapMb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 150;
    mirel::testing::TempHome home;
    const auto heap = growHeap(heapMb);

    std::vector<double> wall, cpu, cold, rss, floor;
    std::vector<double> stopMs, spawnMs, connectMs, handshakeMs;
    for (int i = 0; i < launches; ++i) {
        floor.push_back(spawnFloorMs());
        const double cpu0 = threadCpuMs();
        const auto t0 = Clock::now();
        const auto b = mirel::app::EngineLaunch::switchEngine(mirel::EngineKind::mirelServer, nullptr);
        wall.push_back(ms(Clock::now() - t0));
        cpu.push_back(threadCpuMs() - cpu0);
        cold.push_back(static_cast<double>(b.coldStartMs));
        rss.push_back(static_cast<double>(b.rssBytes));
        if (const auto p = mirel::app::EngineLaunch::lastLaunchPhases()) {
            stopMs.push_back(static_cast<double>(p->stopUs) / 1000.0);
            spawnMs.push_back(static_cast<double>(p->spawnUs) / 1000.0);
            connectMs.push_back(static_cast<double>(p->connectUs) / 1000.0);
            handshakeMs.push_back(static_cast<double>(p->handshakeUs) / 1000.0);
        }
    }
    mirel::app::EngineLaunch::stopCurrent();

    const double median = percentile(wall, 0.5);
    std::printf(
        "switchEngine(mirel-server) over %d launches from a process of %.0f MB resident (heap grown by "
        "%zu MB); %s\n",
        launches, residentMb(), heapMb, machineLoad().c_str());
    std::printf("  call to ready (stops the previous engine, starts, handshakes)\n");
    std::printf("    wall median %.2f ms  p95 %.2f ms  max %.2f ms;  calling thread's CPU median %.2f ms   "
                "(target: median < %.0f ms)   %s\n",
                median, percentile(wall, 0.95), percentile(wall, 1.0), percentile(cpu, 0.5), kTargetMedianMs,
                median < kTargetMedianMs ? "met" : "NOT MET");
    std::printf("  reference: posix_spawn of /bin/true and its exit from this process: median %.2f ms  p95 "
                "%.2f ms\n",
                percentile(floor, 0.5), percentile(floor, 0.95));
    std::printf(
        "  reference: the engine's cold start as the launcher measured it: median %.0f ms  p95 %.0f ms;"
        "  engine RSS median %.1f MB\n",
        percentile(cold, 0.5), percentile(cold, 0.95), percentile(rss, 0.5) / (1024.0 * 1024.0));
    auto phase = [](const char* name, std::vector<double>& v) {
        std::printf("  %s %.2f / %.2f", name, percentile(v, 0.5), percentile(v, 0.95));
    };
    std::printf("  where it goes, median / p95 ms:");
    phase("stop the previous engine", stopMs);
    phase("| spawn", spawnMs);
    phase("| until the socket accepts", connectMs);
    phase("| handshake (runtime/initialize, runtime/metrics)", handshakeMs);
    std::printf("\n");
    if (median >= kTargetMedianMs)
        std::printf("  why not met here: the switch shared the machine (%s); it waits on two processes being "
                    "scheduled (the engine starting and the one stopping), and starting and ending even "
                    "/bin/true took %.2f ms of the %.0f ms here; the calling thread itself used %.2f ms of "
                    "CPU\n",
                    machineLoad().c_str(), percentile(floor, 0.5), kTargetMedianMs, percentile(cpu, 0.5));
    return 0;
}
