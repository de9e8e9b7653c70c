// A file system with no room left: search keeps answering from the index as
// it stands, and every write the store acknowledged is found, whether the
// index could take it or not; a write the store cannot keep is refused and
// changes nothing, and one it acknowledges is stored.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

#include "../support/memory_support.h"

namespace mirel_server::memory {
namespace {

using namespace test_support;
using mirel::testing::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> found(MemoryEngine& store, const std::string& query,
                               std::optional<MemoryScope> scope = std::nullopt,
                               std::optional<std::string> target = std::nullopt) {
    auto hits = store.search(query, scope, target, 50, "user", std::nullopt);
    std::vector<std::string> ids;
    if (!hits) {
        ADD_FAILURE() << query << ": " << hits.error().display();
        return ids;
    }
    for (const auto& h : *hits) {
        ids.push_back(h.entry_id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(MemorySearchFullDisk, SearchAnswersAndFindsEveryAcknowledgedWrite) {
    TempDir dir;
    SmallFileSystem small(dir.path() / "small");
    if (!small.mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here: " << small.why();
    }
    const auto root = dir.path() / "small" / "mem";
    auto sink = std::make_shared<RecordingSink>();
    auto store = open_store(root, sink);
    ASSERT_TRUE(store);
    std::vector<std::string> before;
    for (int i = 0; i < 20; ++i) {
        auto r = store->bot_remember("b" + std::to_string(i % 3), "walnut harvest " + std::to_string(i));
        ASSERT_TRUE(r) << r.error().display();
        before.push_back(r->entry_id);
    }
    ASSERT_TRUE(store->flush());
    std::sort(before.begin(), before.end());

    small.fill(dir.path() / "small" / "filler");
    // Writes on the full disk: the store refuses what it cannot keep; what
    // it acknowledges, a search must find.
    std::vector<std::string> acknowledged;
    std::vector<std::string> forgotten;
    for (int i = 0; i < 40; ++i) {
        if (auto r = store->bot_remember("b1", "chestnut roast " + std::to_string(i)); r) {
            acknowledged.push_back(r->entry_id);
        }
    }
    if (auto gone = store->bot_forget("b0", before.front()); gone) {
        forgotten.push_back(before.front());
    }
    std::sort(acknowledged.begin(), acknowledged.end());

    std::vector<std::string> walnuts;
    for (const auto& id : before) {
        if (std::find(forgotten.begin(), forgotten.end(), id) == forgotten.end()) {
            walnuts.push_back(id);
        }
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "right after the writes" : "after the store's writer ran");
        EXPECT_EQ(found(*store, "walnut"), walnuts);
        EXPECT_EQ(found(*store, "chestnut"), acknowledged);
        EXPECT_EQ(found(*store, "chestnut", MemoryScope::bot, std::string("b1")), acknowledged);
        (void)store->flush(false);
    }

    // Once there is room again, the index takes what it was behind on.
    fs::remove(dir.path() / "small" / "filler");
    fs::remove(dir.path() / "small" / "filler-tail");
    EXPECT_EQ(found(*store, "chestnut"), acknowledged);
    ASSERT_TRUE(store->flush());
    expect_index_matches_documents(*store);
    store.reset();
    auto reopened = open_store(root);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(found(*reopened, "chestnut"), acknowledged);
    EXPECT_EQ(found(*reopened, "walnut"), walnuts);
}

std::vector<std::string> texts(MemoryEngine& store, const ScopeKey& scope) {
    std::vector<std::string> out;
    auto listed = store.list(scope, "user", std::nullopt);
    if (!listed) {
        ADD_FAILURE() << listed.error().display();
        return out;
    }
    for (const auto& e : listed->entries) {
        out.push_back(e.text);
    }
    return out;
}

TEST(MemoryWriteFullDisk, AWriteThatCannotBeStoredIsRefusedAndOneAcknowledgedIsStored) {
    TempDir dir;
    SmallFileSystem small(dir.path() / "small");
    if (!small.mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here: " << small.why();
    }
    const auto root = dir.path() / "small" / "mem";
    const auto b1 = key(MemoryScope::bot, "b1");
    const auto team = key(MemoryScope::team, "team");
    auto store = open_store(root);
    ASSERT_TRUE(store);
    std::vector<std::string> kept;
    for (int i = 0; i < 5; ++i) {
        kept.push_back("walnut " + std::to_string(i));
        ASSERT_TRUE(store->bot_remember("b1", kept.back()));
    }
    ASSERT_TRUE(store->write(user_add(team, "team fact", 0)));
    ASSERT_TRUE(store->flush());

    // Room for a few writes, not for all of them.
    small.fill(dir.path() / "small" / "filler");
    fs::remove(dir.path() / "small" / "filler-tail");
    fs::resize_file(dir.path() / "small" / "filler",
                    fs::file_size(dir.path() / "small" / "filler") - 96 * 1024);
    // Some entries are long: a document of several pages.
    const std::string long_text(7000, 'x');
    size_t refused = 0;
    size_t acknowledged = 0;
    for (int i = 0; i < 40; ++i) {
        const std::string text =
            (i % 4 == 3 ? long_text + " " : std::string()) + "chestnut " + std::to_string(i);
        const uint64_t rev = *store->read_meta(b1);
        const auto journal = store->read_journal(std::nullopt, std::nullopt, 0)->size();
        auto r = store->write(user_add(b1, text, rev));
        if (r) {
            kept.push_back(text);
            ++acknowledged;
            continue;
        }
        ++refused;
        EXPECT_NE(r.error().display().find("No space left on device"), std::string::npos)
            << r.error().display();
        // Nothing changed.
        EXPECT_EQ(*store->read_meta(b1), rev);
        EXPECT_EQ(store->read_journal(std::nullopt, std::nullopt, 0)->size(), journal);
    }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(acknowledged, 0u);
    EXPECT_EQ(texts(*store, b1), kept);
    // Every acknowledged write is stored: the documents and revision files
    // take them while the disk is still full.
    auto written = store->flush(false);
    EXPECT_TRUE(written) << written.error().display();
    // Search answers from the index as it stands.
    auto hits = store->search("walnut", std::nullopt, std::nullopt, 50, "user", std::nullopt);
    ASSERT_TRUE(hits) << hits.error().display();
    EXPECT_EQ(hits->size(), 5u);

    // Once there is room again, writes go on, and a restart finds every
    // acknowledged write and none of the refused ones.
    fs::remove(dir.path() / "small" / "filler");
    fs::remove(dir.path() / "small" / "filler-tail");
    ASSERT_TRUE(store->write(user_add(b1, "after the room came back", *store->read_meta(b1))));
    kept.push_back("after the room came back");
    ASSERT_TRUE(store->write(user_add(team, "team again", 1)));
    store.reset();
    auto reopened = open_store(root);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(texts(*reopened, b1), kept);
    EXPECT_EQ(*reopened->read_meta(b1), kept.size());
    EXPECT_EQ(texts(*reopened, team), (std::vector<std::string>{"team fact", "team again"}));
    expect_index_matches_documents(*reopened);
}

// Writes acknowledged while there was room, whose documents then found
// none (another program filled the disk): the scope takes no new writes
// while it has no room, and takes them again as soon as room is back.
TEST(MemoryWriteFullDisk, AScopeTakesWritesAgainOnceRoomIsBack) {
    TempDir dir;
    SmallFileSystem small(dir.path() / "small");
    if (!small.mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here: " << small.why();
    }
    const auto root = dir.path() / "small" / "mem";
    const auto b1 = key(MemoryScope::bot, "b1");
    auto store = open_store(root);
    ASSERT_TRUE(store);
    struct Held {
        Held() { hold_document_writer(true); }
        ~Held() { hold_document_writer(false); }
    } held;
    std::vector<std::string> kept;
    for (int i = 0; i < 3; ++i) {
        kept.push_back("hazel " + std::to_string(i));
        ASSERT_TRUE(store->write(user_add(b1, kept.back(), i)));
    }
    small.fill(dir.path() / "small" / "filler");
    ASSERT_FALSE(store->flush(false)); // the documents find no room
    EXPECT_FALSE(store->write(user_add(b1, "no room", 3)));

    fs::remove(dir.path() / "small" / "filler");
    fs::remove(dir.path() / "small" / "filler-tail");
    auto again = store->write(user_add(b1, "room again", 3));
    ASSERT_TRUE(again) << again.error().display();
    kept.push_back("room again");
    ASSERT_TRUE(store->flush());
    store.reset();
    auto reopened = open_store(root);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(texts(*reopened, b1), kept);
    EXPECT_EQ(*reopened->read_meta(b1), 4u);
}

} // namespace
} // namespace mirel_server::memory
