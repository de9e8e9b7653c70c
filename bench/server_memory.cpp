// Memory store figures: open with a full index rebuild, search latency
// (p50, p99) and committed writes per second with fsync, at 10,000 and
// 100,000 entries. Targets: open of 10,000 entries under 300 ms; search
// p99 under 2 ms at 10,000 and under 10 ms at 100,000 entries.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "TempDir.h"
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

} // namespace

BENCHMARK_MAIN();
