// Keys the engine is started with stay in the engine: an approved shell
// command runs as the same user and must find them neither in its own
// environment nor in the engine's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "EngineTurns.h"
#include "TempDir.h"

using namespace mirel::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Secret-shaped variables and their values; none may reach a shell.
const std::map<std::string, std::string> kSecrets = {
    {"MIREL_LLM_API_KEY", "sk-model-key-4711"}, {"OTHER_API_KEY", "other-key-4712"},
    {"GITHUB_TOKEN", "ghp-token-4713"},         {"AWS_SECRET_ACCESS_KEY", "aws-secret-4714"},
    {"DB_PASSWORD", "db-password-4715"},        {"SERVICE_SECRET_VALUE", "service-secret-4716"},
};

// Runs `command` through an approved bash call in `ws`.
void runApproved(ScriptedModelServer& model, EngineProcess& engine, const fs::path& ws,
                 const std::string& command) {
    model.enqueue(ModelScript().toolCall("c", "bash", json({{"command", command}}).dump()).done());
    auto client = engine.connect();
    auto seen = follow(*client, startTurn(*client, {{"text", "x"}, {"workspaceRoot", ws.string()}}),
                       [](const json&) { return std::optional<std::string>("once"); });
    ASSERT_EQ(seen.events.back(), "done") << ::testing::PrintToString(seen.events);
}

void expectNoSecret(const std::string& text, const char* where) {
    for (const auto& [name, value] : kSecrets)
        EXPECT_EQ(text.find(value), std::string::npos) << name << " readable in " << where;
}

} // namespace

TEST(SecretEnvironment, AShellFindsNoKeyInItsOwnOrTheEnginesEnvironment) {
    ScriptedModelServer model;
    std::map<std::string, std::optional<std::string>> env;
    for (const auto& [name, value] : kSecrets)
        env[name] = value;
    env["MIREL_PLAIN_SETTING"] = "plain-4720";
    // A locale category reaches the shell; a name that only starts like one
    // does not.
    env["LC_TIME"] = "C";
    env["LC_GH_PAT"] = "ghp-lc-4721";
    EngineProcess engine(against(model, env));
    TempDir ws;
    runApproved(model, engine, ws.path(),
                "env > own.txt; cat /proc/$PPID/environ > engine.bin 2> engine.err; "
                "tr '\\0' '\\n' < /proc/$PPID/cmdline > cmdline.txt");
    expectNoSecret(readFile(ws.path() / "own.txt"), "the shell's environment");
    expectNoSecret(readFile(ws.path() / "engine.bin"), "/proc/<engine>/environ");
    // What the shell needs of the engine's environment is still there, and
    // nothing else: not the engine's own settings, nor where its socket is.
    const std::string own = readFile(ws.path() / "own.txt");
    EXPECT_NE(own.find("HOME=" + engine.home().string()), std::string::npos);
    EXPECT_EQ(own.find("MIREL_PLAIN_SETTING"), std::string::npos);
    EXPECT_EQ(own.find("MIREL_SOCKET_PATH"), std::string::npos);
    EXPECT_NE(own.find("PATH="), std::string::npos);
    EXPECT_NE(own.find("LC_TIME=C\n"), std::string::npos);
    EXPECT_EQ(own.find("ghp-lc-4721"), std::string::npos);

    // Seen from outside too, and the key still does its work.
    expectNoSecret(readFile("/proc/" + std::to_string(engine.process().pid()) + "/environ"),
                   "the engine's environment block");
    ASSERT_FALSE(model.requests().empty());
    EXPECT_EQ(model.requests().back().header("Authorization"), "Bearer sk-model-key-4711");
}

TEST(SecretEnvironment, TheEnginesMemoryIsClosedToItsOwnUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the engine as an ordinary user";
    }
    // The engine runs as "nobody", as the engine of an ordinary user would.
    TempDir dir("se");
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    ScriptedModelServer model;
    EngineProcess::Options o = against(model, {{"MIREL_LLM_API_KEY", "sk-model-key-4711"}});
    o.env["HOME"] = dir.path().string();
    o.env["MIREL_SOCKET_PATH"] = (dir.path() / "e.sock").string();
    o.env["MIREL_LOG_DIR"] = (dir.path() / "logs").string();
    o.launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    o.waitUntilReady = false; // it answers nobody but "nobody"
    EngineProcess engine(o);
    ASSERT_TRUE(waitForPath((dir.path() / "e.sock").string(), std::chrono::seconds(15)));
    // Another process of the same ordinary user cannot read its environment.
    ChildProcess::Options peek;
    peek.argv = {"/usr/bin/setpriv",
                 "--reuid=65534",
                 "--regid=65534",
                 "--clear-groups",
                 "--",
                 "/bin/cat",
                 "/proc/" + std::to_string(engine.process().pid()) + "/environ"};
    ChildProcess cat(peek);
    auto status = cat.waitFor(std::chrono::seconds(10));
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_EQ(cat.stdoutText().find("sk-model-key-4711"), std::string::npos);
}
