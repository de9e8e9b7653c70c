// Memory store figures: open with a full index rebuild, search latency
// (p50, p99) and committed writes per second with fsync, at 10,000 and
// 100,000 entries; the cost of composing a turn's memory blocks for a bot
// with 1,000 entries and a journal of 10,000 records. Targets: open of
// 10,000 entries under 300 ms; search p99 under 2 ms at 10,000 and under
// 10 ms at 100,000 entries; prompt composition under 5 ms per turn.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "TempDir.h"
#include "log/logutil.h"
#include "memory/inject.h"
#include "memory/store/journal.h"
#include "memory/store/store.h"

namespace {

using namespace mirel_server::memory;
namespace fs = std::filesystem;

std::vector<std::string> vocabulary() {
    std::vector<std::string> words;
    std::mt19937 rng(7);
    const char* letters = "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        int len = 3 + static_cast<int>(rng() % 7);
        for (int k = 0; k < len; ++k) {
            w += letters[rng() % 26];
        }
        words.push_back(w);
    }
    // Some text without spaces between words.
    const char* cjk[] = {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x88\x91\xE5\x96\x9C\xE6\xAC\xA2",
                         "\xE7\x8C\xAB\xE5\x92\x8C\xE7\x8B\x97",
                         "\xE5\xB7\xA5\xE4\xBD\x9C\xE8\xAE\xA1\xE5\x88\x92"};
    for (const char* c : cjk) {
        words.push_back(c);
    }
    return words;
}

const std::vector<std::string>& words() {
    static const std::vector<std::string> w = vocabulary();
    return w;
}

std::string sentence(std::mt19937& rng) {
    std::string s;
    int n = 6 + static_cast<int>(rng() % 10);
    for (int i = 0; i < n; ++i) {
        if (i) {
            s += ' ';
        }
        s += words()[rng() % words().size()];
    }
    return s;
}

// A root holding `entries` entries spread over 200 bot scopes and the team
// scope, written as documents directly (as an old engine would have left
// them).
struct Corpus {
    mirel::testing::TempDir dir{"mb"};
    fs::path root = dir.path() / "mem";

    explicit Corpus(int entries) {
        std::mt19937 rng(11);
        std::map<fs::path, std::string> docs;
        for (int i = 0; i < entries; ++i) {
            int scope = i % 201;
            fs::path p = scope == 200 ? root / "team" / "MEMORY.md"
                                      : root / "bots" / ("bot" + std::to_string(scope)) / "MEMORY.md";
            auto& doc = docs[p];
            if (doc.empty()) {
                doc = "# Memory\n";
            }
            MemoryEntry e{make_id("mem_", 1700000000000000000ull + static_cast<uint64_t>(i), i + 1), "user",
                          clock_text(1700000000 + i), sentence(rng)};
            doc += e.to_line();
            doc += '\n';
        }
        for (auto& [p, text] : docs) {
            fs::create_directories(p.parent_path());
            FILE* f = std::fopen(p.c_str(), "wb");
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
};

std::shared_ptr<MemoryEngine> open_or_die(const fs::path& root) {
    auto e = MemoryEngine::open(root, nullptr, StaticPolicy::open());
    if (!e) {
        std::fprintf(stderr, "open failed: %s\n", e.error().display().c_str());
        std::abort();
    }
    return *e;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void percentiles(benchmark::State& state, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = ms.back();
}

void BM_OpenWithRebuild(benchmark::State& state) {
    Corpus corpus(static_cast<int>(state.range(0)));
    std::vector<double> ms;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto engine = open_or_die(corpus.root);
        ms.push_back(ms_since(t0));
        benchmark::DoNotOptimize(engine);
    }
    percentiles(state, ms);
}
BENCHMARK(BM_OpenWithRebuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Search(benchmark::State& state) {
    Corpus corpus(static_cast<int>(state.range(0)));
    auto engine = open_or_die(corpus.root);
    std::mt19937 rng(5);
    std::vector<double> ms;
    for (auto _ : state) {
        std::string q = words()[rng() % words().size()];
        if (rng() % 2) {
            q += " " + words()[rng() % words().size()];
        }
        auto t0 = std::chrono::steady_clock::now();
        auto hits = engine->search(q, std::nullopt, std::nullopt, 8, "bot", std::string("bot1"));
        ms.push_back(ms_since(t0));
        benchmark::DoNotOptimize(hits);
    }
    percentiles(state, ms);
}
BENCHMARK(BM_Search)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// Committed writes (add) with every fsync, into a store of the given size.
void BM_CommittedWrites(benchmark::State& state) {
    Corpus corpus(static_cast<int>(state.range(0)));
    auto engine = open_or_die(corpus.root);
    std::mt19937 rng(3);
    std::vector<double> ms;
    int n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = engine->bot_remember("bot" + std::to_string(n++ % 200), sentence(rng));
        ms.push_back(ms_since(t0));
        if (!r) {
            state.SkipWithError(r.error().display().c_str());
            break;
        }
    }
    state.counters["writes_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
    percentiles(state, ms);
}
BENCHMARK(BM_CommittedWrites)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->UseRealTime();

// One bot's memory as a long-lived engine leaves it: 1,000 entries in its
// main document, a few team entries, and a journal of 10,000 records (the
// 1,000 adds, then updates of those entries) with the matching revision.
struct BotHistory {
    static constexpr int kEntries = 1000;
    static constexpr uint64_t kRecords = 10000;
    mirel::testing::TempDir dir{"mp"};
    fs::path root = dir.path() / "mem";

    // Leaves `spare` records of the journal for the benchmark to write
    // through the store.
    explicit BotHistory(uint64_t spare) {
        std::mt19937 rng(13);
        std::vector<MemoryEntry> entries;
        for (int i = 0; i < kEntries; ++i) {
            entries.push_back({make_id("mem_", 1700000000000000000ull + static_cast<uint64_t>(i), i + 1),
                               "user", clock_text(1700000000 + i), sentence(rng)});
        }
        std::string journal;
        const uint64_t written = kRecords - spare;
        for (uint64_t rev = 1; rev <= written; ++rev) {
            JournalRecord r;
            r.id = make_id("j_", 1700000000000000000ull + rev, rev);
            r.ts = clock_text(1700000000 + static_cast<int64_t>(rev));
            r.scope = "bot";
            r.target_id = "b1";
            r.actor = "user";
            MemoryEntry& e = entries[(rev - 1) % kEntries];
            r.entry_id = e.id;
            if (rev <= kEntries) {
                r.op = "add";
            } else {
                r.op = "update";
                r.before = e.to_line();
                e.text = sentence(rng);
            }
            r.after = e.to_line();
            r.rev_before = rev - 1;
            r.rev_after = rev;
            journal += *journal_line(r);
        }
        std::string doc = "# Memory\n";
        for (const auto& e : entries) {
            doc += e.to_line();
            doc += '\n';
        }
        std::string team = "# Memory\n";
        for (int i = 0; i < 20; ++i) {
            team += MemoryEntry{make_id("mem_", 1800000000000000000ull + static_cast<uint64_t>(i), i + 1),
                                "user", clock_text(1800000000 + i), sentence(rng)}
                        .to_line();
            team += '\n';
        }
        put(root / "bots" / "b1" / "MEMORY.md", doc);
        put(root / "bots" / "b1" / "meta.json", render_meta(written));
        put(root / "team" / "MEMORY.md", team);
        put(root / "journal.jsonl", journal);
    }

    static void put(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
};

void compose_turns(benchmark::State& state, bool first_turn, uint64_t changes) {
    BotHistory history(changes);
    auto engine = open_or_die(history.root);
    mirel_server::logutil::NullLogSink sink;
    const std::optional<std::string> bot = std::string("b1");
    inject::SegmentMemoryState snapshot;
    if (!first_turn) {
        inject::compose_turn_prompt(*engine, "hello", bot, std::nullopt, snapshot, sink);
        // Changes since the snapshot: each later turn carries them as its
        // delta block, read from the full journal.
        std::mt19937 rng(17);
        for (uint64_t i = 0; i < changes; ++i) {
            if (!engine->bot_remember("b1", sentence(rng))) {
                state.SkipWithError("write failed");
                return;
            }
        }
    }
    std::mt19937 rng(19);
    std::vector<double> ms;
    size_t chars = 0;
    for (auto _ : state) {
        inject::SegmentMemoryState session = snapshot;
        const std::string text = sentence(rng);
        auto t0 = std::chrono::steady_clock::now();
        std::string prompt = inject::compose_turn_prompt(*engine, text, bot, std::nullopt, session, sink);
        ms.push_back(ms_since(t0));
        chars = prompt.size();
        benchmark::DoNotOptimize(prompt);
    }
    state.counters["prompt_bytes"] = static_cast<double>(chars);
    percentiles(state, ms);
}

// A session's first turn: the resident block of all 1,000 entries is built.
void BM_ComposeFirstTurn(benchmark::State& state) {
    compose_turns(state, true, 0);
}
BENCHMARK(BM_ComposeFirstTurn)->Unit(benchmark::kMicrosecond)->Iterations(300);

// A later turn with nothing changed: the snapshot is reused, revisions are
// checked, recall searches.
void BM_ComposeLaterTurn(benchmark::State& state) {
    compose_turns(state, false, 0);
}
BENCHMARK(BM_ComposeLaterTurn)->Unit(benchmark::kMicrosecond)->Iterations(1000);

// A later turn with `range(0)` changes since the snapshot: the journal of
// 10,000 records is read for the delta block.
void BM_ComposeTurnWithDelta(benchmark::State& state) {
    compose_turns(state, false, static_cast<uint64_t>(state.range(0)));
}
BENCHMARK(BM_ComposeTurnWithDelta)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

BENCHMARK_MAIN();
