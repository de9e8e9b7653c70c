// Whatever a shell command leaves running in the background ends with its
// turn's end, its abort and the engine's end, however the engine ends.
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

// True while `pid` runs (a zombie waiting for its parent does not count).
bool running(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    return close == std::string::npos || text.size() < close + 3 || text[close + 2] != 'Z';
}

// Every way a command can leave a process behind: in the shell's group, in
// a session of its own (setsid, setsid -f), orphaned by a double fork, as a
// daemon (new session, folder /, no standard descriptors), and one that
// names itself as the engine's own helpers might be named. Each writes
// "<kind> <pid>" into `pids`.
constexpr const char* kLeaveEveryKind =
    "cp /bin/sleep ./mirel-guardian; ./mirel-guardian 301 & echo \"named $!\" >> pids; "
    "sleep 301 & echo \"group $!\" >> pids; "
    "setsid sleep 301 & echo \"setsid $!\" >> pids; "
    "setsid -f sh -c 'echo \"setsid-f $$\" >> pids; exec sleep 301'; "
    "( ( sleep 301 & echo \"double-fork $!\" >> pids ) & ); "
    "setsid -f sh -c 'cd /; exec </dev/null >/dev/null 2>&1; sleep 301 & echo \"daemon $!\" >> \"$0\"' "
    "\"$PWD/pids\"";
constexpr int kKinds = 6;

struct Left {
    std::string kind;
    pid_t pid;
};

// The processes listed in `file` once all kinds are there.
std::vector<Left> leftBehind(const fs::path& file) {
    std::vector<Left> out;
    waitUntil([&] {
        out.clear();
        if (!fs::exists(file))
            return false;
        std::istringstream lines(readFile(file));
        for (std::string kind, pid; lines >> kind >> pid;)
            out.push_back({kind, static_cast<pid_t>(std::stoi(pid))});
        return out.size() == kKinds;
    });
    return out;
}

// Ends whatever a failing run left behind, so it cannot outlive the test.
struct LeftGuard {
    std::vector<Left> left;
    ~LeftGuard() {
        for (const auto& l : left)
            ::kill(l.pid, SIGKILL);
    }
};

} // namespace

TEST(ToolProcesses, EveryKindLeftBehindEndsWithTheTurnItsAbortAndTheEngine) {
    struct Case {
        const char* how;
        // Whether the command is still running when the end comes (else it
        // has returned and the turn waits on the model).
        bool commandRuns;
        std::function<void(EngineProcess&, LineClient&, const std::string& turnId, StreamGate&)> end;
        const char* lastEvent; // nullptr: the engine is gone
    } cases[] = {
        {"the turn's end", false,
         [](EngineProcess&, LineClient&, const std::string&, StreamGate& g) { g.open(); }, "done"},
        {"turn/abort", true,
         [](EngineProcess&, LineClient& c, const std::string& turnId, StreamGate&) {
             c.send({{"jsonrpc", "2.0"},
                     {"id", "abort"},
                     {"method", "turn/abort"},
                     {"params", {{"turnId", turnId}}}});
         },
         "stopped"},
        {"SIGTERM of the engine", false,
         [](EngineProcess& e, LineClient&, const std::string&, StreamGate&) {
             e.process().signal(SIGTERM);
             EXPECT_EQ(e.waitForExit(), 0) << "not the orderly end of runtime/shutdown";
         },
         nullptr},
        {"SIGINT of the engine", false,
         [](EngineProcess& e, LineClient&, const std::string&, StreamGate&) {
             e.process().signal(SIGINT);
             EXPECT_EQ(e.waitForExit(), 0) << "not the orderly end of runtime/shutdown";
         },
         nullptr},
        // No clean-up code of the engine runs on SIGKILL.
        {"kill -9 of the engine", false,
         [](EngineProcess& e, LineClient&, const std::string&, StreamGate&) { e.kill(); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ScriptedModelServer model;
        TempDir ws;
        EngineProcess engine(against(model));
        StreamGate gate;
        const std::string command = std::string(kLeaveEveryKind) + (c.commandRuns ? "; sleep 300" : "");
        model.enqueue(
            ModelScript().toolCall("c", "bash", json({{"command", command}}).dump()).holdUntil(gate).done());
        auto client = engine.connect();
        const std::string turnId = startTurn(*client, {{"text", "x"}, {"workspaceRoot", ws.path().string()}});
        LeftGuard guard;
        const std::string trigger = c.commandRuns ? "tool:bash:running" : "tool:bash:done";
        auto seen = follow(
            *client, turnId, [](const json&) { return std::optional<std::string>("once"); },
            [&](const std::string& ev) {
                if (ev != trigger)
                    return;
                guard.left = leftBehind(ws.path() / "pids");
                ASSERT_EQ(guard.left.size(), static_cast<size_t>(kKinds));
                for (const auto& l : guard.left)
                    EXPECT_TRUE(running(l.pid)) << l.kind << " was not running before the end";
                c.end(engine, *client, turnId, gate);
            });
        if (c.lastEvent) {
            EXPECT_EQ(seen.events.back(), c.lastEvent);
        }
        ASSERT_EQ(guard.left.size(), static_cast<size_t>(kKinds));
        for (const auto& l : guard.left)
            EXPECT_TRUE(waitUntil([&] { return !running(l.pid); })) << l.kind << " " << l.pid << " survived";
    }
}

TEST(ToolProcesses, ProcessesThatEndAreReapedNotLeftAsZombies) {
    ScriptedModelServer model;
    TempDir ws;
    EngineProcess engine(against(model));
    StreamGate gate;
    model.enqueue(ModelScript()
                      .toolCall("c", "bash", json({{"command", "(sleep 0.3; echo x > finished) &"}}).dump())
                      .holdUntil(gate)
                      .done());
    auto client = engine.connect();
    const pid_t engineId = engine.process().pid();
    auto seen = follow(
        *client, startTurn(*client, {{"text", "x"}, {"workspaceRoot", ws.path().string()}}),
        [](const json&) { return std::optional<std::string>("once"); },
        [&](const std::string& ev) {
            if (ev != "tool:bash:done")
                return;
            EXPECT_TRUE(waitUntil([&] { return fs::exists(ws.path() / "finished"); }));
            gate.open();
        });
    ASSERT_EQ(seen.events.back(), "done");
    EXPECT_TRUE(waitUntil([&] { return zombieChildren(engineId) == 0; }, 5s))
        << zombieChildren(engineId) << " zombies";
    EXPECT_TRUE(client->request("runtime/ping"));
}
