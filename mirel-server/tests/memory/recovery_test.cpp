// Crash recovery: a child process stops abruptly at each step of a commit
// and the next open brings the documents up to the journal or drops what
// never reached it; hand-edited write-ahead records of an older engine; a
// torn journal tail; and a soak that kills writers over and over.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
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

// The threads this process runs now.
int running_threads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:")) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

// Runs `body` in a forked child and returns its exit status (128 + signal
// when killed). The child never returns into the test runner. The fork
// comes only while this process runs no thread but its own: a child of a
// process with more could find a lock held by a thread it does not have.
int in_child(const std::function<int()>& body) {
    // The thread sanitizer runs a thread of its own beside the program's.
#if defined(__SANITIZE_THREAD__)
    constexpr int kOwnThreads = 2;
#else
    constexpr int kOwnThreads = 1;
#endif
    if (const int threads = running_threads(); threads > kOwnThreads) {
        ADD_FAILURE() << "fork with " << threads << " threads running";
        return -1;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr int kCrashed = 42;

// Where the child stops; set in the child only, before it opens the store.
struct CrashPlan {
    CommitStep at = CommitStep::Prepared;
    bool tear_journal = false; // leave half a journal line behind
    fs::path root;
};
CrashPlan g_plan;

void crash_probe(CommitStep step, const PendingTxn& txn) {
    if (step != g_plan.at) {
        return;
    }
    if (g_plan.tear_journal) {
        std::string line = *journal_line(txn.journal);
        int fd = ::open((g_plan.root / kJournalFile).c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
        if (::write(fd, line.data(), line.size() / 2) < 0) {
            ::_exit(3);
        }
        ::close(fd);
    }
    ::_exit(kCrashed);
}

std::string reason_of(const RecordingSink& sink) {
    for (auto& r : sink.of("memory.recovered")) {
        if (r.extra.starts_with("reason=") && !r.extra.starts_with("reason=journal_tail_cut")) {
            return r.extra.substr(7, r.extra.find(' ') == std::string::npos ? std::string::npos
                                                                            : r.extra.find(' ') - 7);
        }
    }
    return "";
}

void expect_contiguous(const std::vector<JournalRecord>& journal, MemoryEngine& store) {
    std::map<std::string, uint64_t> last;
    for (const auto& r : journal) {
        auto& prev = last[r.scope + ":" + r.target_id];
        EXPECT_EQ(r.rev_before, prev) << r.id;
        EXPECT_EQ(r.rev_after, prev + 1) << r.id;
        prev = r.rev_after;
    }
    for (const auto& [lock_key, rev] : last) {
        auto colon = lock_key.find(':');
        auto k = ScopeKey::make(*parse_scope(lock_key.substr(0, colon)), lock_key.substr(colon + 1));
        EXPECT_EQ(*store.read_meta(*k), rev) << lock_key;
    }
}

TEST(MemoryCrash, EachCommitStepRecoversOnReopen) {
    struct Case {
        const char* name;
        CommitStep at;
        bool tear;
        const char* reason;
        bool second_kept;
    };
    // reason: what the reopen logs beside a cut journal tail ("" for nothing).
    // The last three are acknowledged writes whose files the store had not
    // rewritten yet; the two after them are the store's rewrite.
    const Case cases[] = {
        {"before the journal line", CommitStep::Prepared, false, "", false},
        {"in the middle of the journal line", CommitStep::Prepared, true, "", false},
        {"after the journal line, before its sync", CommitStep::JournalWritten, false, "replayed", true},
        {"after the journal sync", CommitStep::JournalSynced, false, "replayed", true},
        {"after the index change is queued", CommitStep::IndexQueued, false, "replayed", true},
        {"after the document rename", CommitStep::DocumentWritten, false, "replayed", true},
        {"after the meta rename", CommitStep::MetaWritten, false, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto root = dir.path() / "mem";
        const auto b1 = key(MemoryScope::bot, "b1");
        {
            auto store = open_store(root);
            ASSERT_TRUE(store->write(user_add(b1, "first fact", 0)));
        }
        int status = in_child([&] {
            g_plan = CrashPlan{c.at, c.tear, root};
            set_commit_probe(crash_probe);
            auto store = MemoryEngine::open(root, nullptr, StaticPolicy::open());
            if (!store) {
                return 2;
            }
            auto r = (*store)->write(user_add(b1, "second fact", 1));
            if (!r) {
                return 4;
            }
            return (*store)->flush() ? 0 : 5;
        });
        ASSERT_EQ(status, kCrashed);

        auto sink = std::make_shared<RecordingSink>();
        auto store = open_store(root, sink);
        ASSERT_TRUE(store);
        EXPECT_EQ(reason_of(*sink), c.reason);
        EXPECT_EQ(sink->of("memory.recovered").size(), (c.tear ? 1u : 0u) + (*c.reason ? 1u : 0u));
        if (c.tear) {
            EXPECT_TRUE(sink->of("memory.recovered")[0].extra.starts_with("reason=journal_tail_cut bytes="));
            EXPECT_EQ(sink->of("memory.recovered")[0].level, "WARN");
        }
        EXPECT_FALSE(fs::exists(root / kPendingFile));
        // At most a commit's spare is left beside each file: no staged text.
        for (const char* tmp : {"bots/b1/MEMORY.md.tmp", "bots/b1/meta.json.tmp"}) {
            EXPECT_TRUE(!fs::exists(root / tmp) || fs::file_size(root / tmp) == 0) << tmp;
        }

        const auto doc = readFile(root / "bots/b1/MEMORY.md");
        const auto first = doc.find("second fact");
        EXPECT_EQ(first != std::string::npos, c.second_kept);
        EXPECT_EQ(doc.find("second fact", first + 1), std::string::npos) << "applied twice:\n" << doc;
        auto journal = store->read_journal(std::nullopt, std::nullopt, 0);
        ASSERT_TRUE(journal) << journal.error().display();
        EXPECT_EQ(journal->size(), c.second_kept ? 2u : 1u);
        const uint64_t rev = c.second_kept ? 2 : 1;
        EXPECT_EQ(*store->read_meta(b1), rev) << "the revision file follows a completed write";
        expect_contiguous(*journal, *store);
        expect_index_matches_documents(*store);

        auto next = store->write(user_add(b1, "third fact", rev));
        ASSERT_TRUE(next) << next.error().display();
        EXPECT_EQ(next->rev, rev + 1);
        expect_contiguous(*store->read_journal(std::nullopt, std::nullopt, 0), *store);
        expect_index_matches_documents(*store);
    }
}

// Each kind of change, crashed after its journal line and after its
// document rename: the reopened store's document and revision equal those
// of the same change made without a crash.
TEST(MemoryCrash, ReplayRedoesEachKindOfChangeOnce) {
    struct Change {
        const char* name;
        std::function<bool(MemoryEngine&, const std::vector<WriteResult>&)> run;
    };
    const auto b1 = key(MemoryScope::bot, "b1");
    const Change changes[] = {
        {"update",
         [&](MemoryEngine& s, const std::vector<WriteResult>& w) {
             return s
                 .write({.key = b1,
                         .entry_op = "update",
                         .entry_id = w[0].entry_id,
                         .text = "changed",
                         .source = "user",
                         .expected_rev = 3,
                         .actor = "user"})
                 .has_value();
         }},
        {"delete",
         [&](MemoryEngine& s, const std::vector<WriteResult>& w) {
             return s
                 .write({.key = b1,
                         .entry_op = "delete",
                         .entry_id = w[0].entry_id,
                         .source = "user",
                         .expected_rev = 3,
                         .actor = "user"})
                 .has_value();
         }},
        {"undo of a delete",
         [&](MemoryEngine& s, const std::vector<WriteResult>& w) {
             return s.undo(w[2].journal_id, std::nullopt, 3, "user", kNone).has_value();
         }},
        {"add to a topic",
         [&](MemoryEngine& s, const std::vector<WriteResult>&) {
             auto add = user_add(b1, "topic fact", 3);
             add.topic = "notes";
             return s.write(add).has_value();
         }},
    };
    for (const auto& change : changes) {
        for (CommitStep at : {CommitStep::JournalWritten, CommitStep::DocumentWritten}) {
            SCOPED_TRACE(std::string(change.name) +
                         (at == CommitStep::JournalWritten ? " / line" : " / rename"));
            TempDir dir;
            const auto root = dir.path() / "mem";
            const auto reference = dir.path() / "reference";
            std::vector<WriteResult> setup;
            {
                auto store = open_store(root);
                setup.push_back(*store->write(user_add(b1, "alpha", 0)));
                setup.push_back(*store->write(user_add(b1, "beta", 1)));
                setup.push_back(*store->write({.key = b1,
                                               .entry_op = "delete",
                                               .entry_id = setup[1].entry_id,
                                               .source = "user",
                                               .expected_rev = 2,
                                               .actor = "user"}));
            }
            fs::copy(root, reference, fs::copy_options::recursive);
            ASSERT_TRUE(change.run(*open_store(reference), setup));
            int status = in_child([&] {
                g_plan = CrashPlan{at, false, root};
                set_commit_probe(crash_probe);
                auto store = MemoryEngine::open(root, nullptr, StaticPolicy::open());
                return store && change.run(**store, setup) && (*store)->flush() ? 0 : 4;
            });
            ASSERT_EQ(status, kCrashed);
            auto sink = std::make_shared<RecordingSink>();
            auto store = open_store(root, sink);
            ASSERT_TRUE(store);
            EXPECT_EQ(reason_of(*sink), "replayed");
            // An add makes a fresh id and time in each run; all else is equal.
            auto shape = [](const std::string& text) {
                std::string out;
                for (const auto& line : parse_document(text).lines) {
                    out += line.kind == Line::Kind::Entry ? line.entry.text + " | " + line.entry.source
                                                          : line.text;
                    out += "\n";
                }
                return out;
            };
            for (const char* doc : {"bots/b1/MEMORY.md", "bots/b1/notes.md", "bots/b1/meta.json"}) {
                ASSERT_EQ(fs::exists(root / doc), fs::exists(reference / doc)) << doc;
                if (fs::exists(reference / doc)) {
                    EXPECT_EQ(shape(readFile(root / doc)), shape(readFile(reference / doc))) << doc;
                    EXPECT_EQ(fs::file_size(root / doc), fs::file_size(reference / doc)) << doc;
                }
            }
            expect_contiguous(*store->read_journal(std::nullopt, std::nullopt, 0), *store);
            expect_index_matches_documents(*store);
        }
    }
}

// Holds the store's writer for the life of the guard.
struct WriterHeld {
    WriterHeld() { hold_document_writer(true); }
    ~WriterHeld() { hold_document_writer(false); }
};

// Every document a run of changes touches, with the text and revision the
// store reads back for it before the kill.
struct Expected {
    ScopeKey key;
    std::optional<std::string> topic;
    std::string path;
};

// Acknowledged writes of every kind, to several scopes and a topic, whose
// documents the store had not rewritten when the process was killed: the
// next open brings each file to the text the store read back before the
// kill, byte for byte, with its revision.
TEST(MemoryCrash, AcknowledgedWritesWhoseDocumentsWaitSurviveAKill) {
    TempDir dir;
    const auto root = dir.path() / "mem";
    const auto expected_dir = dir.path() / "expected";
    const auto b1 = key(MemoryScope::bot, "b1");
    const auto g1 = key(MemoryScope::group, "g1");
    const auto team = key(MemoryScope::team, "");
    const std::vector<Expected> docs = {{b1, std::nullopt, "bots/b1/MEMORY.md"},
                                        {b1, "notes", "bots/b1/notes.md"},
                                        {g1, std::nullopt, "groups/g1/MEMORY.md"},
                                        {team, std::nullopt, "team/MEMORY.md"}};
    {
        // Some history the checkpoint already covers.
        auto store = open_store(root);
        ASSERT_TRUE(store->write(user_add(b1, "settled fact", 0)));
        ASSERT_TRUE(store->write(user_add(team, "settled team fact", 0)));
    }
    fs::create_directories(expected_dir);
    int status = in_child([&] {
        WriterHeld held;
        auto opened = MemoryEngine::open(root, nullptr, StaticPolicy::open());
        if (!opened) {
            return 2;
        }
        MemoryEngine& s = **opened;
        auto a = s.write(user_add(b1, "alpha", 1));
        auto b = s.write(user_add(b1, "beta", 2));
        if (!a || !b) {
            return 3;
        }
        auto upd = s.write({.key = b1,
                            .entry_op = "update",
                            .entry_id = a->entry_id,
                            .text = "alpha changed",
                            .source = "user",
                            .expected_rev = 3,
                            .actor = "user"});
        auto del = s.write({.key = b1,
                            .entry_op = "delete",
                            .entry_id = b->entry_id,
                            .source = "user",
                            .expected_rev = 4,
                            .actor = "user"});
        if (!upd || !del || !s.undo(del->journal_id, std::nullopt, 5, "user", kNone)) {
            return 4;
        }
        auto topic = user_add(b1, "in the notes", 6);
        topic.topic = "notes";
        if (!s.write(topic) || !s.write(user_add(g1, "group fact", 0)) ||
            !s.write(user_add(team, "second team fact", 1)) || !s.bot_remember("b1", "remembered")) {
            return 5;
        }
        for (size_t i = 0; i < docs.size(); ++i) {
            auto read = s.read(docs[i].key, docs[i].topic, "user", kNone);
            if (!read) {
                return 6;
            }
            writeFile(expected_dir / std::to_string(i), read->text);
            writeFile(expected_dir / (std::to_string(i) + ".rev"), std::to_string(read->rev));
        }
        // Nothing of this run is in the documents yet.
        if (readFile(root / "bots/b1/MEMORY.md").find("alpha") != std::string::npos ||
            fs::exists(root / "groups/g1")) {
            return 7;
        }
        ::_exit(kCrashed);
    });
    ASSERT_EQ(status, kCrashed);

    auto sink = std::make_shared<RecordingSink>();
    auto store = open_store(root, sink);
    ASSERT_TRUE(store);
    EXPECT_EQ(sink->of("memory.recovered").size(), 9u) << "one per record of the killed run";
    for (size_t i = 0; i < docs.size(); ++i) {
        SCOPED_TRACE(docs[i].path);
        EXPECT_EQ(readFile(root / docs[i].path), readFile(expected_dir / std::to_string(i)));
        const uint64_t rev = std::stoull(readFile(expected_dir / (std::to_string(i) + ".rev")));
        EXPECT_EQ(*store->read_meta(docs[i].key), rev);
        EXPECT_EQ(readFile(root / docs[i].key.dir_rel() / kMetaFile), render_meta(rev));
    }
    EXPECT_EQ(store->search("remembered", std::nullopt, std::nullopt, 5, "user", kNone)->size(), 1u);
    expect_contiguous(*store->read_journal(std::nullopt, std::nullopt, 0), *store);
    expect_index_matches_documents(*store);

    // Opened again, nothing is redone.
    store.reset();
    sink->clear();
    store = open_store(root, sink);
    EXPECT_TRUE(sink->of("memory.recovered").empty());
}

// A document edited by hand while the store's changes to it wait to be
// written: the edit is kept and the waiting change is made again on top of
// the edited file, for reads, for the next write and for the file.
TEST(MemoryRecovery, AnOutsideEditWhileARewriteWaitsIsKept) {
    WriterHeld held;
    TempDir dir;
    const auto root = dir.path() / "mem";
    const auto b1 = key(MemoryScope::bot, "b1");
    auto sink = std::make_shared<RecordingSink>();
    auto store = open_store(root, sink);
    ASSERT_TRUE(store->write(user_add(b1, "one", 0)));
    ASSERT_TRUE(store->flush(false));
    auto two = store->write(user_add(b1, "two", 1));
    ASSERT_TRUE(two);
    const auto doc = root / "bots/b1/MEMORY.md";
    ASSERT_EQ(readFile(doc).find("two"), std::string::npos);
    const MemoryEntry hand{"mem_hand01", "user", "t", "written by hand"};
    writeFile(doc, readFile(doc) + "a hand note\n" + hand.to_line() + "\n");

    auto read = store->read(b1, std::nullopt, "user", kNone);
    ASSERT_TRUE(read);
    std::vector<std::string> texts;
    for (const auto& e : read->entries) {
        texts.push_back(e.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "written by hand", "two"}));
    EXPECT_NE(read->text.find("a hand note\n"), std::string::npos);
    auto warned = sink->of("memory.recovered");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, "WARN");
    EXPECT_TRUE(warned[0].extra.starts_with("reason=outside_edit scope=bot targetId=b1 ")) << warned[0].extra;

    auto changed = store->write({.key = b1,
                                 .entry_op = "update",
                                 .entry_id = hand.id,
                                 .text = "changed by the store",
                                 .source = "user",
                                 .expected_rev = 2,
                                 .actor = "user"});
    ASSERT_TRUE(changed) << changed.error().display();
    ASSERT_TRUE(store->flush());
    const auto text = readFile(doc);
    EXPECT_EQ(text, store->read(b1, std::nullopt, "user", kNone)->text);
    EXPECT_NE(text.find("a hand note\n"), std::string::npos);
    EXPECT_NE(text.find("changed by the store [id: mem_hand01"), std::string::npos);
    EXPECT_NE(text.find("two"), std::string::npos);
    EXPECT_EQ(sink->of("memory.recovered").size(), 1u);
    expect_index_matches_documents(*store);
}

// Files further behind the journal than its records after the checkpoint
// (a revision file lost, a scope folder gone, a document emptied): the open
// rebuilds the scope from the journal, and its revision goes on from the
// journal's, so no revision is given twice.
TEST(MemoryRecovery, ScopesWhoseFilesAreLostAreRebuiltFromTheJournal) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> lose;
        uint64_t rev_found; // what the revision file held
    };
    const Case cases[] = {
        {"scope folder removed", [](const fs::path& root) { fs::remove_all(root / "bots/b1"); }, 0},
        {"revision file removed", [](const fs::path& root) { fs::remove(root / "bots/b1/meta.json"); }, 0},
        {"revision file emptied", [](const fs::path& root) { writeFile(root / "bots/b1/meta.json", ""); }, 0},
        {"revision file behind",
         [](const fs::path& root) { writeFile(root / "bots/b1/meta.json", render_meta(1)); }, 1},
        {"document emptied", [](const fs::path& root) { writeFile(root / "bots/b1/MEMORY.md", ""); }, 2},
        {"document and revision file emptied",
         [](const fs::path& root) {
             writeFile(root / "bots/b1/MEMORY.md", "");
             writeFile(root / "bots/b1/meta.json", "");
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto root = dir.path() / "mem";
        const auto b1 = key(MemoryScope::bot, "b1");
        std::string doc;
        {
            auto store = open_store(root);
            ASSERT_TRUE(store->write(user_add(b1, "one", 0)));
            ASSERT_TRUE(store->write(user_add(b1, "two", 1)));
            ASSERT_TRUE(store->flush());
            doc = readFile(root / "bots/b1/MEMORY.md");
        }
        c.lose(root);
        auto sink = std::make_shared<RecordingSink>();
        auto store = open_store(root, sink);
        ASSERT_TRUE(store);
        auto rec = sink->of("memory.recovered");
        ASSERT_EQ(rec.size(), 1u);
        EXPECT_EQ(rec[0].level, "WARN");
        EXPECT_TRUE(rec[0].extra.starts_with("reason=scope_rebuilt scope=bot targetId=b1 rev=" +
                                             std::to_string(c.rev_found) + " journalRev=2 records=2 "))
            << rec[0].extra;
        EXPECT_EQ(readFile(root / "bots/b1/MEMORY.md"), doc);
        EXPECT_EQ(*store->read_meta(b1), 2u);
        auto next = store->write(user_add(b1, "three", 2));
        ASSERT_TRUE(next) << next.error().display();
        EXPECT_EQ(next->rev, 3u);
        expect_contiguous(*store->read_journal(std::nullopt, std::nullopt, 0), *store);
        expect_index_matches_documents(*store);
    }
}

// A journal line that is not a record, among the records the checkpoint
// covers or after it: the open warns about it and goes on, and reading the
// journal, undo and new writes serve from the lines around it.
TEST(MemoryRecovery, JournalLinesThatAreNotRecordsArePassedOver) {
    std::string half = *journal_line(JournalRecord{"j_half", std::nullopt, "t", "bot", "b1", "user", "add",
                                                   "mem_half01", std::nullopt, std::nullopt, "x", 0, 1});
    half.resize(half.size() / 2);
    const std::pair<const char*, std::string> damages[] = {
        {"text that is no JSON", "not a record at all"},
        {"NUL bytes", std::string(40, '\0')},
        {"half a record", half},
        {"a key given twice", R"({"id":"j_1","id":"j_2"})"},
    };
    for (const bool after_checkpoint : {false, true}) {
        for (const auto& [name, damage] : damages) {
            SCOPED_TRACE(std::string(name) + (after_checkpoint ? ", after the checkpoint" : ", before it"));
            TempDir dir;
            const auto root = dir.path() / "mem";
            const auto b1 = key(MemoryScope::bot, "b1");
            std::vector<WriteResult> done;
            {
                auto store = open_store(root);
                for (uint64_t rev = 0; rev < 4; ++rev) {
                    done.push_back(*store->write(user_add(b1, "fact " + std::to_string(rev), rev)));
                }
            }
            // The damaged line goes after the second record; with the
            // checkpoint moved back to the first, the open redoes what
            // follows it.
            auto lines = lines_of(readFile(root / kJournalFile));
            ASSERT_EQ(lines.size(), 4u);
            writeFile(root / kJournalFile,
                      lines[0] + "\n" + lines[1] + "\n" + damage + "\n" + lines[2] + "\n" + lines[3] + "\n");
            if (after_checkpoint) {
                writeFile(root / "checkpoint.json",
                          "{\n  \"journalBytes\": " + std::to_string(lines[0].size() + 1) + "\n}");
            }
            auto sink = std::make_shared<RecordingSink>();
            auto store = open_store(root, sink);
            ASSERT_TRUE(store);
            auto warned = sink->of("memory.recovered");
            ASSERT_FALSE(warned.empty());
            EXPECT_EQ(warned[0].level, "WARN");
            EXPECT_TRUE(warned[0].extra.starts_with("reason=journal_line_unreadable line=3 error="))
                << warned[0].extra;
            auto journal = store->read_journal(std::nullopt, std::nullopt, 0);
            ASSERT_TRUE(journal) << journal.error().display();
            ASSERT_EQ(journal->size(), 4u);
            EXPECT_EQ(journal->back().id, done.back().journal_id);
            EXPECT_EQ(store->list(b1, "user", kNone)->entries.size(), 4u);
            auto undone = store->undo(done.back().journal_id, std::nullopt, 4, "user", kNone);
            ASSERT_TRUE(undone) << undone.error().display();
            auto next = store->write(user_add(b1, "after the damage", undone->rev));
            ASSERT_TRUE(next) << next.error().display();
            EXPECT_EQ(next->rev, 6u);
            EXPECT_EQ(store->read_journal(std::nullopt, std::nullopt, 0)->size(), 6u);
            expect_contiguous(*store->read_journal(std::nullopt, std::nullopt, 0), *store);
            expect_index_matches_documents(*store);
        }
    }
}

// A FIFO where the store expects one of its files: opening the store and
// writing to it never wait on the FIFO, and no error names the store's
// absolute path.
TEST(MemoryRecovery, AFifoAtAStoreFileNeverHoldsTheStore) {
    for (const char* name :
         {"journal.jsonl", "checkpoint.json", "pending.json", "bots/b1/MEMORY.md", "bots/b1/meta.json"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const auto root = dir.path() / "mem";
        const auto b1 = key(MemoryScope::bot, "b1");
        {
            auto store = open_store(root);
            ASSERT_TRUE(store->write(user_add(b1, "one", 0)));
        }
        fs::remove(root / name);
        ASSERT_EQ(::mkfifo((root / name).c_str(), 0600), 0);
        auto opened = MemoryEngine::open(root, nullptr, StaticPolicy::open());
        if (!opened) {
            EXPECT_EQ(opened.error().display().find(root.string()), std::string::npos)
                << opened.error().display();
            continue;
        }
        auto w = (*opened)->write(user_add(b1, "two", *(*opened)->read_meta(b1)));
        if (!w) {
            EXPECT_EQ(w.error().display().find(root.string()), std::string::npos) << w.error().display();
        }
        (void)(*opened)->read_journal(std::nullopt, std::nullopt, 0);
        (void)(*opened)->flush();
    }
}

// A scope folder that takes no new files (made immutable): a write to it is
// refused with the reason, not acknowledged; other scopes go on, and so
// does the scope once its folder takes files again.
TEST(MemoryRecovery, AWriteToAScopeThatCannotTakeFilesIsRefused) {
    TempDir dir;
    const auto root = dir.path() / "mem";
    const auto b1 = key(MemoryScope::bot, "b1");
    const auto b2 = key(MemoryScope::bot, "b2");
    auto store = open_store(root);
    ASSERT_TRUE(store->write(user_add(b1, "one", 0)));
    ASSERT_TRUE(store->flush());
    const std::string folder = (root / "bots/b1").string();
    if (std::system(("chattr +i '" + folder + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "no immutable folders here";
    }
    struct Mutable {
        std::string folder;
        ~Mutable() { (void)std::system(("chattr -i '" + folder + "'").c_str()); }
    } restore{folder};
    auto refused = store->write(user_add(b1, "two", 1));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "io: cannot write in bots/b1: Operation not permitted");
    EXPECT_EQ(*store->read_meta(b1), 1u);
    EXPECT_EQ(store->read_journal(std::nullopt, std::nullopt, 0)->size(), 1u);
    ASSERT_TRUE(store->write(user_add(b2, "other scope", 0)));
    ASSERT_EQ(std::system(("chattr -i '" + folder + "'").c_str()), 0);
    auto later = store->write(user_add(b1, "two", 1));
    ASSERT_TRUE(later) << later.error().display();
    EXPECT_EQ(later->rev, 2u);
    expect_index_matches_documents(*store);
}

// A store with one committed entry and a hand-made record of a second
// write whose document already holds the new text.
struct HandMadePending {
    TempDir dir;
    fs::path root = dir.path() / "mem";
    ScopeKey b1 = key(MemoryScope::bot, "b1");
    PendingTxn txn;

    HandMadePending() {
        auto store = open_store(root);
        auto first = store->write(user_add(b1, "first", 0));
        EXPECT_TRUE(store->flush());
        MemoryEntry second{"mem_hand01", "user", "t", "second by hand"};
        txn.scope = "bot";
        txn.target_id = "b1";
        txn.expected_rev = 1;
        txn.final_path = "bots/b1/MEMORY.md";
        txn.tmp_path = "bots/b1/MEMORY.md.tmp";
        txn.meta_final_path = "bots/b1/meta.json";
        txn.meta_tmp_path = "bots/b1/meta.json.tmp";
        txn.new_body = readFile(root / txn.final_path) + second.to_line() + "\n";
        txn.new_rev = 2;
        txn.journal = JournalRecord{
            "j_hand01",   std::nullopt,     "t", "bot", "b1", "user", "add", second.id, std::nullopt,
            std::nullopt, second.to_line(), 1,   2};
        txn.started_at = "t";
        txn.index_op = "upsert";
    }
    void write_pending() const { writeFile(root / kPendingFile, *render_pending(txn)); }
};

TEST(MemoryRecovery, HandMadeRecords) {
    {
        SCOPED_TRACE("document in place, journal line missing");
        HandMadePending h;
        writeFile(h.root / h.txn.final_path, h.txn.new_body);
        h.write_pending();
        auto sink = std::make_shared<RecordingSink>();
        auto store = open_store(h.root, sink);
        ASSERT_TRUE(store);
        ASSERT_EQ(sink->of("memory.recovered").size(), 1u);
        EXPECT_EQ(sink->of("memory.recovered")[0].extra,
                  "reason=commit_journal journalId=j_hand01 scope=bot targetId=b1");
        EXPECT_EQ(store->read_journal(std::nullopt, std::nullopt, 0)->back().id, "j_hand01");
        EXPECT_EQ(*store->read_meta(h.b1), 2u);
        EXPECT_EQ(store->search("hand", std::nullopt, std::nullopt, 5, "user", kNone)->size(), 1u);
    }
    {
        SCOPED_TRACE("document in place, journal has the record");
        HandMadePending h;
        writeFile(h.root / h.txn.final_path, h.txn.new_body);
        ASSERT_TRUE(append_journal(h.root, h.txn.journal));
        h.write_pending();
        auto sink = std::make_shared<RecordingSink>();
        auto store = open_store(h.root, sink);
        EXPECT_EQ(sink->of("memory.recovered")[0].extra,
                  "reason=already_committed journalId=j_hand01 scope=bot targetId=b1");
        EXPECT_EQ(store->read_journal(std::nullopt, std::nullopt, 0)->size(), 2u);
    }
    {
        SCOPED_TRACE("document differs: rolled back");
        HandMadePending h;
        const auto doc = readFile(h.root / h.txn.final_path);
        writeFile(h.root / h.txn.tmp_path, h.txn.new_body);
        writeFile(h.root / h.txn.meta_tmp_path, render_meta(2));
        h.write_pending();
        auto sink = std::make_shared<RecordingSink>();
        auto store = open_store(h.root, sink);
        EXPECT_EQ(sink->of("memory.recovered")[0].extra,
                  "reason=rollback scope=bot targetId=b1 expectedRev=1");
        EXPECT_EQ(sink->of("memory.recovered")[0].level, "INFO");
        EXPECT_FALSE(fs::exists(h.root / h.txn.tmp_path));
        EXPECT_FALSE(fs::exists(h.root / h.txn.meta_tmp_path));
        EXPECT_EQ(readFile(h.root / h.txn.final_path), doc);
        EXPECT_EQ(*store->read_meta(h.b1), 1u);
    }
    {
        SCOPED_TRACE("document missing counts as empty text");
        HandMadePending h;
        fs::remove(h.root / h.txn.final_path);
        h.write_pending();
        auto sink = std::make_shared<RecordingSink>();
        auto store = open_store(h.root, sink);
        EXPECT_TRUE(sink->of("memory.recovered")[0].extra.starts_with("reason=rollback"));
    }
    for (const char* bad : {"{}", "not json", "{\"op\":\"write\",\"op\":\"write\"}"}) {
        SCOPED_TRACE(bad);
        HandMadePending h;
        writeFile(h.root / kPendingFile, bad);
        auto sink = std::make_shared<RecordingSink>();
        auto store = open_store(h.root, sink);
        ASSERT_TRUE(store);
        auto rec = sink->of("memory.recovered");
        ASSERT_EQ(rec.size(), 1u);
        EXPECT_EQ(rec[0].level, "ERROR");
        EXPECT_EQ(rec[0].extra, "reason=invalid_pending");
        EXPECT_FALSE(fs::exists(h.root / kPendingFile));
    }
}

TEST(MemoryRecovery, RecordsNamingOtherPathsAreRefused) {
    struct Case {
        const char* name;
        std::function<void(PendingTxn&)> edit;
    };
    const Case cases[] = {
        {"document outside the root", [](PendingTxn& t) { t.final_path = "../outside/MEMORY.md"; }},
        {"temporary file outside the root", [](PendingTxn& t) { t.tmp_path = "../victim"; }},
        {"meta temporary file elsewhere", [](PendingTxn& t) { t.meta_tmp_path = "bots/b2/meta.json.tmp"; }},
        {"revision file of another scope", [](PendingTxn& t) { t.meta_final_path = "bots/b2/meta.json"; }},
        {"target id with a path in it", [](PendingTxn& t) { t.target_id = "../b1"; }},
        {"unknown scope", [](PendingTxn& t) { t.scope = "bots"; }},
        {"topic with a path in it",
         [](PendingTxn& t) {
             t.topic = "../../x";
             t.journal.topic = t.topic;
         }},
        {"journal of another scope", [](PendingTxn& t) { t.journal.target_id = "b2"; }},
        {"revision that skips", [](PendingTxn& t) { t.new_rev = 7; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandMadePending h;
        writeFile(h.dir.path() / "victim", "keep me");
        writeFile(h.dir.path() / "outside/MEMORY.md", h.txn.new_body);
        const auto doc = readFile(h.root / h.txn.final_path);
        c.edit(h.txn);
        h.write_pending();
        auto sink = std::make_shared<RecordingSink>();
        auto store = open_store(h.root, sink);
        ASSERT_TRUE(store);
        auto rec = sink->of("memory.recovered");
        ASSERT_EQ(rec.size(), 1u);
        EXPECT_EQ(rec[0].extra, "reason=invalid_pending");
        EXPECT_EQ(readFile(h.dir.path() / "victim"), "keep me");
        EXPECT_EQ(readFile(h.root / "bots/b1/MEMORY.md"), doc);
        EXPECT_EQ(store->read_journal(std::nullopt, std::nullopt, 0)->size(), 1u);
        EXPECT_FALSE(fs::exists(h.root / kPendingFile));
        EXPECT_FALSE(fs::exists(h.root / "bots/b2"));
    }
}

// A write whose journal line cannot be appended commits nothing; one whose
// document cannot be rewritten is committed all the same, is read back from
// the store, and reaches its file once the way is clear.
TEST(MemoryRecovery, WritesBlockedOnDiskCommitByTheirJournalLineOnly) {
    TempDir dir;
    const auto root = dir.path() / "mem";
    auto sink = std::make_shared<RecordingSink>();
    auto store = open_store(root, sink);
    const auto b1 = key(MemoryScope::bot, "b1");
    const auto b2 = key(MemoryScope::bot, "b2");

    fs::remove(root / kJournalFile);
    fs::create_directories(root / kJournalFile);
    auto failed = store->write(user_add(b1, "lost", 0));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), MemoryError::Kind::Io);
    EXPECT_EQ(*store->read_meta(b1), 0u);
    EXPECT_TRUE(store->list(b1, "user", kNone)->entries.empty());
    ASSERT_TRUE(store->flush());
    EXPECT_FALSE(fs::exists(root / "bots/b1"));
    fs::remove(root / kJournalFile);

    // A folder where the document's temporary file goes.
    fs::create_directories(root / "bots/b1/MEMORY.md.tmp");
    auto blocked = store->write(user_add(b1, "kept while blocked", 0));
    ASSERT_TRUE(blocked) << blocked.error().display();
    EXPECT_EQ(blocked->rev, 1u);
    EXPECT_EQ(*store->read_meta(b1), 1u);
    auto read = store->read(b1, std::nullopt, "user", kNone);
    ASSERT_TRUE(read);
    EXPECT_NE(read->text.find("kept while blocked"), std::string::npos);
    ASSERT_TRUE(store->write(user_add(b2, "other scope", 0)));
    auto flushed = store->flush();
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error().kind(), MemoryError::Kind::Io);
    auto deferred = sink->of("memory.write_failed");
    ASSERT_FALSE(deferred.empty());
    EXPECT_TRUE(deferred.back().extra.starts_with("reason=document_deferred scope=bot targetId=b1"))
        << deferred.back().extra;
    EXPECT_FALSE(fs::exists(root / "bots/b1/MEMORY.md"));
    EXPECT_NE(readFile(root / "bots/b2/MEMORY.md").find("other scope"), std::string::npos);

    fs::remove(root / "bots/b1/MEMORY.md.tmp");
    ASSERT_TRUE(store->flush());
    EXPECT_NE(readFile(root / "bots/b1/MEMORY.md").find("kept while blocked"), std::string::npos);
    EXPECT_EQ(parse_meta(readFile(root / "bots/b1/meta.json")), 1u);
    auto journal = store->read_journal(std::nullopt, std::nullopt, 0);
    ASSERT_EQ(journal->size(), 2u);
    expect_contiguous(*journal, *store);
    expect_index_matches_documents(*store);
    EXPECT_TRUE(sink->of("memory.recovered").empty());
}

TEST(MemoryRecovery, AnIndexFailureAfterTheJournalKeepsTheWrite) {
    TempDir dir;
    const auto root = dir.path() / "mem";
    const auto b1 = key(MemoryScope::bot, "b1");
    auto sink = std::make_shared<RecordingSink>();
    auto store = open_store(root, sink);
    ASSERT_TRUE(store->write(user_add(b1, "one", 0)));
    ASSERT_TRUE(store->flush());
    // Another connection removes the table under the engine's feet.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((root / kIndexFile).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE memory_fts", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // The write is on disk and journalled, so it is reported as done; the
    // index takes the change later.
    auto r = store->write(user_add(b1, "two", 1));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->rev, 2u);
    ASSERT_TRUE(store->flush()) << "the documents are written all the same";
    auto warn = sink->of("memory.write_failed");
    ASSERT_EQ(warn.size(), 1u);
    EXPECT_EQ(warn[0].level, "WARN");
    EXPECT_TRUE(
        warn[0].extra.starts_with("reason=index_deferred scope=bot targetId=b1 journalId=" + r->journal_id));
    EXPECT_FALSE(fs::exists(root / kPendingFile));

    store.reset();
    sink->clear();
    store = open_store(root, sink);
    ASSERT_TRUE(store);
    EXPECT_TRUE(sink->of("memory.recovered").empty());
    EXPECT_EQ(store->read_journal(std::nullopt, std::nullopt, 0)->size(), 2u);
    expect_index_matches_documents(*store);
    EXPECT_EQ(store->search("two", std::nullopt, std::nullopt, 5, "user", kNone)->size(), 1u);
}

TEST(MemoryRecovery, TornJournalTailIsCutAtOpen) {
    TempDir dir;
    const auto root = dir.path() / "mem";
    const auto b1 = key(MemoryScope::bot, "b1");
    {
        auto store = open_store(root);
        ASSERT_TRUE(store->write(user_add(b1, "kept", 0)));
    }
    const auto whole = readFile(root / kJournalFile);
    writeFile(root / kJournalFile, whole + "{\"id\":\"j_torn\",\"batchId\":nu");
    auto sink = std::make_shared<RecordingSink>();
    auto store = open_store(root, sink);
    ASSERT_TRUE(store);
    auto rec = sink->of("memory.recovered");
    ASSERT_EQ(rec.size(), 1u);
    const std::string torn = "{\"id\":\"j_torn\",\"batchId\":nu";
    EXPECT_EQ(rec[0].extra, "reason=journal_tail_cut bytes=" + std::to_string(torn.size()));
    EXPECT_EQ(readFile(root / kJournalFile), whole);
    ASSERT_TRUE(store->write(user_add(b1, "next", 1)));
    EXPECT_EQ(store->read_journal(std::nullopt, std::nullopt, 0)->size(), 2u);

    // A whole last record without its line feed is kept and finished.
    store.reset();
    auto full = readFile(root / kJournalFile);
    full.pop_back();
    writeFile(root / kJournalFile, full);
    sink->clear();
    store.reset();
    store = open_store(root, sink);
    EXPECT_TRUE(sink->of("memory.recovered").empty());
    EXPECT_EQ(readFile(root / kJournalFile), full + "\n");
    EXPECT_EQ(store->read_journal(std::nullopt, std::nullopt, 0)->size(), 2u);

    // A broken line that is not the last one is not guessed at: it stays,
    // and reading the journal passes over it.
    store.reset();
    const auto damaged = "garbage\n" + readFile(root / kJournalFile);
    writeFile(root / kJournalFile, damaged);
    auto reopened = open_store(root);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(readFile(root / kJournalFile), damaged);
    auto read = reopened->read_journal(std::nullopt, std::nullopt, 0);
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(read->size(), 2u);
}

// The soak's child reports each time a commit passes the round's chosen
// step; the test kills it right then, so the kill lands somewhere in the
// steps that follow while the other writers run on.
int g_soak_fd = -1;
CommitStep g_soak_step = CommitStep::Prepared;

void soak_probe(CommitStep step, const PendingTxn&) {
    if (step == g_soak_step) {
        char c = 'w';
        if (::write(g_soak_fd, &c, 1) != 1) {
            ::_exit(0); // the test is gone
        }
    }
}

TEST(MemoryCrash, SoakOfKilledWriters) {
    TempDir dir;
    const auto root = dir.path() / "mem";
    const std::vector<ScopeKey> scopes = {key(MemoryScope::bot, "b0"), key(MemoryScope::bot, "b1"),
                                          key(MemoryScope::group, "g0"), key(MemoryScope::team, "")};
    const auto log_path = dir.path() / "runtime.log";
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            ::signal(SIGPIPE, SIG_IGN);
            g_soak_fd = fds[1];
            g_soak_step = static_cast<CommitStep>(round % 6);
            set_commit_probe(soak_probe);
            auto store = MemoryEngine::open(root, std::make_shared<logutil::FileLogSink>(log_path),
                                            StaticPolicy::open());
            if (!store) {
                ::_exit(10);
            }
            auto report = [&](char c) {
                if (::write(fds[1], &c, 1) != 1) {
                    ::_exit(0); // the test is gone
                }
            };
            report('O');
            std::vector<std::thread> writers;
            for (size_t t = 0; t < scopes.size(); ++t) {
                writers.emplace_back([&, t] {
                    const ScopeKey& k = scopes[t];
                    for (unsigned n = 0;; ++n) {
                        auto rev = (*store)->read_meta(k);
                        auto list = (*store)->list(k, "user", std::nullopt);
                        if (!rev || !list) {
                            ::_exit(11);
                        }
                        std::expected<WriteResult, MemoryError> r = std::unexpected(MemoryError::io(""));
                        if (n % 4 == 3 && !list->entries.empty()) {
                            r = (*store)->write({.key = k,
                                                 .entry_op = "delete",
                                                 .entry_id = list->entries.front().id,
                                                 .source = "user",
                                                 .expected_rev = *rev,
                                                 .actor = "user"});
                        } else if (n % 4 == 2 && !list->entries.empty()) {
                            r = (*store)->write({.key = k,
                                                 .entry_op = "update",
                                                 .entry_id = list->entries.back().id,
                                                 .text = "revised " + std::to_string(n),
                                                 .source = "user",
                                                 .expected_rev = *rev,
                                                 .actor = "user"});
                        } else if (k.scope == MemoryScope::bot) {
                            r = (*store)->bot_remember(k.target_id, "fact " + std::to_string(n));
                        } else {
                            r = (*store)->write({.key = k,
                                                 .entry_op = "add",
                                                 .text = "note " + std::to_string(n),
                                                 .source = "user",
                                                 .expected_rev = *rev,
                                                 .actor = "user"});
                        }
                        if (!r && r.error().kind() != MemoryError::Kind::RevConflict) {
                            ::_exit(12);
                        }
                    }
                });
            }
            for (auto& w : writers) {
                w.join();
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        // Wait for the open, then for a few committed writes, and kill the
        // child wherever its writers are.
        const int wanted = 1 + round % 7;
        int seen_writes = 0;
        bool opened = false;
        while (seen_writes < wanted) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0) {
                break;
            }
            char c;
            if (::read(fds[0], &c, 1) != 1) {
                break;
            }
            opened = opened || c == 'O';
            seen_writes += c == 'w';
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(fds[0]);
        ASSERT_TRUE(opened) << "open failed in the child, status " << status;
        ASSERT_EQ(seen_writes, wanted) << "child ended early, status " << status;
    }
    auto store = open_store(root);
    ASSERT_TRUE(store);
    EXPECT_FALSE(fs::exists(root / kPendingFile));
    auto journal = store->read_journal(std::nullopt, std::nullopt, 0);
    ASSERT_TRUE(journal) << journal.error().display();
    EXPECT_GE(journal->size(), 50u);
    expect_contiguous(*journal, *store);
    expect_index_matches_documents(*store);

    // How the kills landed, for the record.
    std::map<std::string, int> outcomes;
    for (const auto& line : lines_of(readFile(log_path))) {
        auto at = line.find("reason=");
        if (line.find("memory.recovered") != std::string::npos && at != std::string::npos) {
            outcomes[line.substr(at + 7, line.find_first_of(" \"", at) - at - 7)]++;
        }
    }
    std::string tally;
    for (const auto& [reason, n] : outcomes) {
        tally += reason + "=" + std::to_string(n) + " ";
    }
    RecordProperty("recoveries", tally);
    std::cout << "recoveries after kills: " << tally << "\n";
}

} // namespace
} // namespace mirel_server::memory
