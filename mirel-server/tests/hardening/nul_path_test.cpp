// A NUL byte inside a tool path or a workspace root: the system call would
// see only the text before it, so such a path is refused outright.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EngineTurns.h"
#include "TempDir.h"
#include "config/config.h"
#include "startup/socket_server.h"

using namespace mirel::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string withNul(const char* before, const char* after) {
    return std::string(before) + '\0' + after;
}

std::string toolArgs(const json& j) {
    return j.dump(); // NUL travels as \u0000, as a model would send it
}

const char* kDeniedRead =
    R"({"level":"WARN","module":"tool","event":"tool.invoked","extra":"tool=read_file sandbox=denied"})";
const char* kDeniedWrite =
    R"({"level":"WARN","module":"tool","event":"tool.invoked","extra":"tool=write_file sandbox=denied"})";

} // namespace

TEST(NulInToolPaths, ReadingThroughANulComponentIsRefused) {
    TempDir outer;
    const fs::path ws = outer.path() / "ws";
    fs::create_directories(ws / "sub");
    writeFile(outer.path() / "secret.txt", "secret");
    writeFile(ws / "ok", "inside");
    // Each "..\0x" would climb one folder out; "ok\0x" would read "ok".
    const std::vector<std::string> paths = {
        withNul("..", "x/secret.txt"),
        "sub/" + withNul("..", "/") + withNul("..", "/secret.txt"),
        withNul("ok", "evil.txt"),
    };
    ScriptedModelServer model;
    for (const auto& p : paths)
        model.enqueue(ModelScript().toolCall("r", "read_file", toolArgs({{"path", p}})).done());
    EngineProcess engine(against(model));
    auto client = engine.connect();
    for (const auto& p : paths) {
        auto seen = follow(*client, startTurn(*client, {{"text", "read"}, {"workspaceRoot", ws.string()}}));
        EXPECT_EQ(seen.events, (std::vector<std::string>{"tool:read_file:failed", "failed:INVALID_PARAMS"}))
            << json(p).dump();
    }
    EXPECT_NE(engine.logText().find(kDeniedRead), std::string::npos) << engine.logText();
}

TEST(NulInToolPaths, AnAlwaysGrantDoesNotLetANulPathWriteOutside) {
    TempDir outer;
    const fs::path ws = outer.path() / "ws";
    fs::create_directories(ws);
    ScriptedModelServer model;
    model.enqueue(
        ModelScript().toolCall("w1", "write_file", toolArgs({{"path", "a.txt"}, {"content", "a"}})).done());
    const std::vector<std::string> paths = {
        withNul("..", "/escaped.txt"),
        withNul("..", "/") + withNul("..", "/") + "deep.txt",
        withNul("ok", "evil.txt"),
    };
    for (const auto& p : paths)
        model.enqueue(
            ModelScript().toolCall("w", "write_file", toolArgs({{"path", p}, {"content", "pwned"}})).done());
    EngineProcess engine(against(model));
    auto client = engine.connect();
    const json turn = {{"text", "write"}, {"workspaceRoot", ws.string()}};
    auto first = follow(*client, startTurn(*client, turn),
                        [](const json&) { return std::optional<std::string>("always"); });
    ASSERT_EQ(first.events.back(), "done");
    ASSERT_EQ(readFile(ws / "a.txt"), "a");

    for (const auto& p : paths) {
        // No question is asked for a path that cannot be written as shown.
        auto seen = follow(*client, startTurn(*client, turn),
                           [](const json&) { return std::optional<std::string>("once"); });
        EXPECT_EQ(seen.events, (std::vector<std::string>{"tool:write_file:failed", "failed:INVALID_PARAMS"}))
            << json(p).dump();
    }
    EXPECT_FALSE(fs::exists(outer.path() / "escaped.txt"));
    const fs::path deep = outer.path().parent_path() / "deep.txt";
    EXPECT_FALSE(fs::exists(deep));
    if (fs::exists(deep) && readFile(deep) == "pwned")
        fs::remove(deep);
    EXPECT_FALSE(fs::exists(ws / "ok"));
    EXPECT_EQ(std::distance(fs::directory_iterator(ws), fs::directory_iterator()), 1) << "only a.txt";
    EXPECT_NE(engine.logText().find(kDeniedWrite), std::string::npos) << engine.logText();
}

TEST(NulInToolPaths, AWorkspaceRootWithANulIsRefusedBeforeATurnStarts) {
    TempDir ws;
    ScriptedModelServer model;
    EngineProcess engine(against(model));
    auto client = engine.connect();
    auto r =
        client->request("turn/send", {{"text", "x"}, {"workspaceRoot", ws.path().string() + '\0' + "/.."}});
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->contains("error")) << r->dump();
    EXPECT_EQ((*r)["error"]["code"], "INVALID_PARAMS");
    EXPECT_NE((*r)["error"]["message"].get<std::string>().find("workspaceRoot"), std::string::npos);
    EXPECT_EQ(model.requests().size(), 0u);
    // The connection goes on serving.
    EXPECT_TRUE(client->request("runtime/ping"));
}

TEST(NulInToolPaths, ASocketPathWithANulIsRefusedBeforeAnythingIsMade) {
    TempDir dir;
    // The environment cannot carry a NUL; the configuration can.
    mirel_server::ServerConfig config((dir / "e.sock").string() + '\0' + "x", dir / "runtime.log", "0.1.0");
    auto r = mirel_server::run_uds_server(config);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "socket path holds a NUL character");
    EXPECT_FALSE(fs::exists(dir / "e.sock"));
}
