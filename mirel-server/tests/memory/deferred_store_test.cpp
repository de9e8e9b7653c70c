// The store opened off the engine's start path: one open however many ask
// for it at once, and a failure told once and seen by every caller.

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "../support/memory_support.h"
#include "memory/deferred_store.h"

namespace mirel_server::memory {
namespace {

using mirel::testing::TempDir;

TEST(DeferredStore, OpensOnceForConcurrentCallersAndTheBackgroundStart) {
    TempDir dir;
    std::atomic<int> opens{0};
    std::atomic<int> failures{0};
    auto deferred = DeferredStore::make(
        [&]() -> std::expected<std::shared_ptr<MemoryEngine>, MemoryError> {
            ++opens;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return MemoryEngine::open(dir.path() / "memory", nullptr, StaticPolicy::open());
        },
        [&](const MemoryError&) { ++failures; });
    EXPECT_FALSE(deferred->begun());
    deferred->open_soon();
    EXPECT_TRUE(deferred->begun());
    std::vector<std::thread> callers;
    std::vector<std::shared_ptr<MemoryEngine>> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        callers.emplace_back([&, i] { seen[i] = deferred->get(); });
    for (auto& t : callers)
        t.join();
    deferred->open_soon(); // after the open: nothing more
    ASSERT_TRUE(seen[0]);
    for (const auto& s : seen)
        EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(deferred->get(), seen[0]);
    EXPECT_EQ(opens.load(), 1);
    EXPECT_EQ(failures.load(), 0);
}

TEST(DeferredStore, AFailedOpenIsToldOnceAndEveryCallerGetsNoStore) {
    TempDir dir;
    mirel::testing::writeFile(dir.path() / "plain-file", "x");
    std::atomic<int> failures{0};
    std::string text;
    auto deferred = DeferredStore::make(
        [&] { return MemoryEngine::open(dir.path() / "plain-file", nullptr, StaticPolicy::open()); },
        [&](const MemoryError& e) {
            ++failures;
            text = e.display();
        });
    // No background start: the first caller opens it on its own thread.
    EXPECT_EQ(deferred->get(), nullptr);
    EXPECT_EQ(deferred->get(), nullptr);
    deferred->open_soon();
    EXPECT_EQ(failures.load(), 1);
    EXPECT_TRUE(text.starts_with("io: ")) << text;
}

} // namespace
} // namespace mirel_server::memory
