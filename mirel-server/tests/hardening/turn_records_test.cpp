// What the engine keeps of its turns stays bounded: a long stream of small
// deltas costs its text, not a record per delta, and finished turns of a
// session, and of all sessions together, are let go oldest first beyond a
// bounded number; a snapshot answers with the session's latest turn.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EngineTurns.h"
#include "Wait.h"

using namespace mirel::testing;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// `count` one-letter deltas, sent in large pieces so that the stream is fast.
ModelScript manySmallDeltas(size_t count) {
    ModelScript script;
    std::string piece;
    for (size_t i = 0; i < 10000; ++i)
        piece += sseDeltaEvent("d") + "\n";
    for (size_t sent = 0; sent < count; sent += 10000)
        script.raw(piece);
    return script.done();
}

// Reads the lines of the connection until the turn's end, without parsing
// every delta; the number of deltas seen.
size_t drainUntilDone(LineClient& client) {
    size_t deltas = 0;
    for (;;) {
        auto line = client.readLine(60s);
        if (!line)
            return deltas;
        if (line->find("\"turn.stream.delta\"") != std::string::npos)
            ++deltas;
        else if (line->find("\"turn.done\"") != std::string::npos)
            return deltas;
    }
}

} // namespace

TEST(TurnRecords, ALongStreamOfSmallDeltasIsKeptAsItsText) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr size_t kDeltas = 20'000; // within the stream's deadline on a loaded machine too
#else
    constexpr size_t kDeltas = 1'000'000;
#endif
    ScriptedModelServer model;
    model.setDefault(manySmallDeltas(kDeltas));
    EngineProcess engine(against(model));
    auto client = engine.connect();
    // The first turn brings the engine's buffers and pools up to their size
    // for such a stream; a second one may add its record, nothing more.
    uint64_t resident[2] = {0, 0};
    for (int turn = 0; turn < 2; ++turn) {
        const std::string session = "long" + std::to_string(turn);
        startTurn(*client, {{"sessionId", session}, {"text", "x"}});
        EXPECT_EQ(drainUntilDone(*client), kDeltas);
        auto snap = client->request("turn/snapshot", {{"sessionId", session}});
        ASSERT_TRUE(snap && snap->contains("result"));
        const json& s = (*snap)["result"];
        EXPECT_EQ(s["turnStatus"], "committed");
        EXPECT_EQ(s["snapshotSeq"], kDeltas + 1);
        const std::string text = s["accumulatedText"];
        EXPECT_TRUE(text == std::string(kDeltas, 'd')) << text.size() << " bytes of text";
        resident[turn] = processMemory(engine.process().pid(), "VmRSS");
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A record per delta would hold tens of bytes each, for good. (Sanitizer
    // builds hold freed memory back, so their resident figure says nothing.)
    EXPECT_LT(resident[1], resident[0] + 12u * 1024 * 1024)
        << "resident after the first turn " << resident[0] << ", after the second " << resident[1];
#endif
}

TEST(TurnRecords, FinishedTurnsBeyondABoundPerSessionAreLetGo) {
    ScriptedModelServer model;
    // One turn with many notifications: the one a snapshot answers with.
    ModelScript rich;
    for (int i = 0; i < 10; ++i)
        rich.delta("r");
    model.enqueue(rich.done());
    model.setDefault(ModelScript::error(500));
    EngineProcess engine(against(model));
    auto client = engine.connect();
    const std::string first = startTurn(*client, {{"sessionId", "s"}, {"text", "x"}});
    ASSERT_EQ(follow(*client, first).events.back(), "done");
    std::vector<std::string> failed;
    for (int i = 0; i < 40; ++i) {
        failed.push_back(startTurn(*client, {{"sessionId", "s"}, {"text", "x"}}));
        ASSERT_EQ(follow(*client, failed.back()).events.back(), "failed:NETWORK_TIMEOUT");
    }
    // The oldest failed turns are gone; the latest can still be retried.
    auto old = client->request("turn/retry", {{"turnId", failed.front()}});
    ASSERT_TRUE(old);
    EXPECT_EQ((*old)["error"]["code"], "SESSION_NOT_FOUND") << old->dump();
    model.setDefault(ModelScript::text({"ok"}));
    auto recent = client->request("turn/retry", {{"turnId", failed.back()}});
    ASSERT_TRUE(recent && recent->contains("result")) << recent->dump();
    EXPECT_EQ(follow(*client, (*recent)["result"]["turnId"].get<std::string>()).events.back(), "done");
    // The snapshot answers with the latest turn, not the one of the most
    // notifications (nor the oldest kept).
    auto snap = client->request("turn/snapshot", {{"sessionId", "s"}});
    ASSERT_TRUE(snap && snap->contains("result"));
    EXPECT_EQ((*snap)["result"]["turnId"], (*recent)["result"]["turnId"]);
    EXPECT_EQ((*snap)["result"]["accumulatedText"], "ok");
    // Other sessions keep their own turns.
    auto elsewhere = startTurn(*client, {{"sessionId", "t"}, {"text", "x"}});
    follow(*client, elsewhere);
    EXPECT_TRUE(client->request("turn/snapshot", {{"sessionId", "t"}})->contains("result"));
}

TEST(TurnRecords, FinishedTurnsOfManySessionsAreBoundedOldestFirst) {
    ScriptedModelServer model;
    model.setDefault(ModelScript::text({"ok"}));
    EngineProcess engine(against(model));
    auto client = engine.connect();
    // One turn in each of many sessions, well beyond what the engine keeps.
    const int sessions = 700;
    for (int i = 0; i < sessions; ++i) {
        const std::string id = startTurn(*client, {{"sessionId", "s" + std::to_string(i)}, {"text", "x"}});
        ASSERT_EQ(follow(*client, id).events.back(), "done") << "session " << i;
    }
    auto oldest = client->request("turn/snapshot", {{"sessionId", "s0"}});
    ASSERT_TRUE(oldest);
    EXPECT_EQ((*oldest)["error"]["code"], "SESSION_NOT_FOUND") << oldest->dump();
    auto latest = client->request("turn/snapshot", {{"sessionId", "s" + std::to_string(sessions - 1)}});
    ASSERT_TRUE(latest && latest->contains("result")) << latest->dump();
    EXPECT_EQ((*latest)["result"]["accumulatedText"], "ok");
}

TEST(TurnRecords, TheSnapshotNamesTheLatestOfManyTurns) {
    ScriptedModelServer model;
    model.setDefault(ModelScript::text({"same"}));
    EngineProcess engine(against(model));
    auto client = engine.connect();
    std::string last;
    for (int i = 0; i < 20; ++i) {
        last = startTurn(*client, {{"sessionId", "s"}, {"text", "x"}});
        ASSERT_EQ(follow(*client, last).events.back(), "done");
    }
    auto snap = client->request("turn/snapshot", {{"sessionId", "s"}});
    ASSERT_TRUE(snap && snap->contains("result"));
    EXPECT_EQ((*snap)["result"]["turnId"], last);
}

TEST(TurnRecords, FinishedTurnsAreBoundedByTheBytesTheyHold) {
#if defined(__SANITIZE_THREAD__)
    // Nothing here is about threads, and the hundred megabytes it must stream
    // take minutes under the thread sanitizer.
    GTEST_SKIP();
#endif
    // Turns of 2 MiB replies, one per session: few by number, but more
    // bytes together than the records may hold.
    ScriptedModelServer model;
    const std::string mib(1024 * 1024, 'm');
    model.setDefault(ModelScript::text({mib, mib}));
    EngineProcess engine(against(model));
    auto client = engine.connect();
    const int sessions = 48;
    for (int i = 0; i < sessions; ++i) {
        const std::string id = startTurn(*client, {{"sessionId", "s" + std::to_string(i)}, {"text", "x"}});
        ASSERT_EQ(drainUntilDone(*client), 2u) << "session " << i;
    }
    auto oldest = client->request("turn/snapshot", {{"sessionId", "s0"}});
    ASSERT_TRUE(oldest);
    EXPECT_EQ((*oldest)["error"]["code"], "SESSION_NOT_FOUND") << oldest->dump().substr(0, 200);
    // The latest turns are all there, whole.
    for (int i = sessions - 8; i < sessions; ++i) {
        auto snap = client->request("turn/snapshot", {{"sessionId", "s" + std::to_string(i)}});
        ASSERT_TRUE(snap && snap->contains("result")) << i;
        EXPECT_EQ((*snap)["result"]["accumulatedText"].get<std::string>().size(), 2 * mib.size()) << i;
    }
}
