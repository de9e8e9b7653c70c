// The engine's own readers of JSON text, each on the text it meets most:
//   - StyleRead: one wire style's reader on one text-delta event's payload
//     (the streaming hot path: one such read per delta), for a short ASCII
//     delta like the turn stream benchmark's, a 1 KiB ASCII one, a 1 KiB
//     one of CJK text, and a short one with escapes;
//   - PlainRequest: the request envelope read off a request line, for the
//     ping and for a send with a 4 KiB text;
//   - Params: a request's params read into their value, for a 64 KiB
//     ASCII text, 64 KiB of CJK text, a text full of escapes and a list of
//     small objects.
// Noisy while the machine is busy: compare CPU time, in turns.

#include <benchmark/benchmark.h>

#include "GoogleBenchMain.h"

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ModelStyles.h"
#include "http_sse/wire_style.h"
#include "rpc/envelope.h"
#include "text/json_read.h"

namespace {

using mirel::testing::ModelStyle;
using nlohmann::json;

std::string repeated(std::string_view piece, size_t bytes) {
    std::string out;
    while (out.size() < bytes) {
        out += piece;
    }
    return out;
}

// The delta texts, by the benchmark's argument.
const std::vector<std::string>& deltas() {
    static const std::vector<std::string> texts = {
        "1766892345123456789",
        repeated("The quick brown fox jumps over the lazy dog. ", 1024),
        repeated("\xE8\xBF\x99\xE6\x98\xAF\xE4\xB8\xAD\xE6\x96\x87", 1024),
        "line one\n\"quoted\"\ttab \\ end",
    };
    return texts;
}

// The data payload of the text event the style's encoder writes last.
std::string text_payload(ModelStyle style, const std::string& delta) {
    mirel::testing::StyleEncoder encoder(style);
    const std::string events = encoder.text(delta);
    const size_t last = events.rfind("data: ");
    const size_t end = events.find('\n', last);
    return events.substr(last + 6, end - last - 6);
}

mirel_server::http_sse::WireStyleId style_id(ModelStyle style) {
    return *mirel_server::http_sse::wire_style_from_name(mirel::testing::styleName(style));
}

void StyleRead(benchmark::State& state, ModelStyle style) {
    const std::string payload = text_payload(style, deltas()[static_cast<size_t>(state.range(0))]);
    auto reader = mirel_server::http_sse::wire_style(style_id(style)).reader();
    if (reader->read(payload).content.empty()) {
        state.SkipWithError("the payload read as no text");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader->read(payload));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}
BENCHMARK_CAPTURE(StyleRead, completions, ModelStyle::completions)->DenseRange(0, 3);
BENCHMARK_CAPTURE(StyleRead, responses, ModelStyle::responses)->DenseRange(0, 3);
BENCHMARK_CAPTURE(StyleRead, anthropic, ModelStyle::anthropic)->DenseRange(0, 3);
BENCHMARK_CAPTURE(StyleRead, gemini, ModelStyle::gemini)->DenseRange(0, 3);
BENCHMARK_CAPTURE(StyleRead, mistral, ModelStyle::mistral)->DenseRange(0, 3);

void PlainRequest(benchmark::State& state, std::string line) {
    if (!mirel_server::rpc::read_plain_request(line)) {
        state.SkipWithError("the line was not read plainly");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(mirel_server::rpc::read_plain_request(line));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK_CAPTURE(PlainRequest, ping,
                  std::string(R"({"jsonrpc":"2.0","id":"p1","method":"runtime/ping","params":{}})"));
BENCHMARK_CAPTURE(PlainRequest, send_4k,
                  json{{"jsonrpc", "2.0"},
                       {"id", "s1"},
                       {"method", "turn/send"},
                       {"params", {{"sessionId", "s-1"}, {"text", repeated("Some words to send. ", 4096)}}}}
                      .dump());

void Params(benchmark::State& state, std::string text) {
    if (mirel_server::json_read::parse_or_discarded(text).is_discarded()) {
        state.SkipWithError("the params did not read");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(mirel_server::json_read::parse_or_discarded(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(Params, ascii_64k,
                  json{{"sessionId", "s-1"}, {"text", repeated("Some words to send. ", 65536)}}.dump());
BENCHMARK_CAPTURE(Params, cjk_64k,
                  json{{"sessionId", "s-1"},
                       {"text", repeated("\xE8\xBF\x99\xE6\x98\xAF\xE4\xB8\xAD\xE6\x96\x87", 65536)}}
                      .dump());
BENCHMARK_CAPTURE(Params, escapes_16k,
                  json{{"sessionId", "s-1"}, {"text", repeated("a\n\"b\"\t\\c ", 16384)}}.dump());
BENCHMARK_CAPTURE(Params, objects, [] {
    json list = json::array();
    for (int i = 0; i < 200; ++i) {
        list.push_back(
            {{"id", i}, {"name", "item " + std::to_string(i)}, {"on", i % 2 == 0}, {"w", i * 0.5}});
    }
    return json{{"items", list}}.dump();
}());

} // namespace

MIREL_BENCHMARK_MAIN();
