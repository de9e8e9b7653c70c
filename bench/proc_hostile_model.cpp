// Peak memory of the real engine against a model service that floods it.
//
// Each attack runs on a fresh engine (its address space capped at 4 GiB, so
// that an engine without bounds fails rather than taking the machine): fast
// deltas, one event that never ends, a gzip bomb (about 2 MB that unpack to
// 2 GiB), one 31 MiB delta, and, on the qex-base kind, 900 MB of one tool
// call's arguments and 200,000 tool calls in one reply. For each: how the
// turn ended as the client saw it, whether the client's connection still
// answers, the engine's peak resident memory (VmHWM) and the time taken.
// Target: every turn ends with turn.failed, the connection answers, and the
// peak stays under 128 MiB.
//
// MIREL_BENCH_BASELINE_ENGINE=<path to another mirel-server> measures that
// engine the same way in the same run, to compare a change against.
//
// Usage: bench_proc_hostile_model
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchFigures.h"
#include "EngineProcess.h"
#include "EngineTurns.h"
#include "HostileModel.h"
#include "LocalHttpServer.h"

using namespace mirel::testing;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr uint64_t kPeakTarget = 128 * kMiB;

struct Attack {
    const char* name;
    bool agent;
    std::function<void(HttpResponder&)> serve;
};

// Runs every attack on `executable`; true when every target held.
bool measure(const std::string& label, const std::string& executable, const std::vector<Attack>& attacks) {
    bool ok = true;
    std::printf("-- %s (%s)\n", label.c_str(), executable.c_str());
    for (const auto& attack : attacks) {
        LocalHttpServer model([&](const HttpRequest&, HttpResponder& res) { attack.serve(res); });
        EngineProcess::Options o;
        o.executable = executable;
        o.env["MIREL_LLM_BASE_URL"] = model.baseUrl();
        o.launcher = {"/usr/bin/prlimit", "--as=4294967296", "--"};
        if (attack.agent)
            o.arguments = {"--qex-base"};
        EngineProcess engine(std::move(o));
        auto client = engine.connect();
        if (!client) {
            std::printf("%-22s no engine\n", attack.name);
            ok = false;
            continue;
        }
        const auto start = Clock::now();
        std::string end = "<no turn>";
        try {
            const std::string turn = startTurn(*client, {{"sessionId", "s"}, {"text", "x"}});
            Seen seen = follow(*client, turn);
            end = seen.events.empty() ? "<nothing>" : seen.events.back();
        } catch (const std::exception&) {
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const uint64_t peak = processMemory(engine.process().pid(), "VmHWM");
        auto answer = client->request("runtime/ping", json::object(), std::chrono::seconds(5));
        const bool connected = answer && answer->contains("result");
        const bool held = end.rfind("failed:", 0) == 0 && connected && peak > 0 && peak < kPeakTarget;
        ok = ok && held;
        std::printf("%-22s end=%-24s connection=%-4s peak=%6.1f MiB  %6.1f s  %s\n", attack.name, end.c_str(),
                    connected ? "kept" : "lost", double(peak) / double(kMiB), seconds,
                    held ? "ok" : "MISSED");
        std::fflush(stdout);
    }
    return ok;
}

} // namespace

int main() {
    const std::string delta1k = sseDeltaEvent(std::string(1000, 'f')) + "\n";
    const std::string dataLine = "data: " + std::string(1000, 'e') + "\n";
    const std::string bigDelta = sseDeltaEvent(std::string(31 * kMiB, 'b')) + "\n";
    const std::string comment = ": " + std::string(4093, 'z') + "\n";
    const std::string bomb = gzipRepeated(comment, 2048 * kMiB / comment.size());
    const std::string args64k(64 * 1024, 'a');
    std::printf("gzip bomb: %zu bytes unpacking to 2 GiB\n", bomb.size());

    const std::vector<Attack> attacks = {
        {"fast deltas", false,
         [&](HttpResponder& res) {
             flood(
                 res, [&](size_t) { return delta1k; }, 2048 * kMiB);
         }},
        {"an endless event", false,
         [&](HttpResponder& res) {
             flood(
                 res, [&](size_t) { return dataLine; }, 2048 * kMiB);
         }},
        {"a gzip bomb", false,
         [&](HttpResponder& res) {
             res.beginChunked(200, {{"Content-Type", "text/event-stream"}, {"Content-Encoding", "gzip"}});
             if (res.sendChunk(bomb))
                 res.endChunked();
         }},
        {"one 31 MiB delta", false,
         [&](HttpResponder& res) {
             flood(
                 res, [&](size_t i) { return i == 0 ? bigDelta : std::string(); }, bigDelta.size());
         }},
        {"900 MB tool arguments", true,
         [&](HttpResponder& res) {
             flood(
                 res, [&](size_t i) { return toolPieces(json::array({toolPiece(0, args64k, i == 0)})); },
                 900 * 1000 * 1000);
         }},
        {"200,000 tool calls", true,
         [&](HttpResponder& res) {
             flood(
                 res,
                 [&](size_t i) {
                     return i < 200'000 ? toolPieces(json::array({toolPiece(i, "{}", true)})) : "";
                 },
                 std::numeric_limits<size_t>::max());
         }},
    };

    bool ok = measure("this engine", MIREL_SERVER_BUILD_PATH, attacks);
    if (const char* baseline = std::getenv("MIREL_BENCH_BASELINE_ENGINE"); baseline && *baseline)
        measure("baseline", baseline, attacks);
    std::printf("every attack held: %s\n", mirel::bench::verdict(ok).c_str());
    return ok ? 0 : 1;
}
