// Throughput of the protocol's hot paths: reading and writing a stream-delta
// notification line, a 1 MiB frame each way, and redacting one log record.
//
// The delta line is read as the connection's reader reads it (its own reader,
// no JSON document) and written by its own writer into a reused buffer; the
// *Document rows read and write the same line through a JSON document, as
// every other line goes, for reference.
//
// Targets: under 0.5 us per delta line each way (BM_DecodeDeltaLine,
// BM_EncodeDeltaLine); at least 300 MB/s on the 1 MiB frame; under 1 us per
// record. The machine's load stretches wall time: CPU time is the figure.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <QString>

#include "BenchFigures.h"

#include "Logging/LogRedactor.h"
#include "Protocol/NDJSONCodec.h"
#include "Protocol/RpcIncoming.h"
#include "Protocol/StreamDeltaLine.h"
#include "Protocol/TurnSnapshot.h"

using namespace mirel;
using nlohmann::json;

namespace {

struct DeltaNotification {
    QString turnId;
    QString delta;
    uint64_t seq = 0;
    json toJson() const {
        return {{"jsonrpc", "2.0"},
                {"method", "turn.stream.delta"},
                {"params", {{"delta", delta}, {"turnId", turnId}}},
                {"seq", seq}};
    }
};

DeltaNotification sampleDelta() {
    // About 200 bytes on the wire, with a little non-ASCII text and an escape.
    return DeltaNotification{QStringLiteral("turn_9f3c2a7e-41b8-4d0e-a2c6-5b7d1e8f0a93"),
                             QStringLiteral("Here is the next part of the answer: the file is written to "
                                            "src/main.cpp and 测试 passes.\n"),
                             1234};
}

// A reply text of roughly `bytes` UTF-8 bytes: mostly ASCII prose with line
// breaks, quotes and some Chinese, as a long streamed answer looks.
QString longText(size_t bytes) {
    const QString para = QStringLiteral("The \"build\" step compiles every source under src/ and links the "
                                        "engine; 构建完成后运行测试。\n");
    QString out;
    while (static_cast<size_t>(out.toUtf8().size()) < bytes) {
        out += para;
        if (out.size() > 4096) {
            break;
        }
    }
    const QString block = out;
    size_t blockBytes = static_cast<size_t>(block.toUtf8().size());
    out.clear();
    for (size_t have = 0; have + blockBytes <= bytes; have += blockBytes) {
        out += block;
    }
    return out;
}

struct SendParams {
    QString sessionId;
    QString text;
    QString workspaceRoot;
    json toJson() const {
        return {{"sessionId", sessionId}, {"text", text}, {"workspaceRoot", workspaceRoot}};
    }
};

const NDJSONCodec& codec() {
    static const NDJSONCodec c(nullptr);
    return c;
}

void BM_DecodeDeltaLine(benchmark::State& state) {
    std::string line = codec().encodeLine(sampleDelta().toJson());
    line.pop_back();
    for (auto _ : state) {
        auto delta = readStreamDeltaLine(line);
        benchmark::DoNotOptimize(delta);
    }
    state.counters["lineBytes"] = static_cast<double>(line.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_DecodeDeltaLine);

void BM_DecodeDeltaLineDocument(benchmark::State& state) {
    std::string line = codec().encodeLine(sampleDelta().toJson());
    line.pop_back();
    for (auto _ : state) {
        auto in = classifyIncomingLine(line);
        JsonReader params(in.message.at("params"));
        QString delta = params.requiredString("delta");
        QString turnId = params.requiredString("turnId");
        benchmark::DoNotOptimize(delta);
        benchmark::DoNotOptimize(turnId);
    }
    state.counters["lineBytes"] = static_cast<double>(line.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_DecodeDeltaLineDocument);

void BM_EncodeDeltaLine(benchmark::State& state) {
    const DeltaNotification n = sampleDelta();
    std::string line;
    for (auto _ : state) {
        line.clear();
        appendStreamDeltaLine(line, n.turnId, n.delta, n.seq);
        benchmark::DoNotOptimize(line.data());
    }
    state.counters["lineBytes"] = static_cast<double>(line.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_EncodeDeltaLine);

void BM_EncodeDeltaLineDocument(benchmark::State& state) {
    const DeltaNotification n = sampleDelta();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string line = codec().encodeLine(n);
        bytes = line.size();
        benchmark::DoNotOptimize(line);
    }
    state.counters["lineBytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeDeltaLineDocument);

void BM_Decode1MiBFrame(benchmark::State& state) {
    TurnSnapshot snap(QStringLiteral("session-1"), QStringLiteral("turn-1"), TurnStatus::streaming, 99,
                      longText(1 << 20), {ToolCallSnapshot("c1", "bash", "done", 4)}, false);
    std::string line =
        codec().encodeLine(RpcResponse<TurnSnapshot>(QStringLiteral("rpc_d9"), snap, std::nullopt));
    line.pop_back();
    for (auto _ : state) {
        auto r = codec().decodeResponse<TurnSnapshot>(line);
        benchmark::DoNotOptimize(r);
    }
    state.counters["lineBytes"] = static_cast<double>(line.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_Decode1MiBFrame)->Unit(benchmark::kMicrosecond);

void BM_Encode1MiBFrame(benchmark::State& state) {
    RpcRequest<SendParams> req(QStringLiteral("rpc_d9"), QStringLiteral("turn/send"),
                               SendParams{QStringLiteral("default"), longText(1 << 20),
                                          QStringLiteral("/home/user/projects/mirel")});
    size_t bytes = 0;
    for (auto _ : state) {
        std::string line = codec().encodeLine(req);
        bytes = line.size();
        benchmark::DoNotOptimize(line);
    }
    state.counters["lineBytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Encode1MiBFrame)->Unit(benchmark::kMicrosecond);

void BM_Redact6FieldRecord(benchmark::State& state) {
    const LogFields fields = {
        {QStringLiteral("sessionId"), QStringLiteral("sess_4b1f9c2e-77aa-4e41-9d0b-c3f1a2b4d5e6")},
        {QStringLiteral("turnId"), QStringLiteral("turn_9f3c2a7e")},
        {QStringLiteral("method"), QStringLiteral("turn/send")},
        {QStringLiteral("errorCode"), QStringLiteral("NETWORK_TIMEOUT")},
        {QStringLiteral("text"), QStringLiteral("please summarise the design document for me")},
        {QStringLiteral("detail"), QStringLiteral("upstream closed the stream after 5 retries")},
    };
    for (auto _ : state) {
        auto out = LogRedactor::sanitize(fields);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Redact6FieldRecord);

} // namespace

// The console's table, and beside it each run's CPU time per iteration and
// bytes per iteration, kept for the verdicts printed after the table.
class JudgingReporter : public benchmark::ConsoleReporter {
public:
    JudgingReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) {
                continue;
            }
            Figure& f = figures_[run.benchmark_name()];
            f.cpuNs = run.cpu_accumulated_time / static_cast<double>(run.iterations) * 1e9;
            if (const auto it = run.counters.find("lineBytes"); it != run.counters.end()) {
                f.bytes = it->second.value;
            }
        }
    }
    // Prints the verdict of `name`'s figure; false when it missed or never
    // ran.
    bool judgeNs(const std::string& name, double boundNs) const {
        const auto it = figures_.find(name);
        const bool met = it != figures_.end() && it->second.cpuNs < boundNs;
        std::printf("  %-28s %10.1f ns CPU per iteration   target: under %.0f ns   %s\n", name.c_str(),
                    it == figures_.end() ? 0.0 : it->second.cpuNs, boundNs,
                    it == figures_.end() ? "NOT MET (not run)"
                    : met                ? "met"
                                         : "NOT MET");
        return met;
    }
    bool judgeRate(const std::string& name, double boundMBs) const {
        const auto it = figures_.find(name);
        const double rate =
            it == figures_.end() || it->second.cpuNs <= 0 ? 0 : it->second.bytes / it->second.cpuNs * 1e3;
        const bool met = rate >= boundMBs;
        std::printf("  %-28s %10.1f MB/s in CPU time   target: at least %.0f MB/s   %s\n", name.c_str(), rate,
                    boundMBs,
                    it == figures_.end() ? "NOT MET (not run)"
                    : met                ? "met"
                                         : "NOT MET");
        return met;
    }

private:
    struct Figure {
        double cpuNs = 0;
        double bytes = 0;
    };
    std::map<std::string, Figure> figures_;
};

int main(int argc, char** argv) {
    std::printf("targets: BM_DecodeDeltaLine and BM_EncodeDeltaLine under 500 ns CPU per line; "
                "BM_Decode1MiBFrame and BM_Encode1MiBFrame at least 300 MB/s; BM_Redact6FieldRecord under "
                "1 us\nreference: the *Document rows, the same line through a JSON document\n"
                "%s: the CPU column is the figure; wall time and, less so, CPU time stretch with the load\n",
                mirel::bench::machineLoad().c_str());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    JudgingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A filter that left a row out judges it as not run.
    std::printf("verdicts, in CPU time:\n");
    bool met = reporter.judgeNs("BM_DecodeDeltaLine", 500);
    met = reporter.judgeNs("BM_EncodeDeltaLine", 500) && met;
    met = reporter.judgeRate("BM_Decode1MiBFrame", 300) && met;
    met = reporter.judgeRate("BM_Encode1MiBFrame", 300) && met;
    met = reporter.judgeNs("BM_Redact6FieldRecord", 1000) && met;
    std::printf("every target: %s\n", mirel::bench::verdict(met).c_str());
    return 0;
}
