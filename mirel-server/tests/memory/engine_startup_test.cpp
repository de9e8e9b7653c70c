// The real engine opens its memory store after its first client's
// handshake (at the first memory request or the next client at the latest,
// and after a moment without new clients), and a store that cannot open
// ends the start-up with the store's error text, with or without a client.

#include <filesystem>
#include <gtest/gtest.h>

#include "../support/memory_support.h"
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

TEST(MemoryEngineStartup, AStoreThatCannotOpenEndsTheEngineRightAfterTheHandshake) {
    // With a memory request after the handshake, and with nothing more.
    for (const bool asks : {true, false}) {
        SCOPED_TRACE(asks ? "memory request" : "handshake only");
        TempDir dir;
        EngineProcess engine(withUnopenableStore(dir));
        std::unique_ptr<mirel::testing::LineClient> client;
        for (int i = 0; i < 2000 && !client; ++i)
            client = engine.connect(std::chrono::milliseconds(5));
        ASSERT_TRUE(client);
        // Answered or not (the store may already have failed): the engine
        // ends as a failed start, its socket left for the next start.
        (void)client->request("runtime/initialize", nlohmann::json::object(), std::chrono::seconds(5));
        // A memory request waits for the open and never sees a store.
        if (asks) {
            if (auto r =
                    client->request("memory/journal", nlohmann::json::object(), std::chrono::seconds(5))) {
                EXPECT_FALSE(r->contains("result")) << r->dump();
            }
        }
        EXPECT_EQ(engine.waitForExit(), 1);
        EXPECT_TRUE(engine.stderrText().starts_with("mirel-server failed: io: ")) << engine.stderrText();
        EXPECT_TRUE(fs::exists(engine.socketPath()));
    }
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

} // namespace
} // namespace mirel_server::memory
