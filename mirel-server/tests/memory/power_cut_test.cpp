// Power cuts: every sync the store makes is watched, and the files are put
// back as a power cut at each moment could leave them: only data that was
// synced, under folder entries either as last synced or as they stood (a
// file system commits its own metadata whenever it likes, data it was not
// told to sync may be lost, and a truncation may reach the disk before the
// data that followed it). The real store then opens each such state.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>

#include "../support/memory_support.h"
#include "system/fs_atomic.h"

namespace mirel_server::memory {
namespace {

using namespace test_support;
using mirel::testing::readFile;
using mirel::testing::TempDir;
namespace fs = std::filesystem;

const std::optional<std::string> kNone;

struct Inode {
    dev_t dev = 0;
    ino_t ino = 0;
    auto operator<=>(const Inode&) const = default;
};
struct Entry {
    bool dir = false;
    Inode inode;
};
using Listing = std::map<std::string, Entry>;
// One name under the root as it stands: what it is and what it holds.
struct Node {
    bool dir = false;
    Inode inode;
    std::string content;
};
using Tree = std::map<std::string, Node>; // root-relative path

bool skipped(const std::string& name) {
    // The index is rebuilt from the documents; it keeps its own journal.
    return name.starts_with(kIndexFile);
}

std::string read_fd(int fd) {
    std::string out;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

Inode inode_of(const struct stat& st) {
    return {st.st_dev, st.st_ino};
}

Listing list_dir(int dfd) {
    Listing out;
    int copy = ::dup(dfd);
    DIR* d = ::fdopendir(copy);
    if (!d) {
        ::close(copy);
        return out;
    }
    ::rewinddir(d);
    while (auto* e = ::readdir(d)) {
        const std::string name = e->d_name;
        struct stat st {};
        if (name == "." || name == ".." || skipped(name) ||
            ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        out[name] = Entry{S_ISDIR(st.st_mode), inode_of(st)};
    }
    ::closedir(d);
    return out;
}

// Watches every sync of the process while installed.
class PowerCutRecorder {
public:
    explicit PowerCutRecorder(fs::path root) : root_(std::move(root)) {
        std::lock_guard<std::mutex> lock(mutex_);
        // What is on the disk when the recording starts counts as synced.
        baseline_tree_ = tree();
        struct stat st {};
        ::stat(root_.c_str(), &st);
        root_inode_ = inode_of(st);
        baseline_dirs_[root_inode_] = listing_of("");
        for (const auto& [path, node] : baseline_tree_) {
            if (node.dir) {
                baseline_dirs_[node.inode] = listing_of(path);
            } else {
                baseline_files_[node.inode] = node.content;
            }
        }
        g_recorder = this;
        set_sync_observer(&PowerCutRecorder::observe);
    }
    ~PowerCutRecorder() { stop(); }
    void stop() {
        if (g_recorder == this) {
            set_sync_observer(nullptr);
            g_recorder = nullptr;
            final_tree_ = tree();
        }
    }

    size_t moments() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_.size();
    }

    // The files as a power cut leaves them just before sync number `n`
    // (after the last one for n == moments()), written out under `out`.
    // With `eager_metadata`, folders hold the names as they stood then;
    // else the names as last synced.
    void materialise(size_t n, bool eager_metadata, const fs::path& out) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::map<Inode, std::string> files = baseline_files_;
        std::map<Inode, Listing> dirs = baseline_dirs_;
        for (size_t i = 0; i < n; ++i) {
            const Event& e = events_[i];
            if (e.dir) {
                dirs[e.inode] = e.listing;
            } else {
                files[e.inode] = e.content;
            }
        }
        fs::create_directories(out);
        auto durable = [&](const Inode& inode, const std::string& now) {
            auto it = files.find(inode);
            if (it == files.end()) {
                return std::string();
            }
            size_t same = 0;
            while (same < it->second.size() && same < now.size() && it->second[same] == now[same]) {
                ++same;
            }
            return eager_metadata ? it->second.substr(0, same) : it->second;
        };
        if (eager_metadata) {
            const Tree& t = n < events_.size() ? events_[n].tree : final_tree_;
            for (const auto& [path, node] : t) {
                if (node.dir) {
                    fs::create_directories(out / path);
                } else {
                    mirel::testing::writeFile(out / path, durable(node.inode, node.content));
                }
            }
            return;
        }
        std::function<void(const Inode&, const fs::path&)> build = [&](const Inode& dir, const fs::path& at) {
            auto it = dirs.find(dir);
            if (it == dirs.end()) {
                return;
            }
            for (const auto& [name, entry] : it->second) {
                if (entry.dir) {
                    fs::create_directories(at / name);
                    build(entry.inode, at / name);
                } else {
                    auto f = files.find(entry.inode);
                    mirel::testing::writeFile(at / name, f == files.end() ? std::string() : f->second);
                }
            }
        };
        build(root_inode_, out);
    }

private:
    struct Event {
        bool dir = false;
        Inode inode;
        std::string content; // a file's synced bytes
        Listing listing;     // a folder's synced names
        Tree tree;           // everything under the root as it stood
    };

    static void observe(int fd, bool directory) {
        if (auto* r = g_recorder) {
            r->record(fd, directory);
        }
    }

    void record(int fd, bool directory) {
        std::lock_guard<std::mutex> lock(mutex_);
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            return;
        }
        Event e;
        e.dir = directory;
        e.inode = inode_of(st);
        if (directory) {
            e.listing = list_dir(fd);
        } else {
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            int copy = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
            if (copy < 0) {
                return;
            }
            e.content = read_fd(copy);
            ::close(copy);
        }
        e.tree = tree();
        events_.push_back(std::move(e));
    }

    Listing listing_of(const std::string& rel) const {
        int dfd = ::open((root_ / rel).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        Listing out = dfd >= 0 ? list_dir(dfd) : Listing{};
        if (dfd >= 0) {
            ::close(dfd);
        }
        return out;
    }

    Tree tree() const {
        Tree out;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (skipped(name)) {
                continue;
            }
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) != 0) {
                continue;
            }
            Node node{S_ISDIR(st.st_mode), inode_of(st), {}};
            if (!node.dir) {
                int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
                if (fd >= 0) {
                    node.content = read_fd(fd);
                    ::close(fd);
                }
            }
            out[fs::relative(it->path(), root_).string()] = std::move(node);
        }
        return out;
    }

    static inline PowerCutRecorder* g_recorder = nullptr;
    mutable std::mutex mutex_;
    fs::path root_;
    Inode root_inode_;
    Tree baseline_tree_, final_tree_;
    std::map<Inode, std::string> baseline_files_;
    std::map<Inode, Listing> baseline_dirs_;
    std::vector<Event> events_;
};

struct WriterHeld {
    WriterHeld() { hold_document_writer(true); }
    ~WriterHeld() { hold_document_writer(false); }
};

// What every scope held after a number of acknowledged writes.
struct ScopeState {
    uint64_t rev = 0;
    std::vector<std::string> entries; // "id text", main document then topics
    bool operator==(const ScopeState&) const = default;
};
using State = std::map<std::string, ScopeState>;

const ScopeKey kB1 = *ScopeKey::make(MemoryScope::bot, "b1");
const ScopeKey kG1 = *ScopeKey::make(MemoryScope::group, "g1");
const ScopeKey kTeam = *ScopeKey::make(MemoryScope::team, "");
const std::vector<ScopeKey> kScopes = {kB1, kG1, kTeam};

State state_of(MemoryEngine& store) {
    State out;
    for (const ScopeKey& k : kScopes) {
        auto listed = store.list(k, "user", kNone);
        EXPECT_TRUE(listed) << listed.error().display();
        if (!listed) {
            continue;
        }
        ScopeState s{listed->rev, {}};
        for (const auto& e : listed->entries) {
            s.entries.push_back(e.id + " " + e.text);
        }
        for (const auto& topic : {std::string("notes")}) {
            auto read = store.read(k, topic, "user", kNone);
            if (read) {
                for (const auto& e : read->entries) {
                    s.entries.push_back(topic + ":" + e.id + " " + e.text);
                }
            }
        }
        out[k.lock_key()] = std::move(s);
    }
    return out;
}

std::string describe(const State& s) {
    std::string out;
    for (const auto& [scope, st] : s) {
        out += scope + " rev " + std::to_string(st.rev) + ":";
        for (const auto& e : st.entries) {
            out += " [" + e + "]";
        }
        out += "\n";
    }
    return out;
}

// Adds, updates and deletes in three scopes (one made during the run, one
// with a topic), with the store's writer rewriting documents in between and
// the checkpoint moving once; then a power cut at every moment, under both
// kinds of folder metadata. Each cut state opens, holds every acknowledged
// write (and at most the one in flight), and the next write of each scope
// takes the revision after it, so no revision is given twice.
TEST(MemoryPowerCut, EveryAcknowledgedWriteSurvivesACutAtAnyMoment) {
    TempDir dir;
    const auto root = dir.path() / "mem";
    WriteResult kept, doomed;
    {
        auto store = open_store(root);
        kept = *store->write(user_add(kB1, "settled fact", 0));
        doomed = *store->write(user_add(kTeam, "team fact to go", 0));
        ASSERT_TRUE(store->flush());
    }
    std::vector<State> states; // after each acknowledged write
    std::vector<size_t> acked; // moments before each acknowledgement
    std::optional<PowerCutRecorder> recorder;
    {
        WriterHeld held;
        recorder.emplace(root);
        auto store = open_store(root);
        ASSERT_TRUE(store);
        states.push_back(state_of(*store));
        acked.push_back(0);
        auto run = [&](const std::function<std::expected<WriteResult, MemoryError>()>& write) {
            auto done = write();
            ASSERT_TRUE(done) << done.error().display();
            acked.push_back(recorder->moments());
            states.push_back(state_of(*store));
        };
        WriteResult added;
        run([&] { return added = *store->write(user_add(kB1, "alpha", 1)), added; });
        run([&] { return store->write(user_add(kG1, "group fact", 0)); });
        ASSERT_TRUE(store->flush(false));
        run([&] {
            return store->write({.key = kB1,
                                 .entry_op = "update",
                                 .entry_id = kept.entry_id,
                                 .text = "settled fact, changed",
                                 .source = "user",
                                 .expected_rev = 2,
                                 .actor = "user"});
        });
        run([&] {
            return store->write({.key = kTeam,
                                 .entry_op = "delete",
                                 .entry_id = doomed.entry_id,
                                 .source = "user",
                                 .expected_rev = 1,
                                 .actor = "user"});
        });
        run([&] {
            auto add = user_add(kB1, "in the notes", 3);
            add.topic = "notes";
            return store->write(add);
        });
        ASSERT_TRUE(store->flush(true));
        run([&] { return store->write(user_add(kTeam, "new team fact", 2)); });
        run([&] {
            return store->write({.key = kB1,
                                 .entry_op = "delete",
                                 .entry_id = added.entry_id,
                                 .source = "user",
                                 .expected_rev = 4,
                                 .actor = "user"});
        });
        ASSERT_TRUE(store->flush(false));
        run([&] { return store->write(user_add(kG1, "second group fact", 1)); });
    } // the engine's end writes what is behind
    recorder->stop();
    const size_t moments = recorder->moments();
    ASSERT_GT(moments, 10u);

    std::set<std::string> seen;
    for (bool eager : {false, true}) {
        for (size_t n = 0; n <= moments; ++n) {
            SCOPED_TRACE(std::string(eager ? "names as they stood" : "names as synced") +
                         ", cut before sync " + std::to_string(n) + " of " + std::to_string(moments));
            const auto cut = dir.path() / ("cut-" + std::to_string(eager) + "-" + std::to_string(n));
            recorder->materialise(n, eager, cut);
            size_t sure = 0; // writes acknowledged before the cut
            while (sure + 1 < acked.size() && acked[sure + 1] <= n) {
                ++sure;
            }
            // Many moments leave the same files: each state is opened once.
            std::string files = std::to_string(sure) + "\n";
            for (const auto& f : fs::recursive_directory_iterator(cut)) {
                files += f.path().string() + "\n" + (f.is_regular_file() ? readFile(f.path()) : "") + "\n";
            }
            if (!seen.insert(files).second) {
                fs::remove_all(cut);
                continue;
            }
            auto store = open_store(cut);
            ASSERT_TRUE(store);
            const State found = state_of(*store);
            const bool as_acked = found == states[sure];
            const bool with_next = sure + 1 < states.size() && found == states[sure + 1];
            EXPECT_TRUE(as_acked || with_next) << "found:\n"
                                               << describe(found) << "after " << sure << " writes:\n"
                                               << describe(states[sure]);
            // No revision is given twice: each scope goes on from its own.
            for (const ScopeKey& k : kScopes) {
                const uint64_t rev = found.at(k.lock_key()).rev;
                auto next = store->write(user_add(k, "after the cut", rev));
                ASSERT_TRUE(next) << next.error().display();
                EXPECT_EQ(next->rev, rev + 1);
            }
            std::map<std::string, uint64_t> last;
            auto journal = store->read_journal(std::nullopt, std::nullopt, 0);
            ASSERT_TRUE(journal) << journal.error().display();
            for (const auto& r : *journal) {
                auto& prev = last[r.scope + ":" + r.target_id];
                EXPECT_EQ(r.rev_before, prev) << r.id;
                EXPECT_EQ(r.rev_after, r.rev_before + 1) << r.id;
                prev = r.rev_after;
            }
            expect_index_matches_documents(*store);
            store.reset();
            fs::remove_all(cut);
        }
    }
}

// A hard link to a document and a reader holding it open keep the version
// they named: the new version takes the name, the old file keeps its bytes.
TEST(MemoryPowerCut, LinksAndOpenReadersKeepTheVersionTheyHold) {
    TempDir dir;
    const auto root = dir.path() / "mem";
    auto store = open_store(root);
    ASSERT_TRUE(store->write(user_add(kB1, "first", 0)));
    ASSERT_TRUE(store->flush());
    const auto doc = root / "bots/b1/MEMORY.md";
    const auto meta = root / "bots/b1/meta.json";
    const std::string doc_before = mirel::testing::readFile(doc);
    const std::string meta_before = mirel::testing::readFile(meta);
    fs::create_hard_link(doc, dir.path() / "MEMORY.md.link");
    fs::create_hard_link(meta, dir.path() / "meta.json.link");
    int reader = ::open(doc.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(store->write(user_add(kB1, "more " + std::to_string(i), 1 + i)));
        ASSERT_TRUE(store->flush(i % 2 == 0));
    }
    EXPECT_EQ(mirel::testing::readFile(dir.path() / "MEMORY.md.link"), doc_before);
    EXPECT_EQ(mirel::testing::readFile(dir.path() / "meta.json.link"), meta_before);
    EXPECT_EQ(read_fd(reader), doc_before);
    ::close(reader);
    EXPECT_NE(mirel::testing::readFile(doc).find("more 2"), std::string::npos);
    EXPECT_EQ(mirel::testing::readFile(meta), render_meta(4));
}

} // namespace
} // namespace mirel_server::memory
