// Reopening a store: an index whose documents are unchanged is kept as it
// is, any change to the documents (an edit, a new or removed document) is
// picked up by a rebuild, and an index written by an older engine (the
// plain table without owner tokens or document stamps) is replaced.

#include <sqlite3.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "../support/memory_support.h"

namespace mirel_server::memory {
namespace {

using namespace test_support;
using mirel::testing::readFile;
using mirel::testing::TempDir;
using mirel::testing::writeFile;
namespace fs = std::filesystem;

const std::optional<std::string> kNone;

void sql(const fs::path& db_path, const std::string& statements) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
    sqlite3_free(msg);
    sqlite3_close(db);
}

bool has_row(MemoryEngine& store, const std::string& entry_id) {
    // Held in a local: ranging over *store.index_rows() would read a
    // destroyed temporary.
    const auto rows = store.index_rows();
    if (!rows) {
        ADD_FAILURE() << rows.error().display();
        return false;
    }
    for (const auto& row : *rows) {
        if (row.entry_id == entry_id) {
            return true;
        }
    }
    return false;
}

TEST(MemoryReopen, KeepsAnUnchangedIndexAndRebuildsOnAnyChange) {
    TempDir dir;
    const auto root = dir.path() / "mem";
    const auto b1 = key(MemoryScope::bot, "b1");
    {
        auto store = open_store(root);
        ASSERT_TRUE(store->bot_remember("b1", "tea with lemon"));
        ASSERT_TRUE(store->write({.key = b1,
                                  .topic = std::string("notes"),
                                  .entry_op = "add",
                                  .text = std::string("a topic entry"),
                                  .source = "user",
                                  .expected_rev = 1,
                                  .actor = "user"}));
    }
    // A row the documents do not hold, slipped in behind the engine in the
    // form the engine writes its own rows (an owner token, a line in the id
    // table): it stays only as long as the index is kept.
    auto plant = [&] {
        sql(root / kIndexFile,
            "INSERT INTO memory_fts (entry_id, scope, target_id, topic, body, grams, title,"
            " owner) VALUES ('mem_planted', 'bot', 'b1', '', 'planted', 'planted', 'memory', 'ob6231');"
            "INSERT INTO memory_ids (entry_id, row) VALUES ('mem_planted', last_insert_rowid());");
    };
    plant();
    {
        auto store = open_store(root);
        EXPECT_TRUE(has_row(*store, "mem_planted")) << "an unchanged store keeps its index";
    }
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"a document edited by hand",
         [&] {
             writeFile(root / "bots/b1/MEMORY.md",
                       readFile(root / "bots/b1/MEMORY.md") +
                           "edited by hand [id: mem_hand; source: user; added: t]\n");
         }},
        {"a new document",
         [&] {
             writeFile(root / "team/MEMORY.md",
                       "# Memory\nteam note [id: mem_team; source: user; added: t]\n");
         }},
        {"a document removed", [&] { fs::remove(root / "bots/b1/notes.md"); }},
        {"a new scope folder", [&] { writeFile(root / "groups/g1/MEMORY.md", "# Memory\n"); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        plant();
        c.apply();
        auto store = open_store(root);
        ASSERT_TRUE(store);
        EXPECT_FALSE(has_row(*store, "mem_planted"));
        expect_index_matches_documents(*store);
    }
    // Writes keep the kept index in step: after them the next open keeps
    // it, and it still matches the documents.
    {
        auto store = open_store(root);
        ASSERT_TRUE(store->bot_remember("b1", "another fact"));
        auto first = store->list(b1, "user", kNone)->entries.front();
        ASSERT_TRUE(store->bot_forget("b1", first.id));
    }
    plant();
    auto store = open_store(root);
    EXPECT_TRUE(has_row(*store, "mem_planted"));
    sql(root / kIndexFile, "DELETE FROM memory_fts WHERE entry_id = 'mem_planted'");
    store.reset();
    store = open_store(root);
    expect_index_matches_documents(*store);
    EXPECT_EQ(store->search("another", std::nullopt, std::nullopt, 5, "user", kNone)->size(), 1u);
}

TEST(MemoryReopen, AnIndexOfAnOlderEngineIsReplaced) {
    TempDir dir;
    const auto root = dir.path() / "mem";
    // A store as the engine before the owner tokens left it: documents, and
    // the index table as that engine created it, holding a stale row.
    writeFile(root / "bots/b1/MEMORY.md",
              "# Memory\nlikes green tea [id: mem_a1; source: user; added: 2023-11-15T06:13:20+08:00]\n");
    writeFile(root / "bots/b1/meta.json", render_meta(1));
    sql(root / kIndexFile,
        "PRAGMA journal_mode=WAL;"
        "CREATE VIRTUAL TABLE IF NOT EXISTS memory_fts USING fts5( entry_id UNINDEXED, scope UNINDEXED,"
        " target_id UNINDEXED, topic UNINDEXED, body, grams, title );"
        "INSERT INTO memory_fts VALUES ('mem_old', 'bot', 'b1', '', 'stale text', 'stale text', 'memory');");
    auto store = open_store(root);
    ASSERT_TRUE(store);
    expect_index_matches_documents(*store);
    auto hits = store->search("tea", MemoryScope::bot, std::string("b1"), 5, "user", kNone);
    ASSERT_TRUE(hits) << hits.error().display();
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].entry_id, "mem_a1");
    EXPECT_TRUE(store->search("stale", std::nullopt, std::nullopt, 5, "user", kNone)->empty());
    ASSERT_TRUE(store->bot_remember("b1", "and oolong"));
    store.reset();
    store = open_store(root);
    expect_index_matches_documents(*store);
}

// An older engine that opens the store fills the plain table again (every
// row without an owner token) or changes a row the plain way, leaving the
// document stamps and the layout version as it found them. The next open
// sees rows it did not write and refills, so scoped searches find every
// entry again.
TEST(MemoryReopen, RowsAnOlderEngineWroteAreRefilled) {
    struct Case {
        const char* name;
        const char* statements;
    };
    const Case cases[] = {
        {"the whole table filled again", "CREATE TEMP TABLE kept AS SELECT entry_id, scope, target_id, "
                                         "topic, body, grams, title FROM memory_fts;"
                                         "DELETE FROM memory_fts;"
                                         "INSERT INTO memory_fts (entry_id, scope, target_id, topic, body, "
                                         "grams, title) SELECT * FROM kept;"},
        {"one row replaced", "CREATE TEMP TABLE kept AS SELECT entry_id, scope, target_id, topic, body, "
                             "grams, title FROM memory_fts"
                             " WHERE body = 'likes green tea';"
                             "DELETE FROM memory_fts WHERE body = 'likes green tea';"
                             "INSERT INTO memory_fts (entry_id, scope, target_id, topic, body, grams, title) "
                             "SELECT * FROM kept;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto root = dir.path() / "mem";
        {
            auto store = open_store(root);
            ASSERT_TRUE(store->bot_remember("b1", "likes green tea"));
            ASSERT_TRUE(store->bot_remember("b2", "likes green fields"));
        }
        sql(root / kIndexFile, c.statements);
        auto store = open_store(root);
        ASSERT_TRUE(store);
        expect_index_matches_documents(*store);
        for (const char* bot : {"b1", "b2"}) {
            auto hits = store->search("green", MemoryScope::bot, std::string(bot), 5, "user", kNone);
            ASSERT_TRUE(hits) << hits.error().display();
            EXPECT_EQ(hits->size(), 1u) << bot;
        }
    }
}

// A refill is written beside the index and moved into place whole: what a
// refill cut short left is removed, and nothing of the old index, its
// write-ahead log included, outlives the one that replaces it.
TEST(MemoryReopen, ARefillReplacesTheIndexWhole) {
    TempDir dir;
    const auto root = dir.path() / "mem";
    {
        auto store = open_store(root);
        ASSERT_TRUE(store->bot_remember("b1", "tea with lemon"));
    }
    // The old index with a row the documents do not hold, left in its
    // write-ahead log only, as a connection that never checkpointed leaves it.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((root / kIndexFile).c_str(), &db), SQLITE_OK);
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        ASSERT_EQ(
            sqlite3_exec(db,
                         "PRAGMA wal_autocheckpoint=0;"
                         "INSERT INTO memory_fts (entry_id, scope, target_id, topic, body, grams, title,"
                         " owner) VALUES ('mem_planted', 'bot', 'b1', '', 'planted', '', 'memory', '')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    ASSERT_GT(fs::file_size(root / (std::string(kIndexFile) + "-wal")), 0u);
    // What a refill cut short by a crash leaves: files that are no index.
    const auto stray = root / (std::string(kIndexFile) + ".refill");
    const auto replaced = root / (std::string(kIndexFile) + ".old");
    const auto stray_ids = root / (std::string(kIndexFile) + ".refill-ids");
    writeFile(stray, "half a database");
    writeFile(stray_ids, "half the ids");
    writeFile(replaced, "an index moved aside");
    writeFile(root / "bots/b1/MEMORY.md", readFile(root / "bots/b1/MEMORY.md") +
                                              "edited by hand [id: mem_hand; source: user; added: t]\n");
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open == 0 ? "the open that refills" : "the next open, which keeps the index");
        auto store = open_store(root);
        ASSERT_TRUE(store);
        EXPECT_FALSE(fs::exists(stray));
        EXPECT_FALSE(fs::exists(stray_ids));
        if (open == 1) {
            EXPECT_FALSE(fs::exists(replaced));
        }
        EXPECT_FALSE(has_row(*store, "mem_planted"));
        EXPECT_TRUE(has_row(*store, "mem_hand"));
        expect_index_matches_documents(*store);
        auto hits = store->search("lemon", std::nullopt, std::nullopt, 5, "user", kNone);
        ASSERT_TRUE(hits) << hits.error().display();
        EXPECT_EQ(hits->size(), 1u);
    }
}

// The index is made from the documents: an index file that does not read as
// a database, as a machine going down before a refill reached the disk can
// leave it, is made anew rather than failing the open.
TEST(MemoryReopen, AnIndexFileThatIsNoDatabaseIsMadeAnew) {
    const std::pair<const char*, std::string> files[] = {
        {"blocks never written", std::string(8192, '\0')},
        {"text", "not a database at all"},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        TempDir dir;
        const auto root = dir.path() / "mem";
        {
            auto store = open_store(root);
            ASSERT_TRUE(store->bot_remember("b1", "tea with lemon"));
        }
        writeFile(root / kIndexFile, bytes);
        auto store = open_store(root);
        ASSERT_TRUE(store);
        expect_index_matches_documents(*store);
        auto hits = store->search("lemon", std::nullopt, std::nullopt, 5, "user", kNone);
        ASSERT_TRUE(hits) << hits.error().display();
        EXPECT_EQ(hits->size(), 1u);
    }
}

} // namespace
} // namespace mirel_server::memory
