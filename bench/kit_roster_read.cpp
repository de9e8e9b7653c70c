// Reading a "roster/list" answer of 1,000 bots (ten workspaces, twenty tags,
// a group per hundred bots) on the app's side: what the connection's reader
// does to tell a response from a notification, and what the roster read
// does with the line after it.
//
//   BM_ClassifyResponseLine  the reader's full look at a line (a JSON
//                            document), for reference
//   BM_PlainResponseId       the reader's look at an answer: its id only
//   BM_DocumentThenRecords   a JSON document, then the payload's bytes read
//                            into the snapshot, for reference
//   BM_ListReadLine          the roster read as the engine client runs it:
//                            the line read straight into the snapshot and
//                            the bots' sessions
//
// The machine's load stretches wall time: CPU time is the figure.

#include <benchmark/benchmark.h>

#include "GoogleBenchMain.h"

#include <string>

#include "Chat/RosterBotProjector.h"
#include "Protocol/NDJSONCodec.h"
#include "Protocol/RpcIncoming.h"

using namespace mirel;
using nlohmann::json;

namespace {

const std::string& answerLine() {
    static const std::string line = [] {
        json workspaces = json::array();
        for (int w = 0; w < 10; ++w) {
            workspaces.push_back({{"id", "w" + std::to_string(w)},
                                  {"name", "Workspace " + std::to_string(w)},
                                  {"path", "/tmp/w" + std::to_string(w)},
                                  {"isDefault", false},
                                  {"createdAt", 1700000000000LL}});
        }
        json bots = json::array();
        json groups = json::array();
        for (int i = 0; i < 1000; ++i) {
            const bool group = i % 100 == 99;
            bots.push_back({{"id", "bot-" + std::to_string(i)},
                            {"name", "机器人 " + std::to_string(i)},
                            {"kind", group ? "group" : "single"},
                            {"workspaceId", "w" + std::to_string(i % 10)},
                            {"iconColor", "#8E8E93"},
                            {"tags", json::array({"tag" + std::to_string(i % 20)})},
                            {"lastActiveAt", 1700000000000LL + i},
                            {"createdAt", 1700000000000LL},
                            {"currentSessionId", "sess-" + std::to_string(i)}});
            if (group) {
                json members = json::array();
                for (int m = i - 99; m < i; m += 33) {
                    members.push_back({{"botId", "bot-" + std::to_string(m)}});
                }
                groups.push_back(
                    {{"groupId", "bot-" + std::to_string(i)}, {"members", members}, {"replyMode", "all"}});
            }
        }
        json tags = json::array();
        for (int t = 0; t < 20; ++t) {
            tags.push_back({{"id", "t" + std::to_string(t)}, {"name", "tag" + std::to_string(t)}});
        }
        const json result{{"bots", bots}, {"groups", groups}, {"tags", tags}, {"workspaces", workspaces}};
        return NDJSONCodec::serializeJson(json{{"id", "r1"}, {"jsonrpc", "2.0"}, {"result", result}});
    }();
    return line;
}

void BM_ClassifyResponseLine(benchmark::State& state) {
    const std::string& line = answerLine();
    for (auto _ : state) {
        benchmark::DoNotOptimize(classifyIncomingLine(line));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}
BENCHMARK(BM_ClassifyResponseLine)->Unit(benchmark::kMillisecond);

void BM_PlainResponseId(benchmark::State& state) {
    const std::string& line = answerLine();
    for (auto _ : state) {
        benchmark::DoNotOptimize(plainResponseId(line));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}
BENCHMARK(BM_PlainResponseId)->Unit(benchmark::kMillisecond);

void BM_DocumentThenRecords(benchmark::State& state) {
    const std::string& line = answerLine();
    for (auto _ : state) {
        const json doc = NDJSONCodec::parseJsonLine(line);
        benchmark::DoNotOptimize(
            RosterBotProjector::parseSnapshot(NDJSONCodec::serializeJson(doc["result"])));
    }
}
BENCHMARK(BM_DocumentThenRecords)->Unit(benchmark::kMillisecond);

void BM_ListReadLine(benchmark::State& state) {
    const std::string& line = answerLine();
    const NDJSONCodec codec(nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(RosterBotProjector::readListAnswer(codec, line));
    }
}
BENCHMARK(BM_ListReadLine)->Unit(benchmark::kMillisecond);

} // namespace

MIREL_BENCHMARK_MAIN();
