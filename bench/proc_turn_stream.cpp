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

#include "EngineProcess.h"
#include "ScriptedModelServer.h"

using namespace mirel::testing;
using Clock = std::chrono::steady_clock;

namespace {

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

uint64_t rssBytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    }
    return 0;
}

double percentile(std::vector<int64_t>& v, double p) {
    if (v.empty())
        return 0;
    size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return static_cast<double>(v[k]);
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
    model.enqueue(ModelScript().generated(deltas, [](size_t) { return std::to_string(nowNs()); }).done());
    pid_t pid = engine.process().pid();

    const uint64_t rssBefore = rssBytes(pid);
    std::atomic<bool> sampling{true};
    std::atomic<uint64_t> rssPeak{rssBefore};
    std::thread sampler([&] {
        while (sampling.load()) {
            uint64_t r = rssBytes(pid);
            if (r > rssPeak.load())
                rssPeak.store(r);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    auto resp = client->request("turn/send", {{"sessionId", "bench"}, {"text", "stream"}});
    if (!resp || !resp->contains("result")) {
        std::fprintf(stderr, "turn/send failed\n");
        return 1;
    }
    std::vector<int64_t> latency;
    latency.reserve(deltas);
    int64_t first = 0, last = 0, firstSent = 0, lastSent = 0;
    const std::string marker = "\"delta\":\"";
    for (;;) {
        auto line = client->readLine(std::chrono::seconds(120));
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

    const double seconds = static_cast<double>(last - first) / 1e9;
    const double rate = seconds > 0 ? static_cast<double>(latency.size() - 1) / seconds : 0;
    std::vector<int64_t> lat = latency;
    const double p50 = percentile(lat, 0.50) / 1e6;
    const double p99 = percentile(lat, 0.99) / 1e6;
    const double growth =
        static_cast<double>(rssPeak.load() - std::min(rssPeak.load(), rssBefore)) / (1024.0 * 1024.0);

    std::printf("deltas received        %zu of %zu\n", latency.size(), deltas);
    std::printf("deltas per second      %.0f   (target >= 100000)\n", rate);
    const double writeSeconds = static_cast<double>(lastSent - firstSent) / 1e9;
    std::printf("model server writes/s  %.0f\n",
                writeSeconds > 0 ? static_cast<double>(latency.size() - 1) / writeSeconds : 0.0);
    std::printf("added latency p50      %.3f ms\n", p50);
    std::printf("added latency p99      %.3f ms   (target < 1 ms)\n", p99);
    std::printf("engine RSS before      %.1f MB\n", static_cast<double>(rssBefore) / (1024.0 * 1024.0));
    std::printf("engine RSS peak        %.1f MB\n", static_cast<double>(rssPeak.load()) / (1024.0 * 1024.0));
    std::printf("engine RSS growth      %.1f MB   (target < 32 MB)\n", growth);
    engine.stop();
    return latency.size() == deltas ? 0 : 1;
}
