// What a shell command leaves running in the background ends with the
// engine, however the engine ends.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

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

// True while `pid` runs (a zombie waiting for its parent does not count).
bool running(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    return close == std::string::npos || text.size() < close + 3 || text[close + 2] != 'Z';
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

TEST(OrphanedShellChildren, SigtermAndSigintEndTheEngineInOrderWithEveryChildItLeft) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        ScriptedModelServer model;
        TempDir ws;
        EngineProcess engine(against(model));
        // Children that left the shell's process group for sessions of their own.
        model.enqueue(
            ModelScript()
                .toolCall("c", "bash",
                          json({{"command", "for i in 1 2 3 4 5 6; do setsid sleep 301 & echo $! >> pids; "
                                            "done"}})
                              .dump())
                .done());
        auto client = engine.connect();
        auto seen =
            follow(*client, startTurn(*client, {{"text", "x"}, {"workspaceRoot", ws.path().string()}}),
                   [](const json&) { return std::optional<std::string>("once"); });
        ASSERT_EQ(seen.events.back(), "done");
        std::vector<pid_t> pids;
        std::istringstream lines(readFile(ws.path() / "pids"));
        for (std::string line; std::getline(lines, line);)
            pids.push_back(std::stoi(line));
        ASSERT_EQ(pids.size(), 6u);
        struct Guard {
            std::vector<pid_t>& pids;
            ~Guard() {
                for (pid_t p : pids)
                    ::kill(p, SIGKILL);
            }
        } guard{pids};

        engine.process().signal(sig);
        EXPECT_EQ(engine.waitForExit(), 0) << "not the orderly end of runtime/shutdown";
        EXPECT_NE(engine.logText().find(R"("event":"server.stopped","extra":"graceful")"), std::string::npos);
        for (pid_t p : pids)
            EXPECT_TRUE(waitUntil([&] { return !running(p); })) << "child " << p << " survived";
    }
}
