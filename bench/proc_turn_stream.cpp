// Streaming throughput of one chat turn through the real engine process.
//
// The scripted model server streams N short text deltas as fast as it can;
// each delta's text is the monotonic clock (ns) at the moment the server
// writes it. A client on the engine's socket starts the turn and reads the
// notifications; for every delta the time from the server's write to the
// client's read is the engine's added latency (both processes share the
// machine's monotonic clock). A sampler reads the engine's VmRSS from
// /proc/<pid>/status every few milliseconds during the turn.
//
// Usage: bench_proc_turn_stream [deltas=100000]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineTurns.h"
#include "EngineProcess.h"
#include "ScriptedModelServer.h"

using namespace mirel::testing;
using Clock = std::chrono::steady_clock;

namespace {

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

uint64_t rssBytes(pid_t pid) {
    return mirel::testing::processMemory(pid, "VmRSS");
}

double percentile(std::vector<int64_t>& v, double p) {
    if (v.empty())
        return 0;
    size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return static_cast<double>(v[k]);
}

struct Figures {
    size_t received = 0;
    double rate = 0, writeRate = 0, p50 = 0, p99 = 0;
    uint64_t rssBefore = 0, rssPeak = 0;
};

// One turn of `deltas` generated deltas; `interval` 0 writes as fast as the
// server can, else one delta per interval.
Figures runTurn(ScriptedModelServer& model, LineClient& client, pid_t pid, size_t deltas,
                std::chrono::nanoseconds interval) {
    auto start = std::make_shared<int64_t>(0);
    model.enqueue(ModelScript()
                      .generated(deltas,
                                 [start, interval](size_t k) {
                                     if (interval.count() > 0) {
                                         if (k == 0)
                                             *start = nowNs();
                                         // Busy-waits: sleeps are far coarser than the interval.
                                         while (nowNs() <
                                                *start + static_cast<int64_t>(k) * interval.count()) {
                                         }
                                     }
                                     return std::to_string(nowNs());
                                 })
                      .done());
    Figures f;
    f.rssBefore = rssBytes(pid);
    std::atomic<bool> sampling{true};
    std::atomic<uint64_t> rssPeak{f.rssBefore};
    std::thread sampler([&] {
        while (sampling.load()) {
            uint64_t r = rssBytes(pid);
            if (r > rssPeak.load())
                rssPeak.store(r);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    auto resp = client.request("turn/send", {{"sessionId", "bench"}, {"text", "stream"}});
    std::vector<int64_t> latency;
    latency.reserve(deltas);
    int64_t first = 0, last = 0, firstSent = 0, lastSent = 0;
    const std::string marker = "\"delta\":\"";
    while (resp && resp->contains("result")) {
        auto line = client.readLine(std::chrono::seconds(120));
        if (!line) {
            std::fprintf(stderr, "stream ended early after %zu deltas\n", latency.size());
            break;
        }
        int64_t t = nowNs();
        if (line->find("\"turn.stream.delta\"") != std::string::npos) {
            auto at = line->find(marker);
            if (at == std::string::npos)
                continue;
            int64_t sent = std::strtoll(line->c_str() + at + marker.size(), nullptr, 10);
            latency.push_back(t - sent);
            if (!firstSent)
                firstSent = sent;
            lastSent = sent;
            if (!first)
                first = t;
            last = t;
            continue;
        }
        if (line->find("\"turn.done\"") != std::string::npos ||
            line->find("\"turn.failed\"") != std::string::npos ||
            line->find("\"turn.stopped\"") != std::string::npos) {
            break;
        }
    }
    sampling.store(false);
    sampler.join();

    f.received = latency.size();
    const double seconds = static_cast<double>(last - first) / 1e9;
    const double writeSeconds = static_cast<double>(lastSent - firstSent) / 1e9;
    if (f.received > 1) {
        f.rate = seconds > 0 ? static_cast<double>(f.received - 1) / seconds : 0;
        f.writeRate = writeSeconds > 0 ? static_cast<double>(f.received - 1) / writeSeconds : 0;
    }
    f.p50 = percentile(latency, 0.50) / 1e6;
    f.p99 = percentile(latency, 0.99) / 1e6;
    f.rssPeak = rssPeak.load();
    return f;
}

void print(const char* title, const Figures& f, size_t deltas) {
    auto mb = [](uint64_t b) { return static_cast<double>(b) / (1024.0 * 1024.0); };
    std::printf("%s\n", title);
    std::printf("  deltas received        %zu of %zu\n", f.received, deltas);
    std::printf("  deltas per second      %.0f   (target >= 100000)\n", f.rate);
    std::printf("  model server writes/s  %.0f\n", f.writeRate);
    std::printf("  added latency p50      %.3f ms\n", f.p50);
    std::printf("  added latency p99      %.3f ms   (target < 1 ms)\n", f.p99);
    std::printf("  engine RSS before      %.1f MB, peak %.1f MB\n", mb(f.rssBefore), mb(f.rssPeak));
    std::printf("  engine RSS growth      %.1f MB   (target < 32 MB)\n",
                mb(f.rssPeak - std::min(f.rssPeak, f.rssBefore)));
}

} // namespace

int main(int argc, char** argv) {
    const size_t deltas = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;

    ScriptedModelServer model;
    EngineProcess::Options opts;
    opts.env["MIREL_LLM_BASE_URL"] = model.baseUrl();
    EngineProcess engine(opts);
    auto client = engine.connect();
    if (!client) {
        std::fprintf(stderr, "cannot connect to the engine\n");
        return 1;
    }
    // Warm the engine's paths (the HTTP client, the first turn) with a tiny turn.
    model.enqueue(ModelScript::text({"warm"}));
    client->request("turn/send", {{"sessionId", "warm"}, {"text", "warm"}});
    while (auto line = client->readLine(std::chrono::seconds(30))) {
        if (line->find("\"turn.done\"") != std::string::npos)
            break;
    }
    const pid_t pid = engine.process().pid();
    Figures full = runTurn(model, *client, pid, deltas, std::chrono::nanoseconds(0));
    print("as fast as the model server writes:", full, deltas);
    // The same number at a steady 50,000 deltas per second, below what the
    // engine carries, shows the engine's own share of the latency.
    Figures paced = runTurn(model, *client, pid, deltas, std::chrono::microseconds(20));
    print("paced at 50,000 deltas per second:", paced, deltas);
    engine.stop();
    return full.received == deltas && paced.received == deltas ? 0 : 1;
}
