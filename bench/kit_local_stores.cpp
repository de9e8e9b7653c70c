// Local store figures: a transcript save that keeps older history (the
// window of 500 messages saved over a file of 5,000), loading the last 500 of
// 5,000 lines, and one task-board change on a shared board file.

#include <benchmark/benchmark.h>

#include "GoogleBenchMain.h"

#include <QDir>

#include "Persistence/TaskBoardStore.h"
#include "Persistence/UserStatePersistenceStore.h"
#include "TempDir.h"

namespace {

using namespace mirel;

std::vector<ChatMessage> conversation(int count) {
    std::vector<ChatMessage> out;
    const QString text(400, QLatin1Char('x'));
    for (int i = 0; i < count; ++i) {
        out.emplace_back(QStringLiteral("m%1").arg(i), i % 2 ? ChatRole::assistant : ChatRole::user,
                         ChatMessageStatus::done, text, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, int64_t(1700000000000) + i, int64_t(1700000000500) + i);
    }
    return out;
}

void BM_SaveWindowOverLongHistory(benchmark::State& state) {
    mirel::testing::TempDir dir;
    UserStatePersistenceStore store(QString::fromStdString((dir / ".mirel").string()), 500);
    const auto all = conversation(static_cast<int>(state.range(0)));
    store.saveTranscript(all, QStringLiteral("bench"));
    auto window = store.loadTranscriptWindow(QStringLiteral("bench"));
    for (auto _ : state) {
        store.saveTranscript(window.messages, QStringLiteral("bench"), window.olderLines);
    }
    state.SetLabel(std::to_string(window.messages.size()) + " saved over " + std::to_string(all.size()));
}
BENCHMARK(BM_SaveWindowOverLongHistory)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_LoadLastWindow(benchmark::State& state) {
    mirel::testing::TempDir dir;
    UserStatePersistenceStore store(QString::fromStdString((dir / ".mirel").string()), 500);
    store.saveTranscript(conversation(static_cast<int>(state.range(0))), QStringLiteral("bench"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.loadTranscript(QStringLiteral("bench")));
    }
}
BENCHMARK(BM_LoadLastWindow)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_TaskBoardChange(benchmark::State& state) {
    mirel::testing::TempDir dir;
    TaskBoardStore store(QString::fromStdString((dir / "task-boards.json").string()));
    for (int i = 0; i < state.range(0); ++i) {
        store.addTask(QStringLiteral("scope"), QStringLiteral("card %1").arg(i), std::nullopt, std::nullopt,
                      BoardTaskStatus::ready);
    }
    const QString first = store.tasks(QStringLiteral("scope")).front().id;
    int n = 0;
    for (auto _ : state) {
        store.updateStatus(QStringLiteral("scope"), first, allCases<BoardTaskStatus>()[n++ % 4]);
    }
}
BENCHMARK(BM_TaskBoardChange)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

MIREL_BENCHMARK_MAIN();
