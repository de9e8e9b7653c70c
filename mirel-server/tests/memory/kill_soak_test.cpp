// Real engines killed with SIGKILL while several connections write memory:
// after every restart each write the engine acknowledged is in its document
// (listed) and found by search, no file is left half-written, and at the end
// the journal holds each write once with contiguous revisions and the index
// matches the documents.

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "../support/memory_support.h"
#include "EngineProcess.h"

namespace mirel_server::memory {
namespace {

using namespace test_support;
using mirel::testing::EngineProcess;
using mirel::testing::TempDir;
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(MemoryKillSoak, AcknowledgedWritesSurviveSigkill) {
    TempDir dir;
    const auto root = dir.path() / "memory";
    constexpr int kRounds = 24;
    constexpr int kWriters = 4;
    std::mutex acked_mutex;
    std::map<std::string, std::string> acked; // entry id -> target id
    // Per writer, the newest acknowledged write: its entry id and its word.
    std::map<std::string, std::pair<std::string, std::string>> newest;
    std::mt19937 rng(23);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EngineProcess::Options options;
        options.env["MIREL_MEMORY_ROOT"] = root.string();
        EngineProcess engine(options);
        ASSERT_TRUE(engine.waitUntilReady());
        if (round > 0) {
            auto checker = engine.connect();
            ASSERT_TRUE(checker);
            // The engine opens its store on first use, and the open sweeps
            // staged text a killed engine left in the spares.
            ASSERT_TRUE(
                checker->request("memory/list", {{"scope", "bot"}, {"targetId", "w0"}, {"actor", "user"}}));
            for (const auto& f : fs::recursive_directory_iterator(root)) {
                const auto name = f.path().filename().string();
                EXPECT_NE(name, kPendingFile);
                EXPECT_FALSE(name.ends_with(".tmp") && fs::file_size(f.path()) > 0) << f.path();
            }
            for (int w = 0; w < kWriters; ++w) {
                const std::string target = "w" + std::to_string(w);
                auto listed = checker->request("memory/list",
                                               {{"scope", "bot"}, {"targetId", target}, {"actor", "user"}});
                ASSERT_TRUE(listed && listed->contains("result")) << target;
                std::set<std::string> ids;
                for (const auto& e : (*listed)["result"]["entries"]) {
                    EXPECT_TRUE(ids.insert(e["id"].get<std::string>()).second) << "listed twice: " << e;
                }
                for (const auto& [id, owner] : acked) {
                    if (owner == target) {
                        EXPECT_TRUE(ids.contains(id)) << "acknowledged " << id << " lost from " << target;
                    }
                }
                if (!newest.contains(target)) {
                    continue;
                }
                const auto& [id, word] = newest[target];
                auto found = checker->request(
                    "memory/search",
                    {{"query", word}, {"scope", "bot"}, {"targetId", target}, {"actor", "user"}});
                ASSERT_TRUE(found && found->contains("result")) << word;
                const auto& hits = (*found)["result"]["hits"];
                ASSERT_EQ(hits.size(), 1u) << word;
                EXPECT_EQ(hits[0]["entryId"], id);
            }
        }
        std::atomic<int> acknowledged{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                auto client = engine.connect();
                if (!client) {
                    return;
                }
                const std::string target = "w" + std::to_string(w);
                auto listed = client->request("memory/list",
                                              {{"scope", "bot"}, {"targetId", target}, {"actor", "user"}});
                if (!listed || !listed->contains("result")) {
                    return;
                }
                uint64_t rev = (*listed)["result"]["rev"].get<uint64_t>();
                for (int n = 0;; ++n) {
                    // One word of its own per write, for the search after the restart.
                    const std::string word =
                        "r" + std::to_string(round) + "n" + std::to_string(n) + "w" + std::to_string(w);
                    auto r = client->request("memory/write", {{"scope", "bot"},
                                                              {"targetId", target},
                                                              {"entryOp", "add"},
                                                              {"text", "fact " + word},
                                                              {"source", "user"},
                                                              {"expectedRev", rev},
                                                              {"actor", "user"}});
                    if (!r || !r->contains("result")) {
                        return; // the engine is gone
                    }
                    rev = (*r)["result"]["rev"].get<uint64_t>();
                    const std::string id = (*r)["result"]["entryId"].get<std::string>();
                    std::lock_guard<std::mutex> g(acked_mutex);
                    acked[id] = target;
                    newest[target] = {id, word};
                    ++acknowledged;
                }
            });
        }
        // Kill once some writes went through, at a point that varies.
        const auto wanted = 3 + static_cast<int>(rng() % 20);
        for (int i = 0; i < 2000 && acknowledged < wanted; ++i) {
            std::this_thread::sleep_for(1ms);
        }
        engine.kill();
        for (auto& t : writers) {
            t.join();
        }
        EXPECT_GE(acknowledged.load(), 1);
    }
    auto store = open_store(root);
    ASSERT_TRUE(store);
    EXPECT_FALSE(fs::exists(root / kPendingFile));
    auto journal = store->read_journal(std::nullopt, std::nullopt, 0);
    ASSERT_TRUE(journal) << journal.error().display();
    std::map<std::string, uint64_t> last;
    std::map<std::string, int> journalled;
    for (const auto& r : *journal) {
        auto& prev = last[r.target_id];
        EXPECT_EQ(r.rev_before, prev) << r.id;
        EXPECT_EQ(r.rev_after, prev + 1) << r.id;
        prev = r.rev_after;
        ++journalled[r.entry_id];
    }
    std::map<std::string, std::set<std::string>> in_docs;
    for (int w = 0; w < kWriters; ++w) {
        const std::string target = "w" + std::to_string(w);
        auto listed = store->list(key(MemoryScope::bot, target), "user", std::nullopt);
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->rev, last[target]);
        for (const auto& e : listed->entries) {
            in_docs[target].insert(e.id);
        }
    }
    for (const auto& [id, target] : acked) {
        EXPECT_TRUE(in_docs[target].contains(id)) << "acknowledged " << id << " lost from " << target;
        EXPECT_EQ(journalled[id], 1) << id;
    }
    EXPECT_GE(acked.size(), static_cast<size_t>(kRounds));
    expect_index_matches_documents(*store);
}

// An engine asked to shut down writes the memory documents its journal is
// ahead of before it ends: the files are current and the next open redoes
// nothing.
TEST(MemoryCleanStop, ShutdownLeavesTheDocumentsCurrent) {
    TempDir dir;
    const auto root = dir.path() / "memory";
    EngineProcess::Options options;
    options.env["MIREL_MEMORY_ROOT"] = root.string();
    EngineProcess engine(options);
    ASSERT_TRUE(engine.waitUntilReady());
    auto client = engine.connect();
    ASSERT_TRUE(client);
    std::string text;
    for (uint64_t rev = 0; rev < 5; ++rev) {
        auto r = client->request("memory/write", {{"scope", "bot"},
                                                  {"targetId", "b1"},
                                                  {"entryOp", "add"},
                                                  {"text", "fact " + std::to_string(rev)},
                                                  {"source", "user"},
                                                  {"expectedRev", rev},
                                                  {"actor", "user"}});
        ASSERT_TRUE(r && r->contains("result")) << (r ? r->dump() : "no answer");
    }
    auto read = client->request("memory/read", {{"scope", "bot"}, {"targetId", "b1"}, {"actor", "user"}});
    ASSERT_TRUE(read && read->contains("result")) << (read ? read->dump() : "no answer");
    client.reset();
    EXPECT_EQ(engine.stop(), 0);
    EXPECT_EQ(mirel::testing::readFile(root / "bots/b1/MEMORY.md"),
              (*read)["result"]["body"].get<std::string>());
    EXPECT_EQ(mirel::testing::readFile(root / "bots/b1/meta.json"), render_meta(5));
    // Made durable, so the checkpoint moved to the journal's end.
    EXPECT_EQ(json::parse(mirel::testing::readFile(root / "checkpoint.json"))["journalBytes"],
              fs::file_size(root / kJournalFile));
    auto sink = std::make_shared<RecordingSink>();
    auto store = open_store(root, sink);
    ASSERT_TRUE(store);
    EXPECT_TRUE(sink->of("memory.recovered").empty());
}

} // namespace
} // namespace mirel_server::memory
