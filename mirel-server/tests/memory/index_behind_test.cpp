// Writes the index could not take when they committed (another process held
// the index file's write lock): each acknowledged write is found by the next
// search once the index can be written again, whatever commits of other
// scopes came in between, and later changes to the same entry keep their
// order.

#include <sqlite3.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include "../support/memory_support.h"

namespace mirel_server::memory {
namespace {

using namespace test_support;
using mirel::testing::TempDir;
namespace fs = std::filesystem;

// Holds the index file's write lock from a connection of its own.
class IndexWriteLock {
public:
    explicit IndexWriteLock(const fs::path& root) {
        EXPECT_EQ(sqlite3_open((root / kIndexFile).c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~IndexWriteLock() { release(); }
    void release() {
        if (db_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }

private:
    sqlite3* db_ = nullptr;
};

std::vector<std::string> found(MemoryEngine& store, const std::string& query) {
    auto hits = store.search(query, std::nullopt, std::nullopt, 20, "user", std::nullopt);
    std::vector<std::string> ids;
    if (!hits) {
        ADD_FAILURE() << hits.error().display();
        return ids;
    }
    for (const auto& h : *hits) {
        ids.push_back(h.entry_id);
    }
    return ids;
}

TEST(MemoryIndexBehind, AcknowledgedWritesAreSearchableOnceTheIndexTakesThemAgain) {
    TempDir dir;
    const auto root = dir.path() / "mem";
    auto sink = std::make_shared<RecordingSink>();
    auto store = open_store(root, sink);
    ASSERT_TRUE(store);
    auto kept = store->bot_remember("keep", "kettle stays");
    ASSERT_TRUE(kept);
    ASSERT_TRUE(store->flush());

    IndexWriteLock lock(root);
    // Commits of several scopes while the index refuses writes: each later
    // one replaces the write-ahead record of the one before.
    auto a = store->bot_remember("alpha", "marmalade jar");
    auto b = store->bot_remember("beta", "quince paste");
    ASSERT_TRUE(a && b);
    auto a2 = store->write({.key = key(MemoryScope::bot, "alpha"),
                            .entry_op = "update",
                            .entry_id = a->entry_id,
                            .text = std::string("apricot jar"),
                            .source = "user",
                            .expected_rev = 1,
                            .actor = "user"});
    ASSERT_TRUE(a2) << a2.error().display();
    auto gone = store->bot_forget("keep", kept->entry_id);
    ASSERT_TRUE(gone);
    // The store's writer puts the documents in place and warns, once, that
    // the index is behind.
    ASSERT_TRUE(store->flush());
    ASSERT_TRUE(store->flush());
    auto warned = sink->of("memory.write_failed");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_TRUE(warned[0].extra.starts_with("reason=index_deferred scope=bot targetId=alpha journalId=" +
                                            a->journal_id))
        << warned[0].extra;
    // While the index cannot catch up, a search says so rather than answer
    // without the acknowledged writes.
    EXPECT_FALSE(store->search("quince", std::nullopt, std::nullopt, 5, "user", std::nullopt));

    lock.release();
    EXPECT_EQ(found(*store, "quince"), std::vector<std::string>{b->entry_id});
    EXPECT_EQ(found(*store, "apricot"), std::vector<std::string>{a->entry_id});
    EXPECT_TRUE(found(*store, "marmalade").empty()) << "the update lands after the add";
    EXPECT_TRUE(found(*store, "kettle").empty()) << "the delete lands";
    expect_index_matches_documents(*store);

    // The next commit and the next open see a sound index too.
    ASSERT_TRUE(store->bot_remember("beta", "fig roll"));
    EXPECT_FALSE(found(*store, "fig").empty());
    store.reset();
    auto reopened = open_store(root);
    expect_index_matches_documents(*reopened);
}

TEST(MemoryIndexBehind, ConcurrentCommitsOfOtherScopesLoseNoIndexChange) {
    TempDir dir;
    const auto root = dir.path() / "mem";
    auto store = open_store(root);
    ASSERT_TRUE(store);
    constexpr int kWriters = 6;
    constexpr int kEach = 8;
    std::vector<std::vector<std::string>> ids(kWriters);
    {
        IndexWriteLock lock(root);
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                for (int i = 0; i < kEach; ++i) {
                    auto r = store->bot_remember("w" + std::to_string(w),
                                                 "token" + std::to_string(w) + "x" + std::to_string(i));
                    ASSERT_TRUE(r);
                    ids[w].push_back(r->entry_id);
                }
            });
        }
        for (auto& t : writers) {
            t.join();
        }
    }
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kEach; ++i) {
            EXPECT_EQ(found(*store, "token" + std::to_string(w) + "x" + std::to_string(i)),
                      std::vector<std::string>{ids[w][i]});
        }
    }
    expect_index_matches_documents(*store);
}

} // namespace
} // namespace mirel_server::memory
