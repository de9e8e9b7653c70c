// Search on a file system with no room left: the index keeps answering as
// it stands, and every write the store acknowledged is found, whether the
// index could take it or not.

#include <sys/mount.h>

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

// A small file system of its own inside a temporary folder, unmounted at
// the end; tests skip where this process may not mount one.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const fs::path& at) : at_(at) {
        fs::create_directories(at_);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=4m") == 0;
        why_ = mounted_ ? "" : std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted_) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    // Writes a file until the file system has no room left.
    void fill(const fs::path& file) {
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
        // What a short block leaves.
        f = std::fopen((file.string() + "-tail").c_str(), "wb");
        if (f) {
            while (std::fputc('f', f) != EOF && std::fflush(f) == 0) {
            }
            std::fclose(f);
        }
    }

private:
    fs::path at_;
    bool mounted_ = false;
    std::string why_;
};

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

} // namespace
} // namespace mirel_server::memory
