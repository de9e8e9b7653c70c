// Sustained memory writes through the engine's socket: one client adds
// entries to bots of a store that already holds many, in bursts with pauses
// between them, so that the store's writer rewrites documents while later
// writes arrive. Each write is timed from its request's first byte to its
// answer's line feed. The run ends with runtime/shutdown, which returns once
// the engine has written every document its journal is ahead of: the rate
// "with the writer's work" counts that time too. Beside the figures, the
// disk's own rates on the same folder: appending a line and syncing it (what
// one acknowledged write must wait for at least), and replacing a small file
// durably (write, sync, rename, sync the folder).
// Targets: p99 of a write under 5 ms, and at least 1,000 writes a second
// with the writer's work counted, at 100,000 entries.
// Usage: bench_proc_memory_sustained [writes=3000] [bots=1000] [entries per bot=100]
//        [burst=100] [pause ms=200]
// MIREL_BENCH_SERVER names another engine executable to time.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchFigures.h"
#include "EngineProcess.h"
#include "TempDir.h"

using mirel::bench::Clock;
using mirel::bench::percentile;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// A store of `bots` bots with `entries` entries each, written as files the
// way an engine leaves them; the engine builds its index at open.
void prefill(const fs::path& root, int bots, int entries) {
    for (int b = 0; b < bots; ++b) {
        const fs::path dir = root / "bots" / ("b" + std::to_string(b));
        fs::create_directories(dir);
        std::string doc = "# Memory\n";
        for (int e = 0; e < entries; ++e) {
            char id[32];
            std::snprintf(id, sizeof id, "mem_%06x%04x", b, e);
            doc += "fact " + std::to_string(e) + " of bot " + std::to_string(b) +
                   " about tea and trains [id: " + id + "; source: user; added: 2025-01-01T09:00:00+08:00]\n";
        }
        mirel::testing::writeFile(dir / "MEMORY.md", doc);
        mirel::testing::writeFile(dir / "meta.json", "{\n  \"rev\": 1\n}");
    }
}

struct DiskRates {
    double append_sync_per_s = 0, append_sync_p99_ms = 0;
    double replace_per_s = 0, replace_p99_ms = 0;
};

DiskRates disk_rates(const fs::path& dir, int n) {
    DiskRates out;
    const std::string line(220, 'x');
    std::vector<double> times;
    int fd = ::open((dir / "append.probe").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    auto t_all = Clock::now();
    for (int i = 0; i < n; ++i) {
        auto t0 = Clock::now();
        if (::write(fd, line.data(), line.size()) < 0 || ::fdatasync(fd) != 0) {
            break;
        }
        times.push_back(ms_since(t0));
    }
    out.append_sync_per_s = times.size() * 1000.0 / ms_since(t_all);
    out.append_sync_p99_ms = percentile(times, 0.99);
    ::close(fd);
    times.clear();
    const std::string body(6000, 'y');
    const auto file = dir / "replace.probe";
    const auto tmp = dir / "replace.probe.tmp";
    t_all = Clock::now();
    for (int i = 0; i < n; ++i) {
        auto t0 = Clock::now();
        int f = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (f < 0 || ::write(f, body.data(), body.size()) < 0 || ::fdatasync(f) != 0) {
            break;
        }
        ::close(f);
        ::rename(tmp.c_str(), file.c_str());
        int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(d);
        ::close(d);
        times.push_back(ms_since(t0));
    }
    out.replace_per_s = times.size() * 1000.0 / ms_since(t_all);
    out.replace_p99_ms = percentile(times, 0.99);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    auto arg = [&](int i, int fallback) { return argc > i ? std::max(1, std::atoi(argv[i])) : fallback; };
    const int writes = arg(1, 3000);
    const int bots = arg(2, 1000);
    const int entries = arg(3, 100);
    const int burst = arg(4, 100);
    const int pause_ms = arg(5, 200);

    mirel::testing::TempDir dir("memsustained");
    const fs::path root = dir.path() / "memory";
    prefill(root, bots, entries);

    mirel::testing::EngineProcess::Options o;
    o.env["MIREL_MEMORY_ROOT"] = root.string();
    if (const char* other = std::getenv("MIREL_BENCH_SERVER")) {
        o.executable = other;
    }
    const auto t_start = Clock::now();
    mirel::testing::EngineProcess engine(o);
    auto c = engine.connect();
    if (!c) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    // The first memory request waits for the open (and the index build).
    if (!c->request("memory/journal", {{"limit", 1}}, std::chrono::seconds(120))) {
        std::fprintf(stderr, "the store did not open\n");
        return 1;
    }
    const double open_ms = ms_since(t_start);

    std::vector<uint64_t> revs(static_cast<size_t>(bots), 1);
    std::vector<double> times;
    times.reserve(static_cast<size_t>(writes));
    double paused_ms = 0;
    unsigned seed = 7;
    const auto t_writes = Clock::now();
    for (int i = 0; i < writes; ++i) {
        if (i > 0 && i % burst == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            paused_ms += pause_ms;
        }
        seed = seed * 1103515245u + 12345u;
        const int b = static_cast<int>((seed >> 8) % static_cast<unsigned>(bots));
        const std::string line = json{
            {"jsonrpc", "2.0"},
            {"id", "w" + std::to_string(i)},
            {"method", "memory/write"},
            {"params",
             {{"scope", "bot"},
              {"targetId", "b" + std::to_string(b)},
              {"entryOp", "add"},
              {"text", "sustained fact " + std::to_string(i)},
              {"source", "user"},
              {"expectedRev", revs[static_cast<size_t>(b)]},
              {"actor", "user"}}}}.dump();
        const std::string id = "\"id\":\"w" + std::to_string(i) + "\"";
        const auto t0 = Clock::now();
        c->sendLine(line);
        auto answer = c->readLine();
        // Notifications of the change ("memory.updated") come on the way.
        while (answer && answer->find(id) == std::string::npos) {
            answer = c->readLine();
        }
        times.push_back(ms_since(t0));
        if (!answer || answer->find("\"result\"") == std::string::npos) {
            std::fprintf(stderr, "write %d failed: %s\n", i, answer ? answer->c_str() : "no answer");
            return 1;
        }
        ++revs[static_cast<size_t>(b)];
    }
    const double writing_ms = ms_since(t_writes) - paused_ms;
    // The engine's end writes every document the journal is ahead of.
    const auto t_stop = Clock::now();
    const auto status = engine.stop();
    const double stop_ms = ms_since(t_stop);
    if (status != 0) {
        std::fprintf(stderr, "the engine did not stop cleanly\n");
        return 1;
    }
    const DiskRates disk = disk_rates(dir.path(), 300);

    std::printf("store: %d bots x %d entries; %d adds to random bots in bursts of %d, %d ms apart\n", bots,
                entries, writes, burst, pause_ms);
    std::printf("open with index build: %.0f ms\n", open_ms);
    const auto slowest = std::max_element(times.begin(), times.end());
    const long slowestAt = static_cast<long>(slowest - times.begin());
    std::printf("write latency ms: p50 %.2f  p99 %.2f  max %.2f (write %ld, %s)\n", percentile(times, 0.5),
                percentile(times, 0.99), *slowest, slowestAt,
                slowestAt == 0           ? "the first"
                : slowestAt % burst == 0 ? "the first after a pause"
                                         : "within a burst");
    const double rate = writes * 1000.0 / (writing_ms + stop_ms);
    std::printf("writes/s while writing: %.0f; with the writer's work (the stop's rewrite %.0f ms): %.0f\n",
                writes * 1000.0 / writing_ms, stop_ms, rate);
    std::printf("disk, same folder: append+fdatasync %.0f/s (p99 %.2f ms); durable replace of a 6 KB file "
                "%.0f/s (p99 %.2f ms)\n",
                disk.append_sync_per_s, disk.append_sync_p99_ms, disk.replace_per_s, disk.replace_p99_ms);
    const double p99 = percentile(times, 0.99);
    std::printf(
        "target: write p99 under 5 ms (%.2f) and at least 1000 writes/s with the writer's work (%.0f), "
        "at %d entries   %s\n",
        p99, rate, bots * entries, mirel::bench::verdict(p99 < 5 && rate >= 1000).c_str());
    if (bots * entries < 100000) {
        std::printf("  (the targets name 100000 entries; this store holds fewer)\n");
    }
    return 0;
}
