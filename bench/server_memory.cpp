// Memory store figures, each printed with its target beside it: reopen of
// an unchanged store (under 10 ms at 100,000 entries); open with a full
// index rebuild, first open or after an edit (under 60 ms at 10,000, under
// 700 ms at 100,000); search p99 (under 0.3 ms at 10,000, under 0.5 ms at
// 100,000); committed writes per second, one writer and eight (at least
// 1,000/s); the cost of composing a turn's memory blocks for a bot with
// 1,000 entries and a journal of 10,000 records (under 5 ms per turn).
// Figures are noisy while the machine is busy: repeat and take the best.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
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
    if (ms.empty()) {
        return;
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = ms.back();
}

// The figure's target, printed beside it: "target <10 ms (met)".
void target(benchmark::State& state, const char* what, double figure, double bound, bool above = false) {
    const bool met = above ? figure >= bound : figure < bound;
    char buf[160];
    std::snprintf(buf, sizeof buf, "target %s %s %g (%s)", what, above ? ">=" : "<", bound,
                  met ? "met" : "NOT met");
    state.SetLabel(buf);
}

// Opening a store whose documents are unchanged since the index last saw
// them: the engine's start with memory that is already indexed.
void BM_ReopenUnchanged(benchmark::State& state) {
    Corpus corpus(static_cast<int>(state.range(0)));
    open_or_die(corpus.root); // the first open indexes the documents
    std::vector<double> ms;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto engine = open_or_die(corpus.root);
        ms.push_back(ms_since(t0));
        benchmark::DoNotOptimize(engine);
    }
    percentiles(state, ms);
    std::sort(ms.begin(), ms.end());
    target(state, "median ms", ms[ms.size() / 2], 10);
}
BENCHMARK(BM_ReopenUnchanged)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(9);

// Opening with a full rebuild: range(1) 0 is a first open (no index file),
// 1 an open after one document was edited while the engine was down.
void BM_OpenWithRebuild(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const bool edited = state.range(1) == 1;
    Corpus corpus(entries);
    const fs::path edited_doc = corpus.root / "bots" / "bot7" / "MEMORY.md";
    open_or_die(corpus.root);
    std::vector<double> ms;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (edited) {
            FILE* f = std::fopen(edited_doc.c_str(), "ab");
            std::string line = MemoryEntry{make_id("mem_", 1900000000000000000ull, ++n), "user",
                                           clock_text(1900000000), "edited by hand " + std::to_string(n)}
                                   .to_line() +
                               "\n";
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        } else {
            for (const char* name : {".index.sqlite", ".index.sqlite-wal", ".index.sqlite-shm"}) {
                fs::remove(corpus.root / name);
            }
        }
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        auto engine = open_or_die(corpus.root);
        ms.push_back(ms_since(t0));
        benchmark::DoNotOptimize(engine);
    }
    percentiles(state, ms);
    std::sort(ms.begin(), ms.end());
    target(state, "median ms", ms[ms.size() / 2], entries >= 100000 ? 700 : 60);
}
BENCHMARK(BM_OpenWithRebuild)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"entries", "edited"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Search as a bot's recall asks it (every scope the bot may read), and
// within one scope (range(1) == 1) as memory/search with a scope filter.
void BM_Search(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const bool scoped = state.range(1) == 1;
    Corpus corpus(entries);
    auto engine = open_or_die(corpus.root);
    std::mt19937 rng(5);
    std::vector<double> ms;
    const std::optional<MemoryScope> scope = scoped ? std::optional(MemoryScope::bot) : std::nullopt;
    const std::optional<std::string> target_id = scoped ? std::optional<std::string>("bot1") : std::nullopt;
    size_t found = 0;
    for (auto _ : state) {
        std::string q = words()[rng() % words().size()];
        if (rng() % 2) {
            q += " " + words()[rng() % words().size()];
        }
        auto t0 = std::chrono::steady_clock::now();
        auto hits = engine->search(q, scope, target_id, 8, "bot", std::string("bot1"));
        ms.push_back(ms_since(t0));
        found += hits ? hits->size() : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits_per_search"] = static_cast<double>(found) / static_cast<double>(ms.size());
    percentiles(state, ms);
    std::sort(ms.begin(), ms.end());
    target(state, "p99 ms", ms[std::min(ms.size() - 1, static_cast<size_t>(0.99 * ms.size()))],
           entries >= 100000 ? 0.5 : 0.3);
}
BENCHMARK(BM_Search)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"entries", "scoped"})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

// Committed writes (add), each acknowledged only once durable, into a store
// of range(0) entries from range(1) writer threads on their own scopes.
void BM_CommittedWrites(benchmark::State& state) {
    Corpus corpus(static_cast<int>(state.range(0)));
    const int threads = static_cast<int>(state.range(1));
    auto engine = open_or_die(corpus.root);
    std::vector<double> ms;
    std::mutex ms_mutex;
    const int per_thread = 400 / threads;
    std::atomic<bool> failed{false};
    int total = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&, t] {
                std::mt19937 rng(3 + t);
                std::vector<double> mine;
                for (int i = 0; i < per_thread; ++i) {
                    auto w0 = std::chrono::steady_clock::now();
                    auto r = engine->bot_remember("bot" + std::to_string((t * 37 + i * threads) % 200),
                                                  sentence(rng));
                    mine.push_back(ms_since(w0));
                    if (!r) {
                        failed = true;
                        return;
                    }
                }
                std::lock_guard<std::mutex> g(ms_mutex);
                ms.insert(ms.end(), mine.begin(), mine.end());
            });
        }
        for (auto& w : writers) {
            w.join();
        }
        seconds += ms_since(t0) / 1000;
        total += per_thread * threads;
    }
    if (failed) {
        state.SkipWithError("write failed");
        return;
    }
    const double rate = total / seconds;
    state.counters["writes_per_s"] = rate;
    percentiles(state, ms);
    target(state, "writes/s", rate, 1000, true);
}
BENCHMARK(BM_CommittedWrites)
    ->ArgsProduct({{10000, 100000}, {1, 8}})
    ->ArgNames({"entries", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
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
