// The application's half of a streamed reply, apart from the engine's: a
// stand-in engine on a real Unix socket answers "turn/send" and then writes
// N one-character "turn.stream.delta" lines and "turn.done" as fast as the
// socket takes them; the session's socket transport reads them, the turn
// coordinator applies them to the transcript store, and the conversation
// updates the reply's row in the messages model, as with the real engine.
// The engine's own speed (bench_proc_turn_stream) and the whole path through
// the real engine (bench_app_session_stream, same target) are measured
// elsewhere.
//
// Reported per run:
//   deltas/s   N over the time from the send to the reply's end in the
//              messages model
//   lateness   how late a 1 ms timer on the main thread fires meanwhile
//
// Target: at least 250,000 deltas/s into the store and the messages model.
// The lines are written ahead into the socket, so the figure is the app's
// reading and applying alone.
//
// Usage: bench_app_delta_ingest [deltas=200000] [runs=5]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QElapsedTimer>

#include "AppBench.h"
#include "AppBenchFigures.h"
#include "AppHarness.h"
#include "Chat/UdsChatEngineTransport.h"
#include "FakeEngine.h"
#include "Protocol/NDJSONCodec.h"
#include "TempDir.h"

using namespace mirel;
using mirel::bench::percentile;
using mirel::testing::AppHarness;
using mirel::testing::FakeEngine;

namespace {

// The request's "id", read as the fake engine's scripts do.
std::string requestId(const std::string& line) {
    const auto parsed = NDJSONCodec::parseJsonLine(line);
    const auto it = parsed.find("id");
    return it != parsed.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string deltaLines(size_t deltas, const std::string& turnId) {
    // The lines as the engine writes them; each turn names its own id.
    std::string out;
    out.reserve(deltas * 110);
    const nlohmann::json delta = {{"jsonrpc", "2.0"},
                                  {"method", "turn.stream.delta"},
                                  {"params", {{"delta", "x"}, {"turnId", turnId}}},
                                  {"seq", 0}};
    for (size_t i = 0; i < deltas; ++i) {
        nlohmann::json line = delta;
        line["seq"] = i + 1;
        out += NDJSONCodec::serializeJson(line);
        out += '\n';
    }
    out += NDJSONCodec::serializeJson(
        {{"jsonrpc", "2.0"}, {"method", "turn.done"}, {"params", {{"turnId", turnId}}}, {"seq", deltas + 1}});
    out += '\n';
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const size_t deltas = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const auto qtApp = mirel::bench::guiApp(argc, argv);

    AppHarness::Options options;
    options.window = false; // the session and its model, without views
    options.engine = std::nullopt;
    AppHarness app(options);
    if (!mirel::bench::start(app)) {
        return 1;
    }
    mirel::testing::TempDir dir("di");
    int turn = 0;
    FakeEngine engine(dir.path() / "e.sock", [&](FakeEngine::Connection& c) {
        while (auto line = c.readLine(std::chrono::minutes(5))) {
            const std::string id = requestId(*line);
            if (line->find("\"turn/send\"") == std::string::npos) {
                c.writeLine(R"({"jsonrpc":"2.0","id":")" + id + R"(","result":{"ok":true}})");
                continue;
            }
            const std::string turnId = "turn_bench_" + std::to_string(++turn);
            const std::string stream = deltaLines(deltas, turnId);
            c.writeLine(R"({"jsonrpc":"2.0","id":")" + id + R"(","result":{"turnId":")" + turnId + R"("}})");
            c.writeRaw(stream);
        }
    });
    const QString socket = QString::fromStdString((dir.path() / "e.sock").string());
    auto transport =
        UdsChatEngineTransport::make(socket, app.session().services().logger(), nullptr, QString());
    app.session().conversation()->turns().replaceTransport(transport);

    std::printf("%zu deltas of one character each, stand-in engine writing ahead, session messages model\n",
                deltas);
    std::vector<double> rates;
    // A reply shorter than what was written did not measure the stream.
    bool whole = true;
    for (int run = 1; run <= runs; ++run) {
        mirel::bench::freshConversation(app);
        QElapsedTimer sinceSend;
        const auto f = mirel::bench::timeReply(
            app, QStringLiteral("stream please"), [](const ChatMessage&) { return true; }, sinceSend);
        const double rate = double(deltas) / f.seconds;
        rates.push_back(rate);
        whole = whole && f.text == deltas;
        std::printf(
            "run %d  %.3f s  %.0f deltas/s  text %zu chars  main-thread 1 ms timer lateness p99 %.2f ms  "
            "max %.2f ms\n",
            run, f.seconds, rate, f.text, percentile(f.lateness, 0.99), percentile(f.lateness, 1.0));
    }
    std::printf("best %.0f deltas/s  median %.0f deltas/s   target: at least 250000 deltas/s into the store "
                "and the messages model   %s\n",
                percentile(rates, 1.0), percentile(rates, 0.5),
                !whole                             ? "NOT MET (a reply was incomplete)"
                : percentile(rates, 0.5) >= 250000 ? "met"
                                                   : "NOT MET");
    std::printf("machine: %s\n", mirel::bench::machineLoad().c_str());
    return 0;
}
