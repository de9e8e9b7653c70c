// What a shell command leaves running in the background ends with the
// engine, however the engine ends.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "EngineTurns.h"
#include "TempDir.h"
#include "Wait.h"

using namespace mirel::testing;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs a command that returns at once and leaves `sleep 301` behind in its
// process group; the group, once the shell is gone and the sleep lives on.
pid_t leaveBackgroundChild(ScriptedModelServer& model, EngineProcess& engine, const fs::path& ws) {
    model.enqueue(ModelScript()
                      .toolCall("c", "bash", json({{"command", "echo $$ > pgid; sleep 301 &"}}).dump())
                      .done());
    auto client = engine.connect();
    auto seen = follow(*client, startTurn(*client, {{"text", "x"}, {"workspaceRoot", ws.string()}}),
                       [](const json&) { return std::optional<std::string>("once"); });
    EXPECT_EQ(seen.events.back(), "done");
    return shellGroup(ws / "pgid", 1);
}

// Ends whatever a failing run left behind, so it cannot outlive the test.
struct GroupGuard {
    pid_t group = 0;
    ~GroupGuard() {
        if (group > 0)
            ::kill(-group, SIGKILL);
    }
};

} // namespace

TEST(OrphanedShellChildren, ABackgroundChildEndsWithTheEngine) {
    struct Case {
        const char* how;
        std::function<void(EngineProcess&)> end;
    } cases[] = {
        // No clean-up code of the engine runs on SIGKILL.
        {"killed", [](EngineProcess& e) { e.kill(); }},
        {"shut down", [](EngineProcess& e) { EXPECT_EQ(e.stop(), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ScriptedModelServer model;
        TempDir ws;
        EngineProcess engine(against(model));
        GroupGuard guard;
        guard.group = leaveBackgroundChild(model, engine, ws.path());
        ASSERT_GT(guard.group, 0);
        ASSERT_GE(liveMembers(guard.group), 1);
        c.end(engine);
        EXPECT_TRUE(waitUntil([&] { return liveMembers(guard.group) == 0; }))
            << "process group " << guard.group << " survived the engine";
    }
}

TEST(OrphanedShellChildren, BackgroundChildrenThatEndAreReapedNotLeftAsZombies) {
    ScriptedModelServer model;
    TempDir ws;
    EngineProcess engine(against(model));
    model.enqueue(ModelScript()
                      .toolCall("c", "bash", json({{"command", "(sleep 0.3; echo x > finished) &"}}).dump())
                      .done());
    auto client = engine.connect();
    auto seen = follow(*client, startTurn(*client, {{"text", "x"}, {"workspaceRoot", ws.path().string()}}),
                       [](const json&) { return std::optional<std::string>("once"); });
    ASSERT_EQ(seen.events.back(), "done");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(ws.path() / "finished"); }));
    const pid_t engineId = engine.process().pid();
    EXPECT_TRUE(waitUntil([&] { return zombieChildren(engineId) == 0; }, 5s))
        << zombieChildren(engineId) << " zombies";
    EXPECT_TRUE(client->request("runtime/ping"));
}
