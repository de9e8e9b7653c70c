// The store on a real root in a temporary folder: writes and revisions,
// the files they leave, reads, search, undo and the index rebuild.

#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

#include "../support/memory_support.h"

namespace mirel_server::memory {
namespace {

using namespace test_support;
using mirel::testing::readFile;
using mirel::testing::TempDir;
using mirel::testing::writeFile;
namespace fs = std::filesystem;

const std::optional<std::string> kNone;

class MemoryStore : public ::testing::Test {
protected:
    void SetUp() override {
        sink = std::make_shared<RecordingSink>();
        store = open_store(dir.path() / "mem", sink);
        ASSERT_TRUE(store);
    }
    fs::path root() const { return dir.path() / "mem"; }
    // A file under the root, once the store has written what it holds.
    fs::path flushed(const std::string& rel) {
        auto done = store->flush();
        EXPECT_TRUE(done) << done.error().display();
        return root() / rel;
    }
    std::vector<JournalRecord> journal() {
        auto j = store->read_journal(std::nullopt, std::nullopt, 0);
        EXPECT_TRUE(j);
        return j.value_or(std::vector<JournalRecord>{});
    }
    WriteResult add(const ScopeKey& k, const std::string& text,
                    std::optional<std::string> topic = std::nullopt) {
        auto rev = store->read_meta(k);
        auto r = store->write({.key = k,
                               .topic = topic,
                               .entry_op = "add",
                               .text = text,
                               .source = "user",
                               .expected_rev = *rev,
                               .actor = "user"});
        EXPECT_TRUE(r) << r.error().display();
        return r.value_or(WriteResult{});
    }

    TempDir dir;
    std::shared_ptr<RecordingSink> sink;
    std::shared_ptr<MemoryEngine> store;
    ScopeKey b1 = key(MemoryScope::bot, "b1");
};

TEST_F(MemoryStore, FirstWriteLeavesDocumentMetaAndJournal) {
    auto r = store->write(user_add(b1, "  likes tea  ", 0));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->rev, 1u);
    EXPECT_TRUE(r->entry_id.starts_with("mem_"));
    EXPECT_TRUE(r->journal_id.starts_with("j_"));

    const auto doc = readFile(flushed("bots/b1/MEMORY.md"));
    auto lines = lines_of(doc);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "# Memory");
    auto entry = parse_entry_line(lines[1]);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text, "likes tea");
    EXPECT_EQ(entry->source, "user");
    EXPECT_EQ(readFile(flushed("bots/b1/meta.json")), "{\n  \"rev\": 1\n}");
    EXPECT_FALSE(fs::exists(flushed("pending.json")));

    auto j = journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].id, r->journal_id);
    EXPECT_EQ(j[0].op, "add");
    EXPECT_EQ(j[0].rev_before, 0u);
    EXPECT_EQ(j[0].rev_after, 1u);
    EXPECT_EQ(j[0].before, std::nullopt);
    EXPECT_EQ(j[0].after, entry->to_line());
    // The stored line keeps the fixed key order.
    auto raw = readFile(flushed("journal.jsonl"));
    EXPECT_TRUE(raw.starts_with("{\"id\":\"" + r->journal_id + "\",\"batchId\":null,\"ts\":\"")) << raw;
    EXPECT_NE(
        raw.find("\",\"scope\":\"bot\",\"targetId\":\"b1\",\"actor\":\"user\",\"op\":\"add\",\"entryId\":\"" +
                 r->entry_id + "\",\"topic\":null,\"before\":null,\"after\":\""),
        std::string::npos);
    EXPECT_TRUE(raw.ends_with("\"revBefore\":0,\"revAfter\":1}\n"));

    auto logs = sink->records();
    ASSERT_GE(logs.size(), 2u);
    EXPECT_EQ(logs[logs.size() - 2].event, "memory.write_requested");
    EXPECT_EQ(logs[logs.size() - 2].extra, "op=add scope=bot targetId=b1 expectedRev=0");
    EXPECT_EQ(logs.back().event, "memory.write_ok");
    EXPECT_EQ(logs.back().extra, "op=add scope=bot targetId=b1 entryId=" + r->entry_id +
                                     " journalId=" + r->journal_id + " rev=1");
    EXPECT_EQ(logs.back().module, "memory");
    expect_index_matches_documents(*store);

    for (const char* file :
         {"bots/b1/MEMORY.md", "bots/b1/meta.json", "journal.jsonl", ".index.sqlite", ".index.sqlite-wal"}) {
        struct stat st {};
        ASSERT_EQ(::stat((root() / file).c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    struct stat st {};
    ASSERT_EQ(::stat(root().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Commits reuse the replaced file's inode as the next temporary file; what
// stays under the temporary name must not keep a removed entry's text.
TEST_F(MemoryStore, ReplacedVersionsLeaveNoTextBehind) {
    auto secret = add(b1, "the door code is 4711");
    add(b1, "kept");
    ASSERT_TRUE(store->flush());
    ASSERT_TRUE(store->write({.key = b1,
                              .entry_op = "delete",
                              .entry_id = secret.entry_id,
                              .source = "user",
                              .expected_rev = 2,
                              .actor = "user"}));
    // The version the delete replaced keeps no name once the store has
    // written the new one.
    EXPECT_FALSE(fs::exists(flushed("bots/b1/MEMORY.md.tmp")));
    add(b1, "after");
    const auto doc = readFile(flushed("bots/b1/MEMORY.md"));
    EXPECT_EQ(doc.find("4711"), std::string::npos);
    EXPECT_NE(doc.find("kept"), std::string::npos);
    EXPECT_NE(doc.find("after"), std::string::npos);
    EXPECT_EQ(readFile(flushed("bots/b1/meta.json")), render_meta(4));
    // What an add replaced may stay a moment longer, but it is a version
    // the document holds whole.
    for (const auto& f : fs::recursive_directory_iterator(root())) {
        if (f.is_regular_file() && f.path().extension() == ".tmp") {
            EXPECT_EQ(readFile(f.path()).find("4711"), std::string::npos) << f.path();
        }
    }
    // A reopen keeps them, and the next commits still land whole.
    store.reset();
    store = open_store(root(), sink);
    add(b1, "reopened");
    EXPECT_EQ(entries_of(parse_document(readFile(flushed("bots/b1/MEMORY.md"))).lines).size(), 3u);
    EXPECT_EQ(*store->read_meta(b1), 5u);
}

// Writes whose documents wait for the store's writer: reads answer with
// them at once, and the engine's end writes them, so that the next open
// finds the documents current and redoes nothing.
TEST_F(MemoryStore, AnEngineThatEndsLeavesItsDocumentsCurrent) {
    hold_document_writer(true);
    add(b1, "first");
    add(b1, "second", "notes");
    add(key(MemoryScope::team, ""), "team fact");
    const auto doc = root() / "bots/b1/MEMORY.md";
    EXPECT_FALSE(fs::exists(doc));
    auto read = store->read(b1, std::nullopt, "user", kNone);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rev, 2u);
    EXPECT_EQ(*store->read_meta(b1), 2u);
    ASSERT_EQ(read->entries.size(), 1u);
    EXPECT_EQ(store->search("second", std::nullopt, std::nullopt, 5, "user", kNone)->size(), 1u);
    const std::string notes = store->read(b1, "notes", "user", kNone)->text;

    store.reset();
    hold_document_writer(false);
    EXPECT_EQ(readFile(doc), read->text);
    EXPECT_EQ(readFile(root() / "bots/b1/notes.md"), notes);
    EXPECT_EQ(readFile(root() / "bots/b1/meta.json"), render_meta(2));
    EXPECT_EQ(parse_meta(readFile(root() / "team/meta.json")), 1u);
    sink->clear();
    store.reset();
    store = open_store(root(), sink);
    EXPECT_TRUE(sink->of("memory.recovered").empty());
    expect_index_matches_documents(*store);
}

// Back-to-back commits of one scope restage the spares the previous commit
// left to be emptied later: no emptying may land on what is staged next,
// whichever spelling of the root the store was opened with.
TEST_F(MemoryStore, BackToBackCommitsLandWhole) {
    auto on_disk = [&] {
        const auto doc = flushed("bots/b1/MEMORY.md");
        return fs::exists(doc) ? entries_of(parse_document(readFile(doc)).lines).size() : size_t{0};
    };
    for (const auto& spelling : {root(), flushed(".") / ""}) {
        store.reset();
        store = open_store(spelling, sink);
        const size_t before = on_disk();
        for (int i = 0; i < 60; ++i) {
            add(b1, "entry number " + std::to_string(i));
            ASSERT_EQ(on_disk(), before + static_cast<size_t>(i) + 1) << i;
            ASSERT_EQ(parse_meta(readFile(flushed("bots/b1/meta.json"))), store->read_meta(b1).value());
        }
    }
    EXPECT_EQ(*store->read_meta(b1), 120u);
    // All of them are there after a reopen, in the documents and the index.
    store.reset();
    store = open_store(root(), sink);
    EXPECT_EQ(store->list(b1, "user", kNone)->entries.size(), 120u);
    expect_index_matches_documents(*store);
}

TEST_F(MemoryStore, RevisionConflictTouchesNothing) {
    for (int i = 0; i < 4; ++i) {
        add(b1, "fact " + std::to_string(i));
    }
    const auto doc = readFile(flushed("bots/b1/MEMORY.md"));
    const auto lines = journal().size();
    sink->clear();
    auto r = store->write(user_add(b1, "late", 3));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), MemoryError::rev_conflict(3, 4));
    EXPECT_EQ(readFile(flushed("bots/b1/MEMORY.md")), doc);
    EXPECT_EQ(journal().size(), lines);
    auto failed = sink->of("memory.write_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level, "ERROR");
    EXPECT_EQ(failed[0].extra, "code=CONFLICT_REV expectedRev=3 currentRev=4 scope=bot targetId=b1");
}

TEST_F(MemoryStore, UnreadableMetaReadsAsZero) {
    writeFile(flushed("bots/b1/meta.json"), "not json");
    EXPECT_EQ(*store->read_meta(b1), 0u);
    auto r = store->write(user_add(b1, "x", 0));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rev, 1u);
}

TEST_F(MemoryStore, RequestValidation) {
    const MemoryError too_long = MemoryError::invalid_params("text is longer than 8000 characters");
    struct Case {
        std::string op;
        std::optional<std::string> id, text, topic;
        std::string source;
        std::string actor;
        MemoryError want;
    };
    const Case cases[] = {
        {"add", kNone, "x", kNone, "user", "bot", MemoryError::permission_denied()},
        {"move", kNone, "x", kNone, "user", "user", MemoryError::invalid_params("entryOp=move")},
        {"add", kNone, "x", kNone, "human", "user", MemoryError::invalid_params("source=human")},
        {"add", kNone, "   ", kNone, "user", "user", MemoryError::invalid_params("text required")},
        {"add", kNone, kNone, kNone, "user", "user", MemoryError::invalid_params("text required")},
        {"update", kNone, kNone, kNone, "user", "user", MemoryError::invalid_params("entryId required")},
        {"update", "mem_nope", kNone, kNone, "user", "user", MemoryError::invalid_params("text required")},
        {"update", "mem_nope", "x", kNone, "user", "user", MemoryError::not_found("entry_not_found")},
        {"delete", "", kNone, kNone, "user", "user", MemoryError::invalid_params("entryId required")},
        {"delete", "mem_nope", kNone, kNone, "user", "user", MemoryError::not_found("entry_not_found")},
        {"add", kNone, "x", "../x", "user", "user", MemoryError::invalid_params("targetId=../x")},
        {"add", kNone, "x", "a/b", "user", "user", MemoryError::invalid_params("targetId=a/b")},
        {"add", kNone, "# heading", kNone, "user", "user",
         MemoryError::invalid_params("text must not start with #")},
        {"add", kNone, std::string(8001, 'x'), kNone, "user", "user", too_long},
        {"update", "mem_nope", std::string(8001, 'x'), kNone, "user", "user", too_long},
    };
    for (const auto& c : cases) {
        auto r = store->write({.key = b1,
                               .topic = c.topic,
                               .entry_op = c.op,
                               .entry_id = c.id,
                               .text = c.text,
                               .source = c.source,
                               .expected_rev = 0,
                               .actor = c.actor});
        ASSERT_FALSE(r) << c.op;
        EXPECT_EQ(r.error(), c.want) << c.op << " " << r.error().display();
    }
    EXPECT_FALSE(fs::exists(flushed("bots/b1")));
    EXPECT_TRUE(journal().empty());
    auto denied = sink->of("memory.denied");
    ASSERT_EQ(denied.size(), 1u);
    EXPECT_EQ(denied[0].extra, "op=add scope=bot targetId=b1 code=PERMISSION_DENIED");
}

TEST_F(MemoryStore, UpdateAndDeleteKeepTheRest) {
    auto first = add(b1, "first");
    add(b1, "second");
    // A hand-typed copy of the first id: delete removes only the first line.
    writeFile(flushed("bots/b1/MEMORY.md"), readFile(flushed("bots/b1/MEMORY.md")) + "hand note\ncopy [id: " +
                                                first.entry_id + "; source: user; added: x]\n");
    auto before = parse_document(readFile(flushed("bots/b1/MEMORY.md")));
    auto up = store->write({.key = b1,
                            .entry_op = "update",
                            .entry_id = first.entry_id,
                            .text = std::string("first, revised"),
                            .source = "idle_tidy",
                            .expected_rev = 2,
                            .actor = "user"});
    ASSERT_TRUE(up) << up.error().display();
    auto doc = parse_document(readFile(flushed("bots/b1/MEMORY.md")));
    auto entries = entries_of(doc.lines);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, first.entry_id);
    EXPECT_EQ(entries[0].text, "first, revised");
    EXPECT_EQ(entries[0].source, "idle_tidy");
    EXPECT_EQ(entries[0].added, entries_of(before.lines)[0].added);
    EXPECT_EQ(entries[2].text, "copy");

    auto del = store->write({.key = b1,
                             .entry_op = "delete",
                             .entry_id = first.entry_id,
                             .source = "user",
                             .expected_rev = 3,
                             .actor = "user"});
    ASSERT_TRUE(del);
    entries = entries_of(parse_document(readFile(flushed("bots/b1/MEMORY.md"))).lines);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "second");
    EXPECT_EQ(entries[1].text, "copy");
    EXPECT_NE(readFile(flushed("bots/b1/MEMORY.md")).find("hand note\n"), std::string::npos);
    auto j = journal();
    ASSERT_EQ(j.size(), 4u);
    EXPECT_EQ(j[2].op, "update");
    EXPECT_TRUE(j[2].before->starts_with("first [id: "));
    EXPECT_EQ(j[3].op, "delete");
    EXPECT_EQ(j[3].after, std::nullopt);
    EXPECT_EQ(j[3].rev_after, 4u);
}

TEST_F(MemoryStore, TopicsAndLineBreaks) {
    auto r = add(b1, "line one\r\nline two\nthree", "notes");
    EXPECT_TRUE(fs::exists(flushed("bots/b1/notes.md")));
    EXPECT_FALSE(fs::exists(flushed("bots/b1/MEMORY.md")));
    auto read = store->read(b1, std::string("notes"), "user", kNone);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->entries.size(), 1u);
    EXPECT_EQ(read->entries[0].text, "line one line two three") << "an entry is read back whole";
    EXPECT_EQ(journal()[0].topic, "notes");
    auto hits = store->search("notes", std::nullopt, std::nullopt, 5, "user", kNone);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].topic, "notes");
}

TEST_F(MemoryStore, ReadAndList) {
    auto empty = store->read(b1, kNone, "user", kNone);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text, "# Memory\n");
    EXPECT_EQ(empty->rev, 0u);
    EXPECT_TRUE(empty->entries.empty());

    // 8000 characters: no warning; one more: the over-cap warning.
    const std::string cat = "\xE7\x8C\xAB"; // one character, three bytes
    std::string big;
    for (int i = 0; i < 3999; ++i) {
        big += cat;
    }
    add(b1, big);
    add(b1, "x");
    writeFile(flushed("bots/b1/MEMORY.md"), readFile(flushed("bots/b1/MEMORY.md")) +
                                                "[[projects]]\nodd [id: mem_zzz; source: robot; added: x]\n");
    sink->clear();
    auto l = store->list(b1, "bot", kNone);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->entries.size(), 3u);
    EXPECT_EQ(l->used_chars, 3999u + 1u + 3u);
    EXPECT_EQ(l->cap_chars, 8000u);
    EXPECT_EQ(l->topics, std::vector<std::string>{"projects"});
    EXPECT_EQ(l->rev, 2u);
    EXPECT_TRUE(sink->of("memory.write_ok").empty());
    auto unknown = sink->of("memory.write_failed");
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].extra, "reason=unknown_source source_len=5 scope=bot targetId=b1");

    add(b1, std::string(3997, 'y'));
    sink->clear();
    EXPECT_EQ(store->list(b1, "user", kNone)->used_chars, 8000u);
    EXPECT_TRUE(sink->of("memory.write_ok").empty());
    add(b1, "z");
    sink->clear();
    EXPECT_EQ(store->list(b1, "user", kNone)->used_chars, 8001u);
    auto over = sink->of("memory.write_ok");
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].level, "WARN");
    EXPECT_EQ(over[0].extra, "reason=over_cap usedChars=8001 capChars=8000 scope=bot targetId=b1");

    auto g = key(MemoryScope::group, "g1");
    auto denied = store->read(g, kNone, "bot", std::string("b1"));
    EXPECT_EQ(denied.error(), MemoryError::permission_denied());
    EXPECT_EQ(store->list(g, "bot", kNone).error(), MemoryError::permission_denied());
    auto logs = sink->of("memory.denied");
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].extra, "op=read scope=group targetId=g1 code=PERMISSION_DENIED");
    EXPECT_EQ(logs[1].extra, "op=list scope=group targetId=g1 code=PERMISSION_DENIED");
}

// A query as long as a pasted document (a turn's recall searches with the
// whole message) is searched by its first terms: what they match is found,
// a term far beyond them is not looked for.
TEST_F(MemoryStore, AVeryLongQueryIsSearchedByItsFirstTerms) {
    auto early = add(b1, "apple pie recipe");
    add(b1, "zebra crossing");
    std::string query = "apple";
    for (int i = 0; i < 200000; ++i) {
        query += " word" + std::to_string(i % 1000);
    }
    query += " zebra";
    auto hits = store->search(query, std::nullopt, std::nullopt, 10, "user", kNone);
    ASSERT_TRUE(hits) << hits.error().display();
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].entry_id, early.entry_id);
}

TEST_F(MemoryStore, SearchRanksByBm25AndCutsScripts) {
    auto team = key(MemoryScope::team, "team");
    add(b1, "apple banana cherry dates elder");
    auto best = add(b1, "apple apple apple");
    add(b1, "cherry only");
    add(team, "\xE6\x88\x91\xE5\x96\x9C\xE6\xAC\xA2\xE7\x8C\xAB\xE5\x92\x8C\xE7\x8B\x97"); // 我喜欢猫和狗
    add(team, "notes about things", "projects");

    auto hits = store->search("Apple!", std::nullopt, std::nullopt, 10, "user", kNone);
    ASSERT_TRUE(hits) << hits.error().display();
    ASSERT_EQ(hits->size(), 2u);
    EXPECT_EQ((*hits)[0].entry_id, best.entry_id);
    EXPECT_LT((*hits)[0].score, (*hits)[1].score);
    EXPECT_LT((*hits)[1].score, 0.0);

    // A fragment of a word written without spaces is found through its pairs.
    auto cjk =
        store->search("\xE5\x96\x9C\xE6\xAC\xA2", std::nullopt, std::nullopt, 10, "user", kNone); // 喜欢
    ASSERT_TRUE(cjk);
    ASSERT_EQ(cjk->size(), 1u);
    EXPECT_EQ((*cjk)[0].scope, "team");
    EXPECT_EQ((*cjk)[0].target_id, "team");

    // "memory" matches every main-document entry through the title.
    auto all = store->search("memory", std::nullopt, std::nullopt, 0, "user", kNone);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 4u);

    // Quotes and FTS syntax in a query are only text.
    for (const char* q :
         {"\"apple", "apple OR", "NEAR(apple cherry)", "a* -b ^c", "'; DROP TABLE memory_fts; --"}) {
        auto r = store->search(q, std::nullopt, std::nullopt, 5, "user", kNone);
        EXPECT_TRUE(r) << q << ": " << r.error().display();
    }
    expect_index_matches_documents(*store);

    sink->clear();
    auto none = store->search("   ", std::nullopt, std::nullopt, 5, "user", kNone);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(store->search("!!! ...", std::nullopt, std::nullopt, 5, "user", kNone)->empty());
    store->search(" cat ", std::nullopt, std::nullopt, 5, "user", kNone);
    auto logs = sink->of("memory.write_requested");
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0].level, "DEBUG");
    EXPECT_EQ(logs[0].extra, "op=search queryChars=0");
    EXPECT_EQ(logs[2].level, "INFO");
    EXPECT_EQ(logs[2].extra, "op=search queryChars=5");
}

TEST_F(MemoryStore, FiltersApplyBeforeTheLimit) {
    // Group entries rank best but a bot may not read group memory; the bot's
    // own weaker hits still fill the limit.
    auto g = key(MemoryScope::group, "b1");
    for (int i = 0; i < 30; ++i) {
        add(g, "alpha");
    }
    for (int i = 0; i < 8; ++i) {
        add(b1, "alpha and several other words number " + std::to_string(i));
    }
    auto bot_hits = store->search("alpha", std::nullopt, std::nullopt, 5, "bot", std::string("b1"));
    ASSERT_TRUE(bot_hits);
    ASSERT_EQ(bot_hits->size(), 5u);
    for (auto& h : *bot_hits) {
        EXPECT_EQ(h.scope, "bot");
    }
    // Limit 0 gives at most 20 readable hits.
    EXPECT_EQ(store->search("alpha", std::nullopt, std::nullopt, 0, "bot", kNone)->size(), 8u);
    EXPECT_EQ(store->search("alpha", std::nullopt, std::nullopt, 0, "user", kNone)->size(), 20u);
    EXPECT_EQ(store->search("alpha", std::nullopt, std::nullopt, 50, "user", kNone)->size(), 38u);
    // Scope and target filters: a target alone matches a bot and a group of that id.
    auto scoped = store->search("alpha", MemoryScope::bot, std::nullopt, 3, "user", kNone);
    ASSERT_EQ(scoped->size(), 3u);
    for (auto& h : *scoped) {
        EXPECT_EQ(h.scope, "bot");
    }
    EXPECT_EQ(store->search("alpha", std::nullopt, std::string("b1"), 50, "user", kNone)->size(), 38u);
    EXPECT_TRUE(store->search("alpha", MemoryScope::team, std::nullopt, 5, "user", kNone)->empty());
    EXPECT_EQ(store->search("alpha", MemoryScope::group, std::string("b1"), 1, "user", kNone)->size(), 1u);
}

TEST_F(MemoryStore, UndoOfEachKind) {
    auto a = add(b1, "original");
    auto up = store->write({.key = b1,
                            .entry_op = "update",
                            .entry_id = a.entry_id,
                            .text = std::string("changed"),
                            .source = "user",
                            .expected_rev = 1,
                            .actor = "user"});
    ASSERT_TRUE(up);

    // Undo of the update restores the earlier text with source "undo".
    auto u1 = store->undo(up->journal_id, kNone, std::nullopt, "user", kNone);
    ASSERT_TRUE(u1) << u1.error().display();
    EXPECT_EQ(u1->rev, 3u);
    auto e = entries_of(parse_document(readFile(flushed("bots/b1/MEMORY.md"))).lines);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].text, "original");
    EXPECT_EQ(e[0].source, "undo");
    EXPECT_EQ(e[0].id, a.entry_id);

    // Undo of the add deletes the entry (journalled as a delete).
    auto u2 = store->undo(a.journal_id, kNone, 3u, "user", kNone);
    ASSERT_TRUE(u2) << u2.error().display();
    EXPECT_TRUE(entries_of(parse_document(readFile(flushed("bots/b1/MEMORY.md"))).lines).empty());
    auto j = journal();
    EXPECT_EQ(j.back().op, "delete");
    EXPECT_EQ(j.back().id, u2->journal_id);

    // Undo of that delete puts the entry back at the end with its own id,
    // source and added time, journalled as "undo".
    add(b1, "later");
    auto u3 = store->undo(u2->journal_id, kNone, std::nullopt, "user", kNone);
    ASSERT_TRUE(u3) << u3.error().display();
    e = entries_of(parse_document(readFile(flushed("bots/b1/MEMORY.md"))).lines);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].id, a.entry_id);
    EXPECT_EQ(e[1].source, "undo");
    EXPECT_EQ(e[1].text, "original");
    j = journal();
    EXPECT_EQ(j.back().op, "undo");
    EXPECT_EQ(j.back().before, std::nullopt);
    EXPECT_EQ(j.back().rev_after, u3->rev);

    // Undo of an "undo" record changes nothing but still reports.
    sink->clear();
    auto u4 = store->undo(u3->journal_id, kNone, std::nullopt, "user", kNone);
    ASSERT_TRUE(u4);
    EXPECT_EQ(u4->journal_id, "");
    EXPECT_EQ(u4->entry_id, a.entry_id);
    EXPECT_EQ(u4->rev, u3->rev);
    auto ok = sink->of("memory.undo_ok");
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_EQ(ok[0].extra, "scope=bot targetId=b1 journalId= rev=" + std::to_string(u3->rev));

    // Undo of a delete whose entry is back already updates it instead.
    auto u5 = store->undo(u2->journal_id, kNone, std::nullopt, "user", kNone);
    ASSERT_TRUE(u5);
    EXPECT_EQ(entries_of(parse_document(readFile(flushed("bots/b1/MEMORY.md"))).lines).size(), 2u);
    EXPECT_EQ(journal().back().op, "update");
    expect_index_matches_documents(*store);
}

TEST_F(MemoryStore, UndoErrors) {
    auto a = add(b1, "x");
    EXPECT_EQ(store->undo(kNone, kNone, std::nullopt, "user", kNone).error(),
              MemoryError::invalid_params("journalId or batchId required"));
    EXPECT_EQ(store->undo(std::string("j_missing"), kNone, std::nullopt, "user", kNone).error(),
              MemoryError::not_found("journal_not_found"));
    EXPECT_EQ(store->undo(a.journal_id, std::string("batch"), std::nullopt, "user", kNone).error(),
              MemoryError::not_found("journal_not_found"));
    EXPECT_EQ(store->undo(a.journal_id, kNone, 0u, "user", kNone).error(), MemoryError::rev_conflict(0, 1));
    EXPECT_EQ(store->undo(a.journal_id, kNone, std::nullopt, "bot", std::string("b2")).error(),
              MemoryError::permission_denied());
    ASSERT_TRUE(store->undo(a.journal_id, kNone, std::nullopt, "user", kNone));
    // Reverting the add again finds the entry gone.
    EXPECT_EQ(store->undo(a.journal_id, kNone, std::nullopt, "user", kNone).error(),
              MemoryError::not_found("entry_not_found"));

    // Hand-written records: missing before images and unknown ops.
    auto line = [](const std::string& id, const std::string& op, const std::string& before, const char* batch,
                   const char* target) {
        return std::string("{\"id\":\"") + id + "\",\"batchId\":" + batch +
               ",\"ts\":\"t\",\"scope\":\"bot\"," + "\"targetId\":\"" + target +
               "\",\"actor\":\"user\",\"op\":\"" + op +
               "\",\"entryId\":\"mem_qq\",\"topic\":null,\"before\":" + before +
               ",\"after\":null,\"revBefore\":9,\"revAfter\":10}\n";
    };
    writeFile(flushed("journal.jsonl"),
              readFile(flushed("journal.jsonl")) + line("j_u", "update", "null", "null", "b1") +
                  line("j_d", "delete", "null", "null", "b1") + line("j_r", "rename", "null", "null", "b1") +
                  line("j_b", "delete", "\"not an entry\"", "null", "b1") +
                  line("j_s1", "undo", "null", "\"s\"", "b1") + line("j_s2", "undo", "null", "\"s\"", "b2"));
    EXPECT_EQ(store->undo(std::string("j_u"), kNone, std::nullopt, "user", kNone).error(),
              MemoryError::invalid_params("undo update missing before"));
    EXPECT_EQ(store->undo(std::string("j_d"), kNone, std::nullopt, "user", kNone).error(),
              MemoryError::invalid_params("undo delete missing before"));
    EXPECT_EQ(store->undo(std::string("j_r"), kNone, std::nullopt, "user", kNone).error(),
              MemoryError::invalid_params("cannot undo op=rename"));
    EXPECT_EQ(store->undo(std::string("j_b"), kNone, std::nullopt, "user", kNone).error(),
              MemoryError::invalid_params("missing [id:] metadata"));
    EXPECT_EQ(store->undo(kNone, std::string("s"), std::nullopt, "user", kNone).error(),
              MemoryError::invalid_params("batchId spans several scopes"));
}

TEST_F(MemoryStore, MemoryToolsWorkOnTheBotsOwnDocument) {
    auto r = store->bot_remember("b1", "prefers short answers");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->rev, 1u);
    auto j = journal();
    EXPECT_EQ(j[0].actor, "bot");
    EXPECT_EQ(entries_of(parse_document(readFile(flushed("bots/b1/MEMORY.md"))).lines)[0].source, "bot");
    // Never a conflict: the current revision is taken.
    add(b1, "from the user");
    ASSERT_TRUE(store->bot_remember("b1", "another"));
    auto f = store->bot_forget("b1", r->entry_id);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->rev, 4u);
    EXPECT_EQ(store->bot_forget("b1", "mem_gone").error(), MemoryError::not_found("entry_not_found"));
    EXPECT_EQ(store->bot_remember("a/b", "x").error(), MemoryError::invalid_params("targetId=a/b"));
    EXPECT_EQ(store->bot_remember("b1", " ").error(), MemoryError::invalid_params("text required"));
    // The bound counts characters of the trimmed text, not bytes.
    std::string widest;
    for (int i = 0; i < 8000; ++i) {
        widest += "\xC3\xA9";
    }
    ASSERT_TRUE(store->bot_remember("b1", "  " + widest + "\n"));
    EXPECT_EQ(store->bot_remember("b1", widest + "\xC3\xA9").error(),
              MemoryError::invalid_params("text is longer than 8000 characters"));
    EXPECT_TRUE(sink->of("memory.write_requested").size() == 1u) << "the tools do not log a request";
    auto hits = store->search("another", std::nullopt, std::nullopt, 5, "bot", std::string("b9"));
    ASSERT_TRUE(hits);
    EXPECT_EQ(hits->size(), 1u) << "bots read every bot's memory";
}

TEST_F(MemoryStore, ConcurrentWritersKeepRevisionsContiguous) {
    const ScopeKey scopes[] = {b1, key(MemoryScope::bot, "b2"), key(MemoryScope::group, "g"),
                               key(MemoryScope::team, "")};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const ScopeKey& k = scopes[t % 4];
            for (int i = 0; i < 15; ++i) {
                while (true) {
                    auto rev = store->read_meta(k);
                    auto r = store->write({.key = k,
                                           .entry_op = "add",
                                           .text = "t" + std::to_string(t) + " n" + std::to_string(i),
                                           .source = "user",
                                           .expected_rev = *rev,
                                           .actor = "user"});
                    if (r || r.error().kind() != MemoryError::Kind::RevConflict) {
                        EXPECT_TRUE(r) << r.error().display();
                        break;
                    }
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::map<std::string, uint64_t> last;
    for (const auto& r : journal()) {
        auto& prev = last[r.scope + ":" + r.target_id];
        EXPECT_EQ(r.rev_before, prev);
        EXPECT_EQ(r.rev_after, prev + 1);
        prev = r.rev_after;
    }
    for (const auto& k : scopes) {
        EXPECT_EQ(*store->read_meta(k), 30u);
        EXPECT_EQ(last[k.lock_key()], 30u);
    }
    EXPECT_FALSE(fs::exists(flushed("pending.json")));
    expect_index_matches_documents(*store);
}

TEST(MemoryStoreOpen, RebuildWalksTheTree) {
    TempDir dir;
    const auto root = dir.path() / "a" / "b" / "mem";
    auto line = [](const std::string& id, const std::string& text) {
        return text + " [id: " + id + "; source: user; added: x]\n";
    };
    writeFile(root / "bots/alice/MEMORY.md", "# Memory\n" + line("mem_a1", "alice main"));
    writeFile(root / "bots/alice/notes.md", line("mem_a2", "alice notes"));
    writeFile(root / "bots/alice/notes.txt", line("mem_a3", "not a document"));
    writeFile(root / "bots/alice/MEMORY.md.md", line("mem_a4", "topic named memory"));
    writeFile(root / "bots/x y/MEMORY.md", line("mem_xy", "skipped folder"));
    writeFile(root / "bots/stray.md", line("mem_st", "plain file in bots"));
    writeFile(root / "groups/g1/MEMORY.md", line("mem_g1", "group fact"));
    writeFile(root / "team/MEMORY.md", line("mem_t1", "team fact"));
    auto sink = std::make_shared<RecordingSink>();
    auto store = open_store(root, sink);
    ASSERT_TRUE(store);
    auto rows = store->index_rows();
    ASSERT_TRUE(rows);
    std::vector<std::string> ids;
    for (auto& r : *rows) {
        ids.push_back(r.entry_id + "|" + r.scope + "|" + r.target_id + "|" + r.topic);
    }
    EXPECT_EQ(ids,
              (std::vector<std::string>{"mem_a1|bot|alice|", "mem_a2|bot|alice|notes",
                                        "mem_a4|bot|alice|MEMORY", "mem_g1|group|g1|", "mem_t1|team|team|"}));
    // Titles: main documents answer "memory", topic documents their topic.
    auto hits = store->search("notes", std::nullopt, std::nullopt, 5, "user", std::nullopt);
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].entry_id, "mem_a2");

    // Edits made while the engine was down are picked up by the next open,
    // and an index left with stale rows is emptied first.
    store.reset();
    writeFile(root / "team/MEMORY.md", line("mem_t2", "replaced by hand"));
    store = open_store(root, sink);
    ASSERT_TRUE(store);
    expect_index_matches_documents(*store);
    EXPECT_EQ(store->index_rows()->size(), 5u);

    ASSERT_TRUE(store->rebuild_index());
    EXPECT_EQ(sink->of("memory.index_rebuilt").back().extra, "ok=true");
    expect_index_matches_documents(*store);
}

TEST(MemoryStoreOpen, EmptyRootAndFailures) {
    TempDir dir;
    auto sink = std::make_shared<RecordingSink>();
    auto store = open_store(dir.path() / "fresh", sink);
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->index_rows()->empty());
    ASSERT_TRUE(store->rebuild_index());
    EXPECT_EQ(sink->of("memory.index_rebuilt").size(), 1u);

    // A root that is a file fails; a scope document that is a folder is
    // set aside.
    writeFile(dir.path() / "file", "x");
    auto bad = MemoryEngine::open(dir.path() / "file", nullptr, StaticPolicy::open());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), MemoryError::Kind::Io);
    EXPECT_TRUE(bad.error().display().starts_with("io: "));
    fs::create_directories(dir.path() / "r2/team/odd.md");
    auto odd = MemoryEngine::open(dir.path() / "r2", nullptr, StaticPolicy::open());
    ASSERT_TRUE(odd) << odd.error().display();
    EXPECT_FALSE(fs::exists(dir.path() / "r2/team/odd.md"));
}

} // namespace
} // namespace mirel_server::memory

namespace mirel_server::memory {
namespace {

TEST(MemoryIndexDirect, UpsertKeepsOneRowPerEntry) {
    mirel::testing::TempDir dir;
    auto index = MemoryIndex::open(dir.path());
    ASSERT_TRUE(index) << index.error().display();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / ".index.sqlite"));
    const auto k = *ScopeKey::make(MemoryScope::bot, "b1");
    MemoryEntry e{"mem_aa01", "user", "t", "first words"};
    auto count = [&] { return *(*index)->row_count(); };
    // Before any refill the rows of an entry are found by scanning; after
    // one, by the rows the index keeps track of. Both keep one row.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE((*index)->upsert(k, std::nullopt, e, "MEMORY"));
        e.text = "second words";
        ASSERT_TRUE((*index)->upsert(k, std::nullopt, e, "MEMORY"));
        EXPECT_EQ(count(), 1u + pass) << "one row for the entry, beside the refilled one";
        auto hits = (*index)->search("second", std::nullopt, std::nullopt, 5);
        ASSERT_EQ(hits->size(), 1u);
        EXPECT_EQ((*hits)[0].body, "second words");
        EXPECT_TRUE((*index)->search("first", std::nullopt, std::nullopt, 5)->empty());
        ASSERT_TRUE((*index)->remove("mem_aa01"));
        EXPECT_EQ(count(), 0u + pass);
        ASSERT_TRUE((*index)->replace_all([&](const MemoryIndex::Insert& insert) {
            return insert(k, std::string("notes"), MemoryEntry{"mem_bb02", "user", "t", "refilled"}, "notes");
        }));
        EXPECT_EQ(count(), 1u);
        e.text = "first words";
    }
    // A failed refill changes nothing.
    auto failed = (*index)->replace_all([](const MemoryIndex::Insert&) -> std::expected<void, MemoryError> {
        return std::unexpected(MemoryError::io("stop"));
    });
    EXPECT_FALSE(failed);
    EXPECT_EQ(count(), 1u);
    // Limit 0 still returns one hit.
    EXPECT_EQ((*index)->search("refilled", std::nullopt, std::nullopt, 0)->size(), 1u);
}

// A refill records every entry's row by its id, whatever order the ids come
// in and however much of them they share: ids that are beginnings of others,
// ids alike but for their last bytes, more than fill one batch of rows.
TEST(MemoryIndexDirect, AfterARefillEveryEntryIsRemovedByItsId) {
    // A refill writes its ids beside the rows into a side file; when that
    // file cannot be made, it writes them into the index itself.
    for (const bool side_blocked : {false, true}) {
        SCOPED_TRACE(side_blocked ? "side file blocked by a folder" : "ids through the side file");
        mirel::testing::TempDir dir;
        auto index = MemoryIndex::open(dir.path());
        ASSERT_TRUE(index) << index.error().display();
        const auto side = dir.path() / ".index.sqlite.refill-ids";
        if (side_blocked) {
            std::filesystem::create_directory(side);
        }
        const auto k = *ScopeKey::make(MemoryScope::bot, "b1");
        std::vector<std::string> ids;
        for (int i = 0; i < 150; ++i) {
            ids.push_back("mem_18a2f4c0" + std::to_string((i * 37) % 150));
        }
        ids.push_back("mem_");
        ids.push_back("mem_18a2f4c0");
        ids.push_back("mem_18a2f4c0\xE7\x8C\xAB");
        ASSERT_TRUE(
            (*index)->replace_all([&](const MemoryIndex::Insert& insert) -> std::expected<void, MemoryError> {
                for (const auto& id : ids) {
                    if (auto done =
                            insert(k, std::nullopt, MemoryEntry{id, "user", "t", "word " + id}, "MEMORY");
                        !done) {
                        return done;
                    }
                }
                return {};
            }));
        EXPECT_EQ(std::filesystem::is_directory(side), side_blocked);
        EXPECT_EQ(std::filesystem::exists(side), side_blocked);
        ASSERT_EQ(*(*index)->row_count(), ids.size());
        uint64_t left = ids.size();
        for (size_t i = 0; i < ids.size(); i += 2) {
            SCOPED_TRACE(ids[i]);
            ASSERT_TRUE((*index)->remove(ids[i]));
            EXPECT_EQ(*(*index)->row_count(), --left);
        }
        std::vector<std::string> kept;
        const auto rows = (*index)->all_rows();
        ASSERT_TRUE(rows);
        for (const auto& row : *rows) {
            kept.push_back(row.entry_id);
        }
        std::vector<std::string> expected;
        for (size_t i = 1; i < ids.size(); i += 2) {
            expected.push_back(ids[i]);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kept, expected);
    }
}

// A plain FTS5 table of the index's text columns, filled and searched the
// plain way: each entry's text, its grams and its title's grams in one row,
// a query an OR of its quoted terms, ranked by FTS5's own bm25, the best
// 4 x limit rows read and then filtered by scope and target. The index's
// search must give its scores to the last bit and its order.
class PlainFts {
public:
    explicit PlainFts(const fs::path& file) {
        EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(db_,
                         "CREATE VIRTUAL TABLE memory_fts USING fts5( entry_id UNINDEXED,"
                         " scope UNINDEXED, target_id UNINDEXED, topic UNINDEXED, body, grams, title );",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
    }
    ~PlainFts() { sqlite3_close(db_); }
    void remove(const std::string& id) {
        sqlite3_stmt* del = nullptr;
        sqlite3_prepare_v2(db_, "DELETE FROM memory_fts WHERE entry_id = ?1", -1, &del, nullptr);
        sqlite3_bind_text(del, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(del), SQLITE_DONE);
        sqlite3_finalize(del);
    }
    void upsert(const ScopeKey& k, const std::optional<std::string>& topic, const MemoryEntry& e,
                const std::string& title) {
        remove(e.id);
        insert(k, topic, e, title);
    }
    // Fresh entries of one document, in one transaction.
    void insert_all(const ScopeKey& k, const std::vector<MemoryEntry>& entries, const std::string& title) {
        ASSERT_EQ(sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
        for (const MemoryEntry& e : entries) {
            insert(k, std::nullopt, e, title);
        }
        ASSERT_EQ(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void insert(const ScopeKey& k, const std::optional<std::string>& topic, const MemoryEntry& e,
                const std::string& title) {
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db_,
                           "INSERT INTO memory_fts (entry_id, scope, target_id, topic, body, grams, title)"
                           " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                           -1, &ins, nullptr);
        const std::string texts[] = {e.id,   scope_word(k.scope), k.target_id,    topic.value_or(""),
                                     e.text, to_grams(e.text),    to_grams(title)};
        for (int c = 0; c < 7; ++c) {
            sqlite3_bind_text(ins, c + 1, texts[c].c_str(), -1, SQLITE_TRANSIENT);
        }
        EXPECT_EQ(sqlite3_step(ins), SQLITE_DONE);
        sqlite3_finalize(ins);
    }
    std::vector<SearchHit> search(const std::string& query, std::optional<MemoryScope> scope,
                                  const std::optional<std::string>& target, int limit) {
        std::vector<SearchHit> hits;
        const std::string terms = to_grams(query);
        if (terms.empty()) {
            return hits;
        }
        const int n = std::max(limit, 1);
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(
            sqlite3_prepare_v2(db_,
                               "SELECT entry_id, scope, target_id, topic, body, bm25(memory_fts) AS score"
                               " FROM memory_fts WHERE memory_fts MATCH ?1 ORDER BY score LIMIT ?2",
                               -1, &stmt, nullptr),
            SQLITE_OK);
        const std::string match = fts_or_query(terms);
        sqlite3_bind_text(stmt, 1, match.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 2, 4 * n);
        auto text = [&](int c) {
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)));
        };
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            SearchHit h{text(0), text(1), text(2), text(3), text(4), sqlite3_column_double(stmt, 5)};
            if ((!scope || h.scope == scope_word(*scope)) && (!target || h.target_id == *target) &&
                static_cast<int>(hits.size()) < n) {
                hits.push_back(std::move(h));
            }
        }
        sqlite3_finalize(stmt);
        return hits;
    }

private:
    sqlite3* db_ = nullptr;
};

TEST(MemoryIndexDirect, RanksAsPlainFtsBm25) {
    mirel::testing::TempDir dir;
    auto index = MemoryIndex::open(dir.path());
    ASSERT_TRUE(index) << index.error().display();
    PlainFts plain(dir.path() / "plain.sqlite");
    const char* words[] = {"apple", "pear", "plum", "fig",
                           "kiwi",  "lime", "date", "\xE7\x8C\xAB\xE5\x92\x8C"};
    auto text_of = [&](int i) {
        std::string t;
        for (int w = 0; w < 2 + i % 9; ++w) {
            t += std::string(w ? " " : "") + words[(i * 7 + w * (i % 4 + 1)) % 8];
        }
        return t;
    };
    const auto b1 = *ScopeKey::make(MemoryScope::bot, "b1");
    const auto g1 = *ScopeKey::make(MemoryScope::group, "g1");
    const auto team = *ScopeKey::make(MemoryScope::team, "team");
    auto key_of = [&](int i) { return i % 3 == 0 ? g1 : i % 7 == 0 ? team : b1; };
    auto topic_of = [](int i) {
        return i % 5 == 0 ? std::optional<std::string>("apple notes") : std::nullopt;
    };
    auto title_of = [](const std::optional<std::string>& topic) {
        return topic ? *topic : std::string("MEMORY");
    };
    // Plain ASCII words, punctuation inside and around words, accents, and
    // scripts without spaces beside each other.
    const char* texts[] = {"hello",
                           "hello \xE6\x97\xA5\xE6\x9C\xAC",
                           "Caf\xC3\xA9",
                           "caf\xC3\xA9 au lait",
                           "foo-bar x_y A++",
                           "(hello), world!",
                           "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                           "HELLO hello hello",
                           "ob6231 is a word too"};
    std::vector<std::tuple<ScopeKey, std::optional<std::string>, MemoryEntry>> rows;
    for (int i = 0; i < 300; ++i) {
        rows.emplace_back(key_of(i), topic_of(i),
                          MemoryEntry{"mem_" + std::to_string(1000 + i), "user", "t",
                                      i < 9 ? std::string(texts[i]) : text_of(i)});
    }
    // The first half goes in as a refill from the documents does, a
    // document's rows at a time (neighbours of one scope and topic form a
    // document); the rest one entry at a time.
    ASSERT_TRUE(
        (*index)->replace_all([&](const MemoryIndex::Insert& insert) -> std::expected<void, MemoryError> {
            std::optional<MemoryIndex::DocRows> doc;
            const std::tuple<ScopeKey, std::optional<std::string>, MemoryEntry>* doc_first = nullptr;
            for (size_t i = 0; i < rows.size(); ++i) {
                const auto& [k, topic, e] = rows[i];
                const bool by_document = i < rows.size() / 2;
                if (doc &&
                    (!by_document || std::get<0>(*doc_first).scope != k.scope ||
                     std::get<0>(*doc_first).target_id != k.target_id || std::get<1>(*doc_first) != topic)) {
                    if (auto done = insert(*doc); !done) {
                        return done;
                    }
                    doc.reset();
                }
                if (!by_document) {
                    if (auto done = insert(k, topic, e, title_of(topic)); !done) {
                        return done;
                    }
                    continue;
                }
                if (!doc) {
                    doc.emplace(k, topic, title_of(topic));
                    doc_first = &rows[i];
                }
                doc->add(e);
            }
            return {};
        }));
    for (const auto& [k, topic, e] : rows) {
        plain.upsert(k, topic, e, title_of(topic));
    }

    const char* queries[] = {"hello",
                             "Caf\xC3\xA9",
                             "apple",
                             "pear plum",
                             "memory",
                             "fig kiwi lime date",
                             "\xE7\x8C\xAB\xE5\x92\x8C",
                             "apple notes",
                             "\xE6\x97\xA5\xE6\x9C\xAC",
                             "foo-bar",
                             "hello hello",
                             "ob6231",
                             "ob6231 apple"};
    struct Filter {
        std::optional<MemoryScope> scope;
        std::optional<std::string> target;
    };
    const Filter filters[] = {{std::nullopt, std::nullopt},
                              {MemoryScope::bot, std::string("b1")},
                              {MemoryScope::group, std::nullopt},
                              {std::nullopt, std::string("team")}};
    auto expect_same_ranking = [&](const char* stage) {
        for (const char* q : queries) {
            for (const Filter& f : filters) {
                for (int limit : {1, 10, 400}) {
                    SCOPED_TRACE(std::string(stage) + " query=" + q + " limit=" + std::to_string(limit) +
                                 " scope=" + (f.scope ? scope_word(*f.scope) : "-") +
                                 " target=" + f.target.value_or("-"));
                    auto hits = (*index)->search(q, f.scope, f.target, static_cast<uint64_t>(limit));
                    ASSERT_TRUE(hits) << hits.error().display();
                    auto expected = plain.search(q, f.scope, f.target, limit);
                    // The plain way filters the best rows after reading them,
                    // so it may find fewer; the index then finds more, never
                    // other ones.
                    if (!f.scope && !f.target) {
                        ASSERT_EQ(hits->size(), expected.size());
                    }
                    ASSERT_GE(hits->size(), expected.size());
                    for (size_t i = 0; i < expected.size(); ++i) {
                        EXPECT_EQ((*hits)[i], expected[i]) << i; // scores bit for bit
                    }
                }
            }
        }
    };
    expect_same_ranking("refilled");
    // Rows changed after the lengths were loaded: longer and shorter texts,
    // a removed last row whose id a new row may take again, fresh rows.
    auto change = [&](const ScopeKey& k, const std::optional<std::string>& topic, const MemoryEntry& e) {
        ASSERT_TRUE((*index)->upsert(k, topic, e, title_of(topic)));
        plain.upsert(k, topic, e, title_of(topic));
    };
    for (int i = 250; i < 300; i += 7) {
        change(key_of(i), topic_of(i),
               MemoryEntry{"mem_" + std::to_string(1000 + i), "user", "t", text_of(i + 3) + " apple"});
    }
    ASSERT_TRUE((*index)->remove("mem_1299"));
    plain.remove("mem_1299");
    for (int i = 300; i < 320; ++i) {
        change(key_of(i), std::nullopt,
               MemoryEntry{"mem_" + std::to_string(1000 + i), "user", "t", text_of(i * 3) + " hello"});
    }
    expect_same_ranking("changed");
    // A search over changes made on top and rolled back ranks as if they
    // were in, and leaves the ranking of the index as it stands.
    const MemoryEntry extra{"mem_extra", "user", "t", "hello hello apple"};
    auto over = (*index)->search_over([&] { return (*index)->upsert(b1, std::nullopt, extra, "MEMORY"); },
                                      "hello", std::nullopt, std::nullopt, 10);
    ASSERT_TRUE(over) << over.error().display();
    plain.upsert(b1, std::nullopt, extra, "MEMORY");
    EXPECT_EQ(*over, plain.search("hello", std::nullopt, std::nullopt, 10));
    plain.remove(extra.id);
    expect_same_ranking("after a search over changes");
}

// Searches naming more common words than the index keeps the rows of, two
// at a time and each pair twice: every answer stays the plain table's while
// the kept words come and go.
TEST(MemoryIndexDirect, ManyCommonWordsRankAsPlainFtsBm25) {
    mirel::testing::TempDir dir;
    auto index = MemoryIndex::open(dir.path());
    ASSERT_TRUE(index) << index.error().display();
    PlainFts plain(dir.path() / "plain.sqlite");
    const auto b1 = *ScopeKey::make(MemoryScope::bot, "b1");
    constexpr int kWords = 40;
    std::vector<MemoryEntry> entries;
    for (int i = 0; i < 200; ++i) {
        std::string text;
        for (int w = 0; w < kWords; ++w) {
            if ((i + w) % 3 != 0) {
                text += (text.empty() ? "" : " ") + ("w" + std::to_string(w));
            }
        }
        entries.push_back(MemoryEntry{"mem_" + std::to_string(1000 + i), "user", "t", text});
    }
    ASSERT_TRUE(
        (*index)->replace_all([&](const MemoryIndex::Insert& insert) -> std::expected<void, MemoryError> {
            for (const auto& e : entries) {
                if (auto done = insert(b1, std::nullopt, e, "MEMORY"); !done) {
                    return done;
                }
            }
            return {};
        }));
    for (const auto& e : entries) {
        plain.upsert(b1, std::nullopt, e, "MEMORY");
    }
    for (int round = 0; round < 2; ++round) {
        for (int w = 0; w < kWords; ++w) {
            const std::string q = "w" + std::to_string(w) + " w" + std::to_string((w + 1) % kWords);
            SCOPED_TRACE(q);
            for (int again = 0; again < 2; ++again) {
                auto hits = (*index)->search(q, std::nullopt, std::nullopt, 10);
                ASSERT_TRUE(hits) << hits.error().display();
                EXPECT_EQ(*hits, plain.search(q, std::nullopt, std::nullopt, 10));
            }
        }
    }
}

// Two common words that most rows hold together, beside rows with one of
// them or neither: their answers stay the plain table's whether the rows
// holding both are few enough to be scored whole or not.
TEST(MemoryIndexDirect, CommonWordsSharingManyRowsRankAsPlainFtsBm25) {
    mirel::testing::TempDir dir;
    auto index = MemoryIndex::open(dir.path());
    ASSERT_TRUE(index) << index.error().display();
    PlainFts plain(dir.path() / "plain.sqlite");
    const auto b1 = *ScopeKey::make(MemoryScope::bot, "b1");
    std::vector<MemoryEntry> entries;
    for (int i = 0; i < 12000; ++i) {
        std::string text = i % 7 == 0 ? "alpha" : i % 11 == 0 ? "beta gamma" : "alpha beta";
        for (int w = 0; w < i % 5; ++w) {
            text += " filler" + std::to_string(w);
        }
        if (i % 3 == 0) {
            text += " gamma";
        }
        entries.push_back(MemoryEntry{"mem_" + std::to_string(100000 + i), "user", "t", text});
    }
    ASSERT_TRUE(
        (*index)->replace_all([&](const MemoryIndex::Insert& insert) -> std::expected<void, MemoryError> {
            for (const auto& e : entries) {
                if (auto done = insert(b1, std::nullopt, e, "MEMORY"); !done) {
                    return done;
                }
            }
            return {};
        }));
    plain.insert_all(b1, entries, "MEMORY");
    for (const char* q : {"alpha beta", "beta gamma", "alpha gamma", "alpha beta gamma", "gamma filler3"}) {
        for (int limit : {1, 10, 100}) {
            for (int again = 0; again < 2; ++again) {
                SCOPED_TRACE(std::string(q) + " limit=" + std::to_string(limit));
                auto hits = (*index)->search(q, std::nullopt, std::nullopt, static_cast<uint64_t>(limit));
                ASSERT_TRUE(hits) << hits.error().display();
                EXPECT_EQ(*hits, plain.search(q, std::nullopt, std::nullopt, limit));
            }
        }
    }
}

} // namespace
} // namespace mirel_server::memory
