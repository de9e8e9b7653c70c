// The memory store's part of the engine's start: what MemoryEngine::prepare
// does before the engine answers its first client (the folder made and
// locked, store files that are not regular files set aside, the folder's
// writability, every scope folder listed and its documents opened, a torn
// journal tail cut, an interrupted write settled, the journal replayed).
// Each iteration prepares a store and lets it go (its lock with it), on:
//   - the store a first start leaves (an index and a checkpoint), which is
//     what every later start of a new user's engine finds;
//   - a store of 20 bots and the team, two entries each, with the journal
//     of those writes and a checkpoint at its end.
// The figure is part of the engine's start, which has a target of its own
// (within 2x the /bin/true floor, bench_proc_engine_start); this one shows
// how much of it the store takes. Noisy while the machine is busy: compare
// CPU time, and repeat.

#include <benchmark/benchmark.h>

#include "GoogleBenchMain.h"

#include <filesystem>
#include <string>

#include "TempDir.h"
#include "memory/store/store.h"

namespace {

using namespace mirel_server::memory;

void fillStore(const std::filesystem::path& root, int bots) {
    auto opened = MemoryEngine::open(root, nullptr, StaticPolicy::open());
    if (!opened) {
        return;
    }
    auto& store = **opened;
    auto add = [&](const ScopeKey& key, uint64_t rev) {
        (void)store.write({.key = key,
                           .entry_op = "add",
                           .text = "fact " + std::to_string(rev) + " of " + key.target_id,
                           .source = "user",
                           .expected_rev = rev,
                           .actor = "user"});
    };
    for (int b = 0; b < bots; ++b) {
        const auto key = *ScopeKey::make(MemoryScope::bot, "b" + std::to_string(b));
        add(key, 0);
        add(key, 1);
    }
    if (bots > 0) {
        const auto team = *ScopeKey::make(MemoryScope::team, "team");
        add(team, 0);
        add(team, 1);
    }
    (void)store.flush();
}

void BM_Prepare(benchmark::State& state) {
    mirel::testing::TempDir dir("mp");
    const auto root = dir.path() / "memory";
    fillStore(root, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto prepared = MemoryEngine::prepare(root, nullptr, StaticPolicy::open());
        if (!prepared) {
            state.SkipWithError(prepared.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(prepared);
    }
    state.SetLabel(state.range(0) == 0 ? "store a first start leaves" : "20 bots and the team");
}
BENCHMARK(BM_Prepare)->Arg(0)->Arg(20)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

MIREL_BENCHMARK_MAIN();
