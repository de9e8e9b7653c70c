// A model service that sends more than any reply needs cannot grow the
// engine: each kind of flood ends its turn with turn.failed on the client's
// connection, which goes on serving, the engine's log names the failure,
// and the engine's peak memory stays small.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "EngineTurns.h"
#include "HostileModel.h"
#include "LocalHttpServer.h"
#include "http_sse/bounds.h"

using namespace mirel::testing;
using nlohmann::json;
using namespace std::chrono_literals;
namespace bounds = mirel_server::http_sse::bounds;

namespace {

constexpr size_t kMiB = 1024 * 1024;

struct Attack {
    const char* name;
    bool agent; // the qex-base kind, whose turns put tool calls together
    std::function<void(HttpResponder&)> serve;
    const char* reason; // the start of the log line's reason
};

} // namespace

TEST(HostileModel, EachFloodEndsItsTurnAndTheEngineStaysSmall) {
    const std::string delta1k = sseDeltaEvent(std::string(1000, 'f')) + "\n";
    const std::string dataLine = "data: " + std::string(1000, 'e') + "\n";
    const std::string bigDelta = sseDeltaEvent(std::string(31 * kMiB, 'b')) + "\n";
    // Comment lines, harmless one by one, packed a thousandfold: more than a
    // body may hold once unpacked.
    const std::string comment = ": " + std::string(4093, 'z') + "\n";
    const std::string bomb = gzipRepeated(comment, bounds::kMaxBodyBytes / comment.size() + 64);
    const std::string args64k = std::string(64 * 1024, 'a');

    const std::vector<Attack> attacks = {
        {"fast deltas", false,
         [&](HttpResponder& res) {
             flood(
                 res, [&](size_t) { return delta1k; }, 4 * bounds::kMaxReplyBytes);
         },
         "reply larger than"},
        {"an event that never ends", false,
         [&](HttpResponder& res) {
             flood(
                 res, [&](size_t) { return dataLine; }, 4 * bounds::kMaxEventBytes);
         },
         "event larger than"},
        {"one 31 MiB delta", false,
         [&](HttpResponder& res) {
             flood(
                 res, [&](size_t i) { return i == 0 ? bigDelta : std::string(); }, bigDelta.size());
         },
         "line larger than"},
        {"a gzip bomb", false,
         [&](HttpResponder& res) {
             res.beginChunked(200, {{"Content-Type", "text/event-stream"}, {"Content-Encoding", "gzip"}});
             if (res.sendChunk(bomb))
                 res.endChunked();
         },
         "body larger than"},
        {"huge tool arguments", true,
         [&](HttpResponder& res) {
             flood(
                 res, [&](size_t i) { return toolPieces(json::array({toolPiece(0, args64k, i == 0)})); },
                 4 * bounds::kMaxToolCallBytes);
         },
         "tool call larger than"},
        {"200,000 tool calls", true,
         [&](HttpResponder& res) {
             flood(
                 res,
                 [&](size_t i) {
                     return i < 200'000 ? toolPieces(json::array({toolPiece(i, "{}", true)})) : "";
                 },
                 std::numeric_limits<size_t>::max());
         },
         "more than"},
    };

    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.name);
        LocalHttpServer model([&](const HttpRequest&, HttpResponder& res) { attack.serve(res); });
        EngineProcess::Options o;
        o.env["MIREL_LLM_BASE_URL"] = model.baseUrl();
        if (attack.agent)
            o.arguments = {"--qex-base"};
        EngineProcess engine(std::move(o));
        auto client = engine.connect();
        ASSERT_TRUE(client);
        const uint64_t startPeak = processMemory(engine.process().pid(), "VmHWM");
        const std::string turn = startTurn(*client, {{"sessionId", "s"}, {"text", "x"}});
        const Seen seen = follow(*client, turn);
        ASSERT_FALSE(seen.events.empty());
        EXPECT_EQ(seen.events.back(), "failed:NETWORK_TIMEOUT");
        // The connection is still the client's, and the record says so too.
        auto snap = client->request("turn/snapshot", {{"sessionId", "s"}}, 60s);
        ASSERT_TRUE(snap && snap->contains("result")) << (snap ? snap->dump() : "no answer");
        EXPECT_EQ((*snap)["result"]["turnStatus"], "failed");
        EXPECT_LE((*snap)["result"]["accumulatedText"].get<std::string>().size(), bounds::kMaxReplyBytes);
        const std::string log = engine.logText();
        const std::string line = "turnId=" + turn + " status=failed code=NETWORK_TIMEOUT kind=too_large";
        const size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
        const std::string logged = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(logged.find(std::string(" reason=") + attack.reason), std::string::npos) << logged;
        const uint64_t peak = processMemory(engine.process().pid(), "VmHWM");
        std::printf("[ peak     ] %s: %llu MiB at start, %llu MiB at the end\n", attack.name,
                    static_cast<unsigned long long>(startPeak / kMiB),
                    static_cast<unsigned long long>(peak / kMiB));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // A few copies of the largest bound (the reply, the queue towards the
        // client, the lines in flight), not the flood.
        EXPECT_LT(peak, startPeak + 12 * bounds::kMaxReplyBytes) << peak / kMiB << " MiB";
#endif
    }
}
