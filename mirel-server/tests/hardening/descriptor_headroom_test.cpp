// A crowd of clients must not take the descriptors the engine needs to
// serve the clients it has: the log, the memory store and the tools open
// files of their own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EngineTurns.h"
#include "TempDir.h"
#include "Wait.h"

using namespace mirel::testing;
using nlohmann::json;
using namespace std::chrono_literals;

TEST(DescriptorHeadroom, ACrowdOfNewClientsLeavesAnEstablishedOneItsTurnsAndWrites) {
    ScriptedModelServer model;
    model.setDefault(
        ModelScript().toolCall("c", "bash", json({{"command", "echo ran > out.txt"}}).dump()).done());
    TempDir ws;
    EngineProcess::Options o = against(model);
    o.launcher = {"/usr/bin/prlimit", "--nofile=80:80", "--"};
    EngineProcess engine(o);
    auto established = engine.connect();
    ASSERT_TRUE(established->request("runtime/ping"));
    std::vector<std::unique_ptr<LineClient>> crowd;
    for (int i = 0; i < 80; ++i) {
        crowd.push_back(engine.connect());
        ASSERT_TRUE(crowd.back());
        (void)crowd.back()->request("runtime/ping", json::object(), 2s);
    }
    // While the crowd holds on, a turn reaches the model and runs a shell
    // (pipes, a socket, files), and a memory write reaches its files.
    auto seen =
        follow(*established, startTurn(*established, {{"text", "x"}, {"workspaceRoot", ws.path().string()}}),
               [](const json&) { return std::optional<std::string>("once"); });
    EXPECT_EQ(seen.events.back(), "done") << ::testing::PrintToString(seen.events);
    EXPECT_EQ(readFile(ws.path() / "out.txt"), "ran\n");
    auto w = established->request("memory/write", {{"scope", "bot"},
                                                   {"targetId", "b1"},
                                                   {"entryOp", "add"},
                                                   {"text", "still here"},
                                                   {"source", "user"},
                                                   {"expectedRev", 0},
                                                   {"actor", "user"}});
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->contains("result")) << w->dump();
    EXPECT_NE(engine.logText().find(R"("event":"connection.refused","extra":"reason=descriptors)"),
              std::string::npos)
        << engine.logText();
    crowd.clear();
    // Once the crowd is gone, new clients are served again.
    EXPECT_TRUE(waitUntil([&] {
        auto c = engine.connect();
        return c && c->request("runtime/ping", json::object(), 2s).has_value();
    }));
}

TEST(DescriptorHeadroom, HundredsOfIdleClientsFitUnderTheRaisedLimitAndToolsKeepTheOriginal) {
    ScriptedModelServer model;
    model.setDefault(
        ModelScript().toolCall("c", "bash", json({{"command", "ulimit -n > limit.txt"}}).dump()).done());
    TempDir ws;
    EngineProcess::Options o = against(model);
    // A soft limit far below the hard one, as a desktop session gives.
    o.launcher = {"/usr/bin/prlimit", "--nofile=64:4096", "--"};
    EngineProcess engine(o);
    std::vector<std::unique_ptr<LineClient>> idle;
    for (int i = 0; i < 600; ++i) {
        idle.push_back(engine.connect());
        ASSERT_TRUE(idle.back()) << "connection " << i;
    }
    // Every idle one is still served, and so is a new one.
    EXPECT_TRUE(idle.front()->request("runtime/ping"));
    EXPECT_TRUE(idle.back()->request("runtime/ping"));
    auto client = engine.connect();
    ASSERT_TRUE(client);
    auto seen = follow(*client, startTurn(*client, {{"text", "x"}, {"workspaceRoot", ws.path().string()}}),
                       [](const json&) { return std::optional<std::string>("once"); });
    EXPECT_EQ(seen.events.back(), "done") << ::testing::PrintToString(seen.events);
    EXPECT_EQ(readFile(ws.path() / "limit.txt"), "64\n");
    EXPECT_EQ(engine.logText().find("reason=descriptors"), std::string::npos);
}

TEST(DescriptorHeadroom, TheApplicationIsServedWhileOtherProcessesHoldEveryOtherDescriptor) {
    // The soft limit cannot be raised past the hard one here.
    EngineProcess::Options o;
    o.launcher = {"/usr/bin/prlimit", "--nofile=80:80", "--"};
    EngineProcess engine(o);
    // Another process of the user opens idle connections until the engine
    // refuses them, and holds them.
    ChildProcess::Options crowdOptions;
    crowdOptions.argv = {"/usr/bin/perl", "-MIO::Socket::UNIX", "-e",
                         "$| = 1; my @held; for (1 .. 120) { my $c = IO::Socket::UNIX->new(Peer => $ARGV[0]) "
                         "or next; push @held, $c; } print \"ready\\n\"; sleep 120;",
                         engine.socketPath()};
    ChildProcess crowd(crowdOptions);
    ASSERT_TRUE(waitUntil([&] { return crowd.stdoutText() == "ready\n"; }, 30s));
    ASSERT_TRUE(waitUntil([&] {
        return engine.logText().find(R"("event":"connection.refused","extra":"reason=descriptors)") !=
               std::string::npos;
    }));
    // The process that started the engine still gets new connections served.
    std::vector<std::unique_ptr<LineClient>> app;
    for (int i = 0; i < 3; ++i) {
        app.push_back(engine.connect());
        ASSERT_TRUE(app.back());
        auto r = app.back()->request("runtime/ping", json::object(), 5s);
        ASSERT_TRUE(r) << "connection " << i << " of the application was refused";
        EXPECT_TRUE(r->contains("result"));
    }
    crowd.kill();
}
