// The real engine finds out whether its memory store can open before it
// answers anyone: a store that cannot open ends the start-up with the
// store's error text, and no client is ever told the engine is ready. What
// follows the first client's handshake (keeping or refilling the index,
// the first checkpoint) never ends the engine: without an index it serves
// all but searches, which tell why and try again later. Files of the store
// that are not regular files are set aside, and a shutdown signal ends the
// engine while the store opens.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

#include "../support/memory_support.h"
#include "ChildProcess.h"
#include "EngineProcess.h"

namespace mirel_server::memory {
namespace {

using namespace test_support;
using mirel::testing::EngineProcess;
using mirel::testing::TempDir;
using mirel::testing::writeFile;
namespace fs = std::filesystem;

TEST(MemoryEngineStartup, OpensAndRecoversTheConfiguredRoot) {
    TempDir dir;
    const auto root = dir.path() / "memory";
    const auto b1 = key(MemoryScope::bot, "b1");
    {
        auto store = open_store(root);
        ASSERT_TRUE(store->write(user_add(b1, "before the crash", 0)));
    }
    // A torn journal tail, as a crash in the middle of an append leaves it.
    writeFile(root / kJournalFile, mirel::testing::readFile(root / kJournalFile) + "{\"id\":\"j_");

    EngineProcess::Options options;
    options.env["MIREL_MEMORY_ROOT"] = root.string();
    EngineProcess engine(options);
    ASSERT_TRUE(engine.waitUntilReady());
    ASSERT_TRUE(engine.connect()->request("memory/journal", nlohmann::json::object()));
    EXPECT_TRUE(fs::exists(root / kIndexFile));
    const auto log = engine.logText();
    EXPECT_NE(log.find("{\"level\":\"WARN\",\"module\":\"memory\",\"event\":\"memory.recovered\","
                       "\"extra\":\"reason=journal_tail_cut bytes=9\"}\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(engine.stop(), 0);
    auto store = open_store(root);
    EXPECT_EQ(store->read_journal(std::nullopt, std::nullopt, 0)->size(), 1u);
}

TEST(MemoryEngineStartup, DefaultRootUnderTheEngineHome) {
    EngineProcess engine;
    ASSERT_TRUE(engine.waitUntilReady());
    ASSERT_TRUE(engine.connect()->request("memory/journal", nlohmann::json::object()));
    EXPECT_TRUE(fs::exists(engine.home() / ".mirel/memory" / kIndexFile));
    EXPECT_EQ(engine.stop(), 0);
}

// An engine whose memory root is a plain file: its store cannot open.
EngineProcess::Options withUnopenableStore(const TempDir& dir) {
    writeFile(dir.path() / "plain-file", "x");
    EngineProcess::Options options;
    options.env["MIREL_MEMORY_ROOT"] = (dir.path() / "plain-file").string();
    options.waitUntilReady = false;
    return options;
}

TEST(MemoryEngineStartup, AStoreThatCannotOpenEndsStartup) {
    TempDir dir;
    EngineProcess engine(withUnopenableStore(dir));
    EXPECT_EQ(engine.waitForExit(), 1);
    EXPECT_TRUE(engine.stderrText().starts_with("mirel-server failed: io: ")) << engine.stderrText();
}

// Two engines with homes of their own on one memory root: the second ends
// its start with a clear reason and the first serves on, handing out each
// revision once.
TEST(MemoryEngineStartup, ASecondEngineOnTheSameMemoryRootRefusesToStart) {
    TempDir dir;
    const auto root = dir.path() / "shared-memory";
    EngineProcess::Options first_options;
    first_options.env["MIREL_MEMORY_ROOT"] = root.string();
    EngineProcess first(first_options);
    ASSERT_TRUE(first.waitUntilReady());
    auto client = first.connect();
    ASSERT_TRUE(client->request("memory/journal", nlohmann::json::object()));

    EngineProcess::Options second_options;
    second_options.env["MIREL_MEMORY_ROOT"] = root.string();
    second_options.waitUntilReady = false;
    EngineProcess second(second_options);
    // The handshake may be answered before the store opens; the start fails
    // all the same.
    if (auto second_client = second.connect(std::chrono::seconds(5)))
        (void)second_client->request("memory/journal", nlohmann::json::object(), std::chrono::seconds(5));
    EXPECT_EQ(second.waitForExit(), 1);
    EXPECT_EQ(second.stderrText(), "mirel-server failed: io: another engine is using this memory folder\n");

    for (uint64_t rev = 0; rev < 3; ++rev) {
        auto r = client->request("memory/write", {{"scope", "team"},
                                                  {"targetId", "team"},
                                                  {"actor", "user"},
                                                  {"entryOp", "add"},
                                                  {"text", "fact " + std::to_string(rev)},
                                                  {"source", "user"},
                                                  {"expectedRev", rev}});
        ASSERT_TRUE(r && r->contains("result")) << (r ? r->dump() : "no answer");
        EXPECT_EQ((*r)["result"]["rev"], rev + 1);
    }
    EXPECT_EQ(first.stop(), 0);
}

// What stands in place of a store file in the cases below.
enum class Odd { Fifo, Device, LinkToDevice, DanglingLink, LinkLoop, Folder };

const char* oddName(Odd odd) {
    switch (odd) {
    case Odd::Fifo:
        return "a FIFO";
    case Odd::Device:
        return "a device";
    case Odd::LinkToDevice:
        return "a link to /dev/zero";
    case Odd::DanglingLink:
        return "a link to nothing";
    case Odd::LinkLoop:
        return "a loop of links";
    case Odd::Folder:
        return "a folder";
    }
    return "?";
}

// Puts `odd` at `path` in place of whatever was there; false when this
// process may not make one (a device node).
bool putOdd(const fs::path& path, Odd odd) {
    fs::remove_all(path);
    switch (odd) {
    case Odd::Fifo:
        return ::mkfifo(path.c_str(), 0600) == 0;
    case Odd::Device:
        return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0; // as /dev/zero
    case Odd::LinkToDevice:
        return ::symlink("/dev/zero", path.c_str()) == 0;
    case Odd::DanglingLink:
        return ::symlink((path.parent_path() / "gone" / "nothing").c_str(), path.c_str()) == 0;
    case Odd::LinkLoop:
        return ::symlink(path.filename().c_str(), path.c_str()) == 0;
    case Odd::Folder:
        return fs::create_directory(path);
    }
    return false;
}

constexpr Odd kOdds[] = {Odd::Fifo,         Odd::Device,   Odd::LinkToDevice,
                         Odd::DanglingLink, Odd::LinkLoop, Odd::Folder};

// Starts an engine on `root` that is expected to fail its start: every
// client that gets through is answered nothing, and the engine ends with
// status 1 and the reason on standard error, which it returns.
std::string failedStart(const TempDir& dir, const fs::path& root) {
    EngineProcess::Options options;
    options.env["MIREL_MEMORY_ROOT"] = root.string();
    options.waitUntilReady = false;
    EngineProcess engine(options);
    // The launcher's view: it connects as soon as it can and asks.
    std::unique_ptr<mirel::testing::LineClient> client;
    for (int i = 0; i < 2000 && !client && engine.process().running(); ++i)
        client = engine.connect(std::chrono::milliseconds(5));
    if (client) {
        auto r = client->request("runtime/initialize", nlohmann::json::object(), std::chrono::seconds(10));
        EXPECT_FALSE(r && r->contains("result")) << "answered as ready: " << r->dump();
    }
    EXPECT_EQ(engine.waitForExit(), 1);
    const std::string err = engine.stderrText();
    EXPECT_TRUE(err.starts_with("mirel-server failed: io: ")) << err;
    EXPECT_EQ(err.find(dir.path().string()), std::string::npos) << "names an absolute path: " << err;
    return err;
}

TEST(MemoryEngineStartup, AStoreThatCannotOpenFailsTheStartBeforeAnyAnswer) {
    {
        SCOPED_TRACE("the memory folder is a file");
        TempDir dir;
        writeFile(dir.path() / "memory", "x");
        (void)failedStart(dir, dir.path() / "memory");
    }
    {
        SCOPED_TRACE("another process holds the memory folder's lock");
        TempDir dir;
        fs::create_directories(dir.path() / "memory");
        const int fd = ::open((dir.path() / "memory").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(failedStart(dir, dir.path() / "memory"),
                  "mirel-server failed: io: another engine is using this memory folder\n");
        ::close(fd);
    }
    // The journal holds every acknowledged write: whatever stands in its
    // place is never set aside or written over.
    for (const Odd odd : kOdds) {
        SCOPED_TRACE(std::string("the journal is ") + oddName(odd));
        TempDir dir;
        const auto root = dir.path() / "memory";
        {
            auto store = open_store(root);
            ASSERT_TRUE(store->write(user_add(key(MemoryScope::bot, "b1"), "kept", 0)));
        }
        if (!putOdd(root / kJournalFile, odd)) {
            continue; // no device nodes here
        }
        const std::string err = failedStart(dir, root);
        EXPECT_NE(err.find("journal.jsonl"), std::string::npos) << err;
        struct stat st {};
        EXPECT_EQ(::lstat((root / kJournalFile).c_str(), &st), 0) << "left in place";
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
}

// Every store file but the journal is made again from the journal or the
// documents: something that is not a regular file in its place is moved
// aside with a WARN, and the engine serves every acknowledged write.
TEST(MemoryEngineStartup, StoreFilesThatAreNotRegularFilesAreSetAside) {
    const char* files[] = {
        "checkpoint.json",   "pending.json",          ".index.sqlite",         "bots/b1/MEMORY.md",
        "bots/b1/meta.json", "bots/b1/MEMORY.md.tmp", "bots/b1/meta.json.tmp", "bots"};
    for (const char* name : files) {
        for (const Odd odd : kOdds) {
            if (odd == Odd::Folder && std::string(name) == "bots") {
                continue; // that is what it should be
            }
            SCOPED_TRACE(std::string(name) + " is " + oddName(odd));
            TempDir dir;
            const auto root = dir.path() / "memory";
            const auto b1 = key(MemoryScope::bot, "b1");
            {
                auto store = open_store(root);
                ASSERT_TRUE(store->write(user_add(b1, "first fact", 0)));
                ASSERT_TRUE(store->write(user_add(b1, "second fact", 1)));
            }
            if (!putOdd(root / name, odd)) {
                continue; // no device nodes here
            }
            EngineProcess::Options options;
            options.env["MIREL_MEMORY_ROOT"] = root.string();
            EngineProcess engine(options);
            ASSERT_TRUE(engine.waitUntilReady()) << engine.stderrText();
            auto client = engine.connect();
            auto listed =
                client->request("memory/list", {{"scope", "bot"}, {"targetId", "b1"}, {"actor", "user"}});
            ASSERT_TRUE(listed && listed->contains("result")) << (listed ? listed->dump() : "no answer");
            EXPECT_EQ((*listed)["result"]["rev"], 2);
            ASSERT_EQ((*listed)["result"]["entries"].size(), 2u) << listed->dump();
            auto wrote = client->request("memory/write", {{"scope", "bot"},
                                                          {"targetId", "b1"},
                                                          {"actor", "user"},
                                                          {"entryOp", "add"},
                                                          {"text", "third fact"},
                                                          {"source", "user"},
                                                          {"expectedRev", 2}});
            ASSERT_TRUE(wrote && wrote->contains("result")) << (wrote ? wrote->dump() : "no answer");
            auto found = client->request("memory/search", {{"query", "fact"}, {"actor", "user"}});
            ASSERT_TRUE(found && found->contains("result")) << (found ? found->dump() : "no answer");
            EXPECT_EQ((*found)["result"]["hits"].size(), 3u) << found->dump();
            EXPECT_EQ(engine.stop(), 0);
            EXPECT_NE(engine.logText().find("reason=file_set_aside path=" + std::string(name) + " found="),
                      std::string::npos)
                << engine.logText();
            // Kept beside its name for whoever put it there.
            bool kept = false;
            for (const auto& e : fs::directory_iterator((root / name).parent_path()))
                kept = kept || e.path().filename().string().starts_with(fs::path(name).filename().string() +
                                                                        ".corrupt-");
            EXPECT_TRUE(kept);
            auto store = open_store(root);
            EXPECT_EQ(*store->read_meta(b1), 3u);
            EXPECT_EQ(store->list(b1, "user", std::nullopt)->entries.size(), 3u);
        }
    }
}

// Two facts of bot b1 in a store at `root`, its files written and closed.
void storeTwoFacts(const fs::path& root) {
    auto store = open_store(root);
    ASSERT_TRUE(store);
    const auto b1 = key(MemoryScope::bot, "b1");
    ASSERT_TRUE(store->write(user_add(b1, "first fact", 0)));
    ASSERT_TRUE(store->write(user_add(b1, "second fact", 1)));
}

// The engine and its clients run as "nobody", as an ordinary user's would:
// the store under `dir` is handed to that user.
const std::vector<std::string> kAsNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups", "--"};

void handToNobody(const fs::path& dir) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
        ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
}

EngineProcess::Options nobodysEngine(const fs::path& dir, const fs::path& root) {
    EngineProcess::Options o;
    o.env["HOME"] = dir.string();
    o.env["MIREL_SOCKET_PATH"] = (dir / "e.sock").string();
    o.env["MIREL_LOG_DIR"] = (dir / "logs").string();
    o.env["MIREL_MEMORY_ROOT"] = root.string();
    o.launcher = kAsNobody;
    o.waitUntilReady = false;
    return o;
}

// A client of nobody's that connects as soon as it can, sends each of
// `lines` in turn and prints each answer on a line of its own ("closed"
// once the engine hangs up).
mirel::testing::ChildProcess::Options nobodysClient(const fs::path& dir,
                                                    const std::vector<std::string>& lines) {
    mirel::testing::ChildProcess::Options ask;
    ask.argv = kAsNobody;
    for (const char* a :
         {"/usr/bin/perl", "-MIO::Socket::UNIX", "-e",
          "$| = 1; my $p = shift @ARGV; my $c; for (1 .. 2000) { $c = IO::Socket::UNIX->new(Peer => $p) "
          "and last; select(undef, undef, undef, 0.005); } exit 0 unless $c; "
          "for my $q (@ARGV) { print $c $q, qq(\\n); my $l = <$c>; print defined $l ? $l : qq(closed\\n); "
          "last unless defined $l; }"})
        ask.argv.push_back(a);
    ask.argv.push_back((dir / "e.sock").string());
    for (const auto& l : lines)
        ask.argv.push_back(l);
    return ask;
}

const std::string kInitialize = R"({"jsonrpc":"2.0","id":1,"method":"runtime/initialize","params":{}})";

// A document the engine's user may not read fails the start before any
// client is answered.
TEST(MemoryEngineStartup, AnUnreadableDocumentFailsTheStartBeforeAnyAnswer) {
    TempDir dir;
    const auto root = dir.path() / "memory";
    {
        auto store = open_store(root);
        ASSERT_TRUE(store->write(user_add(key(MemoryScope::bot, "b1"), "kept", 0)));
    }
    handToNobody(dir.path());
    ASSERT_EQ(::chmod((root / "bots/b1/MEMORY.md").c_str(), 0), 0);
    EngineProcess engine(nobodysEngine(dir.path(), root));
    mirel::testing::ChildProcess client(nobodysClient(dir.path(), {kInitialize}));
    EXPECT_EQ(engine.waitForExit(), 1);
    EXPECT_EQ(engine.stderrText(),
              "mirel-server failed: io: cannot read bots/b1/MEMORY.md: Permission denied\n");
    ASSERT_TRUE(client.waitFor(std::chrono::seconds(15)));
    EXPECT_EQ(client.stdoutText().find("result"), std::string::npos) << client.stdoutText();
}

// An index file the engine's user may not open is set aside and the index
// made anew from the documents: searches find every entry.
TEST(MemoryEngineStartup, AnIndexFileTheEngineMayNotOpenIsSetAsideAndMadeAnew) {
    TempDir dir;
    const auto root = dir.path() / "memory";
    storeTwoFacts(root);
    handToNobody(dir.path());
    // Root's own, closed to everyone else.
    ASSERT_EQ(::chown((root / kIndexFile).c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod((root / kIndexFile).c_str(), 0), 0);
    EngineProcess engine(nobodysEngine(dir.path(), root));
    mirel::testing::ChildProcess client(nobodysClient(
        dir.path(),
        {kInitialize,
         R"({"jsonrpc":"2.0","id":2,"method":"memory/search","params":{"query":"fact","actor":"user"}})",
         R"({"jsonrpc":"2.0","id":3,"method":"runtime/shutdown","params":{}})"}));
    ASSERT_TRUE(client.waitFor(std::chrono::seconds(15)));
    EXPECT_EQ(engine.waitForExit(), 0) << engine.stderrText();
    std::istringstream answers(client.stdoutText());
    std::string line;
    std::vector<nlohmann::json> replies;
    while (std::getline(answers, line))
        replies.push_back(nlohmann::json::parse(line, nullptr, false));
    ASSERT_EQ(replies.size(), 3u) << client.stdoutText();
    ASSERT_TRUE(replies[1].contains("result")) << replies[1].dump();
    EXPECT_EQ(replies[1]["result"]["hits"].size(), 2u) << replies[1].dump();
    EXPECT_NE(engine.logText().find(
                  "reason=file_set_aside path=.index.sqlite found=unopenable movedTo=.index.sqlite.corrupt-"),
              std::string::npos)
        << engine.logText();
    bool kept = false;
    for (const auto& e : fs::directory_iterator(root))
        kept = kept || e.path().filename().string().starts_with(std::string(kIndexFile) + ".corrupt-");
    EXPECT_TRUE(kept);
}

nlohmann::json addFact(const std::string& scope, const std::string& target, const std::string& text,
                       uint64_t rev) {
    return {{"scope", scope}, {"targetId", target}, {"actor", "user"},   {"entryOp", "add"},
            {"text", text},   {"source", "user"},   {"expectedRev", rev}};
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// What keeps the index from opening once the checks before the first
// answer have passed, and takes it away again. The engine must serve on:
// searches tell the reason (naming no absolute path) and, once the cause
// is gone, find every acknowledged write; nothing else waits for the index.
TEST(MemoryEngineStartup, AnIndexThatCannotOpenLeavesTheEngineServingAndIsTriedAgain) {
    struct Case {
        const char* name;
        // Where the store lives under the temporary folder, and what is
        // done to it before the engine starts; false to skip the case.
        std::function<bool(const fs::path& dir, std::unique_ptr<SmallFileSystem>& fs)> spoil;
        std::function<void(const fs::path& dir, SmallFileSystem& fs)> mend;
        const char* reason;
        bool writes_meanwhile; // whether a write is acknowledged before the mend
    };
    const Case cases[] = {
        {"a folder nothing can move stands at the index's name",
         [](const fs::path& dir, std::unique_ptr<SmallFileSystem>& small) {
             const auto root = dir / "memory";
             storeTwoFacts(root);
             for (const char* suffix : {"", "-wal", "-shm"})
                 fs::remove(root / (std::string(kIndexFile) + suffix));
             small = std::make_unique<SmallFileSystem>(root / kIndexFile);
             return small->mounted();
         },
         [](const fs::path& dir, SmallFileSystem& small) {
             small.unmount();
             fs::remove(dir / "memory" / kIndexFile);
         },
         "cannot open .index.sqlite: Is a directory", true},
        {"the memory folder's file system is full",
         [](const fs::path& dir, std::unique_ptr<SmallFileSystem>& small) {
             small = std::make_unique<SmallFileSystem>(dir / "small");
             if (!small->mounted())
                 return false;
             const auto root = dir / "small" / "memory";
             storeTwoFacts(root);
             for (const char* suffix : {"", "-wal", "-shm"})
                 fs::remove(root / (std::string(kIndexFile) + suffix));
             // The first checkpoint is due as well, and cannot be written.
             fs::remove(root / kCheckpointFile);
             small->fill(dir / "small" / "filler");
             return true;
         },
         [](const fs::path& dir, SmallFileSystem&) {
             fs::remove(dir / "small" / "filler");
             fs::remove(dir / "small" / "filler-tail");
         },
         "database or disk is full", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::unique_ptr<SmallFileSystem> small;
        if (!c.spoil(dir.path(), small)) {
            GTEST_SKIP() << "cannot mount a small file system here";
        }
        const fs::path root = fs::exists(dir.path() / "small" / "memory") ? dir.path() / "small" / "memory"
                                                                          : dir.path() / "memory";
        EngineProcess::Options options;
        options.env["MIREL_MEMORY_ROOT"] = root.string();
        EngineProcess engine(options);
        ASSERT_TRUE(engine.waitUntilReady()) << engine.stderrText();
        auto client = engine.connect();
        ASSERT_TRUE(client);
        const nlohmann::json b1 = {{"scope", "bot"}, {"targetId", "b1"}, {"actor", "user"}};
        auto listed = client->request("memory/list", b1);
        ASSERT_TRUE(listed && listed->contains("result")) << (listed ? listed->dump() : engine.stderrText());
        EXPECT_EQ((*listed)["result"]["entries"].size(), 2u);
        for (int i = 0; i < 2; ++i) {
            auto found = client->request("memory/search", {{"query", "fact"}, {"actor", "user"}});
            ASSERT_TRUE(found && found->contains("error")) << (found ? found->dump() : "no answer");
            const std::string message = (*found)["error"]["message"];
            EXPECT_NE(message.find("the memory index is unavailable: "), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            EXPECT_EQ(message.find(dir.path().string()), std::string::npos)
                << "names an absolute path: " << message;
        }
        ASSERT_TRUE(client->request("memory/journal", nlohmann::json::object()));
        auto wrote = client->request("memory/write", addFact("bot", "b1", "third fact", 2));
        ASSERT_TRUE(wrote);
        EXPECT_EQ(wrote->contains("result"), c.writes_meanwhile) << wrote->dump();
        const size_t facts = c.writes_meanwhile ? 3 : 2;
        EXPECT_EQ(occurrences(engine.logText(), "\"event\":\"memory.index_rebuilt\",\"extra\":\"ok=false"),
                  1u)
            << engine.logText();

        c.mend(dir.path(), *small);
        nlohmann::json hits;
        for (int i = 0; i < 300 && hits.is_null(); ++i) {
            auto found = client->request("memory/search", {{"query", "fact"}, {"actor", "user"}});
            ASSERT_TRUE(found) << engine.stderrText();
            if (found->contains("result"))
                hits = (*found)["result"]["hits"];
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_FALSE(hits.is_null()) << "the index was never tried again: " << engine.logText();
        EXPECT_EQ(hits.size(), facts) << hits.dump();
        auto more = client->request("memory/write", addFact("bot", "b1", "fourth fact", facts));
        ASSERT_TRUE(more && more->contains("result")) << (more ? more->dump() : "no answer");
        auto found = client->request("memory/search", {{"query", "fourth"}, {"actor", "user"}});
        ASSERT_TRUE(found && found->contains("result"));
        EXPECT_EQ((*found)["result"]["hits"].size(), 1u);
        // A checkpoint the open could not write is written once it can be.
        for (int i = 0; i < 300 && !fs::exists(root / kCheckpointFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(fs::exists(root / kCheckpointFile));
        EXPECT_EQ(engine.stop(), 0);
        auto store = open_store(root);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->list(key(MemoryScope::bot, "b1"), "user", std::nullopt)->entries.size(), facts + 1);
        EXPECT_EQ(store->search("fact", std::nullopt, std::nullopt, 50, "user", std::nullopt)->size(),
                  facts + 1);
    }
}

// The first checkpoint cannot be written (a folder nothing can move stands
// at its staging name): the engine serves and takes writes, and after a
// kill the next open finds every one of them in the journal.
TEST(MemoryEngineStartup, AFirstCheckpointThatCannotBeWrittenLosesNothing) {
    TempDir dir;
    const auto root = dir.path() / "memory";
    storeTwoFacts(root);
    fs::remove(root / kCheckpointFile);
    SmallFileSystem blocker(root / (std::string(kCheckpointFile) + ".tmp"));
    if (!blocker.mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here: " << blocker.why();
    }
    EngineProcess::Options options;
    options.env["MIREL_MEMORY_ROOT"] = root.string();
    EngineProcess engine(options);
    ASSERT_TRUE(engine.waitUntilReady()) << engine.stderrText();
    auto client = engine.connect();
    ASSERT_TRUE(client);
    for (uint64_t rev = 2; rev < 7; ++rev) {
        auto r = client->request("memory/write", addFact("bot", "b1", "fact " + std::to_string(rev), rev));
        ASSERT_TRUE(r && r->contains("result")) << (r ? r->dump() : engine.stderrText());
    }
    for (uint64_t rev = 0; rev < 3; ++rev) {
        auto r =
            client->request("memory/write", addFact("team", "team", "team fact " + std::to_string(rev), rev));
        ASSERT_TRUE(r && r->contains("result")) << (r ? r->dump() : engine.stderrText());
    }
    auto found = client->request("memory/search", {{"query", "fact"}, {"actor", "user"}, {"limit", 50}});
    ASSERT_TRUE(found && found->contains("result")) << (found ? found->dump() : "no answer");
    EXPECT_EQ((*found)["result"]["hits"].size(), 10u);
    EXPECT_NE(engine.logText().find("reason=checkpoint_deferred error=io: "), std::string::npos)
        << engine.logText();
    engine.kill();
    blocker.unmount();
    fs::remove(root / (std::string(kCheckpointFile) + ".tmp"));
    auto store = open_store(root);
    ASSERT_TRUE(store);
    EXPECT_EQ(*store->read_meta(key(MemoryScope::bot, "b1")), 7u);
    EXPECT_EQ(store->list(key(MemoryScope::bot, "b1"), "user", std::nullopt)->entries.size(), 7u);
    EXPECT_EQ(*store->read_meta(key(MemoryScope::team, "team")), 3u);
    EXPECT_EQ(store->list(key(MemoryScope::team, "team"), "user", std::nullopt)->entries.size(), 3u);
    EXPECT_EQ(store->search("fact", std::nullopt, std::nullopt, 50, "user", std::nullopt)->size(), 10u);
}

// A journal of 20000 scopes, one entry each, whose files were never
// written: opening the store rewrites them all, which takes long.
std::string slowJournal(const fs::path& root) {
    fs::create_directories(root);
    std::string journal;
    for (int i = 0; i < 20000; ++i) {
        const std::string n = std::to_string(i);
        JournalRecord r;
        r.id = "j_" + n + "aa";
        r.ts = "2025-01-01T09:00:00+08:00";
        r.scope = "bot";
        r.target_id = "b" + n;
        r.actor = "user";
        r.op = "add";
        r.entry_id = "mem_" + n + "aa";
        r.after = "fact " + n + " [id: mem_" + n + "aa; source: user; added: 2025-01-01T09:00:00+08:00]";
        r.rev_before = 0;
        r.rev_after = 1;
        journal += *journal_line(r);
    }
    writeFile(root / kJournalFile, journal);
    return journal;
}

// True once the engine logging to `log` is bringing scopes up to the journal.
bool waitUntilReplaying(const std::function<std::string()>& log) {
    for (int i = 0; i < 3000; ++i) {
        if (log().find("reason=replayed") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A store that takes long to open holds neither a shutdown signal nor the
// end of the process that started the engine.
TEST(MemoryEngineStartup, ASignalEndsTheEngineWhileTheStoreOpens) {
    TempDir dir;
    const auto root = dir.path() / "memory";
    const std::string journal = slowJournal(root);

    EngineProcess::Options options;
    options.env["MIREL_MEMORY_ROOT"] = root.string();
    options.waitUntilReady = false;
    EngineProcess engine(options);
    // A launcher that asks at once, and a memory request behind it.
    auto client = engine.connect();
    ASSERT_TRUE(client);
    client->send({{"jsonrpc", "2.0"},
                  {"id", "i1"},
                  {"method", "runtime/initialize"},
                  {"params", nlohmann::json::object()}});
    client->send({{"jsonrpc", "2.0"},
                  {"id", "j1"},
                  {"method", "memory/journal"},
                  {"params", nlohmann::json::object()}});
    auto second = engine.connect();
    ASSERT_TRUE(waitUntilReplaying([&] { return engine.logText(); })) << engine.logText();
    ::kill(engine.process().pid(), SIGTERM);
    EXPECT_EQ(engine.waitForExit(), 0) << engine.stderrText();
    // Nothing acknowledged is touched: the journal is as it was.
    EXPECT_EQ(mirel::testing::readFile(root / kJournalFile), journal);
}

TEST(MemoryEngineStartup, TheParentsEndEndsTheEngineWhileTheStoreOpens) {
    TempDir dir;
    const auto root = dir.path() / "memory";
    (void)slowJournal(root);
    // A stand-in for the application: it starts the engine naming itself as
    // the parent, then waits until it is killed.
    mirel::testing::ChildProcess::Options app;
    app.argv = {"/bin/sh", "-c",
                std::string(MIREL_SERVER_BUILD_PATH) +
                    " --parent-pid $$ & echo $! > engine.pid; exec sleep 300"};
    app.env = {{"HOME", dir.path().string()},
               {"MIREL_SOCKET_PATH", (dir.path() / "e.sock").string()},
               {"MIREL_LOG_DIR", (dir.path() / "logs").string()},
               {"MIREL_HOME", std::nullopt},
               {"MIREL_MEMORY_ROOT", root.string()},
               {"XDG_STATE_HOME", std::nullopt}};
    app.workingDirectory = dir.path().string();
    mirel::testing::ChildProcess parent(app);
    std::string pid_line;
    for (int i = 0; i < 3000 && (pid_line.empty() || pid_line.back() != '\n'); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::error_code ec;
        if (fs::exists(dir.path() / "engine.pid", ec))
            pid_line = mirel::testing::readFile(dir.path() / "engine.pid");
    }
    ASSERT_FALSE(pid_line.empty());
    const pid_t engine = std::stoi(pid_line);
    auto log = [&] {
        std::error_code ec;
        return fs::exists(dir.path() / "logs" / "runtime.log", ec)
                   ? mirel::testing::readFile(dir.path() / "logs" / "runtime.log")
                   : std::string();
    };
    auto alive = [&] { return ::kill(engine, 0) == 0 || errno != ESRCH; };
    const bool replaying = waitUntilReplaying(log);
    if (!replaying)
        ::kill(engine, SIGKILL);
    ASSERT_TRUE(replaying) << log();
    ::kill(parent.pid(), SIGKILL);
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
        ended = !alive();
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended)
        ::kill(engine, SIGKILL);
    EXPECT_TRUE(ended) << "the engine outlived the process that started it";
}

} // namespace
} // namespace mirel_server::memory
