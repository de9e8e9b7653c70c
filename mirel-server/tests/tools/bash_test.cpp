// The shell tool against real shell processes and their process groups.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "../support/recording_log_sink.h"
#include "../support/workspace.h"
#include "TempDir.h"
#include "Wait.h"
#include "system/secret_env.h"
#include "tools/bash.h"
#include "tools/process_groups.h"

using namespace mirel_server::tools::sandbox;
using namespace mirel::testing;
using RecordingSink = mirel_server::test_support::RecordingLogSink;
using mirel_server::test_support::Workspace;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Alive and not a zombie waiting for a reaper.
bool processAlive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in)
        return false;
    std::string all((std::istreambuf_iterator<char>(in)), {});
    auto close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() && all[close + 2] != 'Z';
}

} // namespace

TEST(Bash, ExitStatusOutputAndWorkingFolder) {
    Workspace w;
    RecordingSink log;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto r = run_bash(w.root, "pwd -P; echo err >&2; exit 3", true, cancel, log);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 3);
    EXPECT_EQ(r->stdout_text, w.root.string() + "\n");
    auto killed = run_bash(w.root, "kill -9 $$", true, cancel, log);
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->exit_status, -1);
    // More output than a pipe holds does not stall the command.
    auto big = run_bash(w.root, "head -c 3000000 /dev/zero | tr '\\0' a; echo", true, cancel, log);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->exit_status, 0);
    EXPECT_FALSE(big->stdout_text.empty());
    EXPECT_EQ(log.lines().front(), "INFO tool tool.invoked tool=bash sandbox=ok");

    EXPECT_EQ(run_bash(w.root, "  ", true, cancel, log).error(), ToolError::InvalidParams);
    EXPECT_EQ(run_bash(w.root, "touch nope", false, cancel, log).error(), ToolError::NotApproved);
    EXPECT_FALSE(fs::exists(w.root / "nope"));
    EXPECT_EQ(run_bash(w.root / "missing", "true", true, cancel, log).error(), ToolError::Io);
}

TEST(Bash, ACommandInheritsOnlyAllowlistedVariables) {
    Workspace w;
    RecordingSink log;
    // Secrets whose names match no secret pattern, the engine's own
    // settings, and what a shell needs.
    const std::map<std::string, std::string> env = {
        {"MIREL_LLM_API_KEY", "sk-mirel"},
        {"OPENAI_API_KEY", "sk-openai"},
        {"GH_PAT", "ghp-pat-1"},
        {"DATABASE_URL", "postgres://u:pw-2@db/x"},
        {"STRIPE_KEY", "sk-stripe-3"},
        {"MYSQL_PWD", "mysql-pwd-4"},
        {"AWS_ACCESS_KEY_ID", "AKIA-5"},
        {"MIREL_SOCKET_PATH", "/tmp/engine-6.sock"},
        {"LC_TIME", "C.UTF-8"},
        {"TZ", "UTC"},
        {"TMPDIR", "/tmp"},
    };
    for (const auto& [k, v] : env)
        ::setenv(k.c_str(), v.c_str(), 1);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto r = run_bash(w.root, "env", true, cancel, log);
    for (const auto& [k, v] : env)
        ::unsetenv(k.c_str());
    ASSERT_TRUE(r);
    for (const char* hidden :
         {"sk-mirel", "sk-openai", "ghp-pat-1", "pw-2", "sk-stripe-3", "mysql-pwd-4", "AKIA-5", "engine-6"})
        EXPECT_EQ(r->stdout_text.find(hidden), std::string::npos) << hidden;
    for (const char* kept : {"LC_TIME=C.UTF-8", "TZ=UTC", "TMPDIR=/tmp", "PATH=", "HOME="})
        EXPECT_NE(r->stdout_text.find(kept), std::string::npos) << kept;

    struct Case {
        const char* name;
        bool key;
    } cases[] = {{"MIREL_LLM_API_KEY", true},
                 {"TARNWELL_API_KEY", true},
                 {"anthropic_auth_token", true},
                 {"GROQ_APIKEY", true},
                 {"HF_API_TOKEN", true},
                 {"GITHUB_TOKEN", true},
                 {"AWS_SECRET_ACCESS_KEY", true},
                 {"client_secret", true},
                 {"DB_PASSWORD", true},
                 {"MIREL_LLM_BASE_URL", false},
                 {"PATH", false},
                 {"KEYBOARD", false}};
    for (const auto& c : cases)
        EXPECT_EQ(mirel_server::secret_env::is_secret_name(c.name), c.key) << c.name;
}

TEST(Bash, AbortEndsTheWholeProcessGroup) {
    Workspace w;
    RecordingSink log;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread aborter([&] {
        waitUntil([&] { return fs::exists(w.root / "bg.pid"); });
        cancel->store(true);
    });
    auto r = run_bash(w.root, "sleep 30 & echo $! > bg.pid.tmp; mv bg.pid.tmp bg.pid; sleep 30", true, cancel,
                      log);
    aborter.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ToolError::Aborted);
    pid_t bg = std::stoi(readFile(w.root / "bg.pid"));
    EXPECT_TRUE(waitUntil([&] { return !processAlive(bg); })) << "background member survived";
}

TEST(Bash, AbortKillsACommandThatIgnoresSigterm) {
    Workspace w;
    RecordingSink log;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread aborter([&] {
        waitUntil([&] { return fs::exists(w.root / "ready"); });
        cancel->store(true);
    });
    auto r = run_bash(w.root,
                      "trap '' TERM; echo $$ > ready.tmp; mv ready.tmp ready; while :; do sleep 0.05; done",
                      true, cancel, log);
    aborter.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ToolError::Aborted);
    pid_t shell = std::stoi(readFile(w.root / "ready"));
    EXPECT_FALSE(processAlive(shell));
}

// What a command leaves behind, even in a session of its own, lives on after
// the command until its owner (the turn) ends it; a command without an owner
// leaves nothing past its own end.
TEST(Bash, ProcessesLeftBehindLiveUntilTheirOwnerEndsThem) {
    Workspace w;
    RecordingSink log;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto r = run_bash(w.root, "setsid sleep 30 & echo $! > owned", true, cancel, log);
    ASSERT_TRUE(r);
    const pid_t owned = std::stoi(readFile(w.root / "owned"));
    EXPECT_TRUE(processAlive(owned));
    end_kept_processes(cancel.get());
    EXPECT_TRUE(waitUntil([&] { return !processAlive(owned); })) << "left behind past its owner's end";

    r = run_bash(w.root, "setsid sleep 30 & echo $! > unowned", true, nullptr, log);
    ASSERT_TRUE(r);
    const pid_t unowned = std::stoi(readFile(w.root / "unowned"));
    EXPECT_TRUE(waitUntil([&] { return !processAlive(unowned); })) << "outlived a command without an owner";
}
