// Workspace tools against real folders, links and shell processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "../support/recording_log_sink.h"
#include "TempDir.h"
#include "Wait.h"
#include "tools/bash.h"
#include "tools/catalogue.h"
#include "tools/confinement.h"
#include "tools/process_groups.h"

using namespace mirel_server::tools::sandbox;
using namespace mirel::testing;
using RecordingSink = mirel_server::test_support::RecordingLogSink;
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

struct Workspace {
    TempDir outer{"sbx"};
    fs::path root = fs::canonical(outer.path()) / "ws";
    fs::path outside = fs::canonical(outer.path()) / "outside";
    Workspace() {
        fs::create_directories(root);
        fs::create_directories(outside);
        writeFile(outside / "secret.txt", "secret");
        writeFile(root / "inner.txt", "inner");
        fs::create_directories(root / "sub");
        fs::create_directory_symlink(outside, root / "out");
        fs::create_symlink(outside / "secret.txt", root / "leak.txt");
        fs::create_symlink(root / "inner.txt", root / "alias.txt");
        fs::create_symlink(outside / "not-yet.txt", root / "dangling.txt");
        fs::create_directory_symlink(root / "sub", root / "subalias");
        fs::create_directory_symlink(outside / "gone", root / "gone");
        fs::create_directories(outer.path() / "ws-sibling");
    }
};

} // namespace

TEST(Sandbox, ResolveTable) {
    Workspace w;
    struct Case {
        std::string path;
        std::optional<fs::path> inside; // nullopt: refused with `error`
        ToolError error = ToolError::SandboxDenied;
    } cases[] = {
        {"a/../b.txt", w.root / "b.txt"},
        {"./sub//x.txt", w.root / "sub/x.txt"},
        {"../outside/secret.txt", std::nullopt},
        {"sub/../../outside", std::nullopt},
        {"/", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {w.root.string(), w.root},
        {(w.root / "sub/x").string(), w.root / "sub/x"},
        {(w.outer.path() / "ws-sibling/x").string(), std::nullopt},
        {"out/secret.txt", std::nullopt},
        {"leak.txt", std::nullopt},
        {"dangling.txt", std::nullopt},
        {"gone/x.txt", std::nullopt},
        {"alias.txt", w.root / "alias.txt"},
        {"subalias/new.txt", w.root / "subalias/new.txt"},
        {"   ", std::nullopt, ToolError::InvalidParams},
        {"", std::nullopt, ToolError::InvalidParams},
    };
    for (const auto& c : cases) {
        auto r = resolve_in_sandbox(w.root, c.path);
        if (c.inside) {
            ASSERT_TRUE(r) << c.path << " " << tool_error_name(r.error());
            EXPECT_EQ(*r, *c.inside) << c.path;
        } else {
            ASSERT_FALSE(r) << c.path;
            EXPECT_EQ(r.error(), c.error) << c.path;
        }
    }
}

TEST(Sandbox, RootsThatOpenTheWholeMachineAreRefused) {
    TempDir d;
    fs::create_directory_symlink("/", d.path() / "slash");
    RecordingSink log;
    for (const fs::path& root : {fs::path("/"), d.path() / "slash", fs::path("")}) {
        EXPECT_EQ(resolve_in_sandbox(root, "etc/passwd").error(), ToolError::SandboxDenied) << root;
        EXPECT_EQ(read_file(root, "etc/hostname", log).error(), ToolError::SandboxDenied) << root;
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    EXPECT_EQ(run_bash("/", "true", true, cancel, log).error(), ToolError::SandboxDenied);
}

TEST(Sandbox, ReadFile) {
    Workspace w;
    writeFile(w.root / "bad.bin", std::string("\xff\xfe", 2));
    ASSERT_EQ(::mkfifo((w.root / "pipe").c_str(), 0600), 0);
    RecordingSink log;
    EXPECT_EQ(read_file(w.root, "inner.txt", log).value(), "inner");
    EXPECT_EQ(read_file(w.root, "alias.txt", log).value(), "inner");
    EXPECT_EQ(read_file(w.root, (w.root / "inner.txt").string(), log).value(), "inner");
    struct Case {
        const char* path;
        ToolError error;
    } failures[] = {{"missing.txt", ToolError::Io},
                    {"bad.bin", ToolError::Io},
                    {"pipe", ToolError::Io},
                    {"sub", ToolError::Io},
                    {"leak.txt", ToolError::SandboxDenied},
                    {"out/secret.txt", ToolError::SandboxDenied},
                    {"../outside/secret.txt", ToolError::SandboxDenied}};
    for (const auto& c : failures)
        EXPECT_EQ(read_file(w.root, c.path, log).error(), c.error) << c.path;
    EXPECT_EQ(read_file(w.root, w.root.string(), log).error(), ToolError::Io);

    auto lines = log.lines();
    EXPECT_EQ(lines.front(), "INFO tool tool.invoked tool=read_file sandbox=ok");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "WARN tool tool.invoked tool=read_file sandbox=denied"),
              3);
}

TEST(Sandbox, WriteFile) {
    Workspace w;
    RecordingSink log;
    EXPECT_TRUE(write_file(w.root, "deep/er/file.txt", "x", true, log));
    EXPECT_EQ(readFile(w.root / "deep/er/file.txt"), "x");
    EXPECT_TRUE(write_file(w.root, "subalias/via-link.txt", "y", true, log));
    EXPECT_EQ(readFile(w.root / "sub/via-link.txt"), "y");
    // Writing through an in-workspace link replaces the target's content.
    EXPECT_TRUE(write_file(w.root, "alias.txt", "changed", true, log));
    EXPECT_EQ(readFile(w.root / "inner.txt"), "changed");
    EXPECT_TRUE(fs::is_symlink(w.root / "alias.txt"));

    ::chmod((w.root / "inner.txt").c_str(), 0640);
    EXPECT_TRUE(write_file(w.root, "inner.txt", "again", true, log));
    EXPECT_EQ(fs::status(w.root / "inner.txt").permissions(), fs::perms(0640));

    for (const char* p : {"leak.txt", "dangling.txt", "out/new.txt", "out/deeper/new.txt", "../outside/x.txt",
                          "gone/x.txt"}) {
        EXPECT_EQ(write_file(w.root, p, "pwned", true, log).error(), ToolError::SandboxDenied) << p;
    }
    EXPECT_EQ(readFile(w.outside / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(w.outside / "not-yet.txt"));
    EXPECT_FALSE(fs::exists(w.outside / "new.txt"));
    EXPECT_FALSE(fs::exists(w.outside / "deeper"));
    EXPECT_FALSE(fs::exists(w.outside / "gone"));

    EXPECT_EQ(write_file(w.root, "x.txt", "x", false, log).error(), ToolError::NotApproved);
    EXPECT_FALSE(fs::exists(w.root / "x.txt"));
    EXPECT_EQ(write_file(w.root, "sub", "x", true, log).error(), ToolError::Io);
    // No temporary file is left behind anywhere.
    for (const auto& e : fs::recursive_directory_iterator(w.root)) {
        EXPECT_EQ(e.path().filename().string().find(".mirel-"), std::string::npos) << e.path();
    }
    auto lines = log.lines();
    EXPECT_EQ(lines.front(), "INFO tool tool.invoked tool=write_file sandbox=ok");
    EXPECT_GE(std::count(lines.begin(), lines.end(), "WARN tool tool.invoked tool=write_file sandbox=denied"),
              5);
}

TEST(Sandbox, WriteIntoMissingRootCreatesItReadFails) {
    TempDir d;
    fs::path root = d.path() / "new/ws";
    RecordingSink log;
    EXPECT_EQ(read_file(root, "a.txt", log).error(), ToolError::Io);
    EXPECT_TRUE(write_file(root, "a/b.txt", "hello", true, log));
    EXPECT_EQ(readFile(root / "a/b.txt"), "hello");
}

TEST(ToolArguments, Table) {
    struct Case {
        const char* tool;
        const char* args;
        std::optional<std::pair<std::string, std::string>> parsed;
    } cases[] = {
        {"read_file", R"({"path":"a.txt","x":1})", std::pair<std::string, std::string>{"a.txt", ""}},
        {"read_file", "{}", std::nullopt},
        {"read_file", R"({"path":3})", std::nullopt},
        {"read_file", R"({"path":"  "})", std::nullopt},
        {"read_file", "not json", std::nullopt},
        {"write_file", R"({"path":"a","content":"c"})", std::pair<std::string, std::string>{"a", "c"}},
        {"write_file", R"({"path":"a"})", std::nullopt},
        {"bash", R"({"command":"ls -l"})", std::pair<std::string, std::string>{"ls -l", ""}},
        {"bash", R"({"command":""})", std::nullopt},
        {"bot_remember", R"({"text":"t"})", std::pair<std::string, std::string>{"", "t"}},
        {"bot_recall", R"({"query":"q","limit":-1})", std::pair<std::string, std::string>{"", "q"}},
        {"bot_forget", R"({"entryId":"e1"})", std::pair<std::string, std::string>{"", "e1"}},
        {"bot_forget", R"({})", std::nullopt},
        {"Bash", R"({"command":"ls"})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = parse_tool_arguments(c.tool, c.args);
        if (c.parsed) {
            ASSERT_TRUE(r) << c.tool << " " << c.args;
            EXPECT_EQ(r->preview, c.parsed->first);
            EXPECT_EQ(r->input, c.parsed->second);
        } else {
            ASSERT_FALSE(r) << c.tool << " " << c.args;
            EXPECT_EQ(r.error(), ToolError::InvalidParams);
        }
    }
    EXPECT_FALSE(is_known_tool("Bash"));
    EXPECT_TRUE(is_known_tool("bot_recall"));
}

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

TEST(Bash, ProviderKeysStayOutOfTheEnvironment) {
    Workspace w;
    RecordingSink log;
    ::setenv("MIREL_LLM_API_KEY", "sk-mirel", 1);
    ::setenv("OPENAI_API_KEY", "sk-openai", 1);
    ::setenv("MIREL_SANDBOX_MARKER", "kept", 1);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto r = run_bash(w.root, "env", true, cancel, log);
    ::unsetenv("MIREL_LLM_API_KEY");
    ::unsetenv("OPENAI_API_KEY");
    ::unsetenv("MIREL_SANDBOX_MARKER");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdout_text.find("sk-mirel"), std::string::npos);
    EXPECT_EQ(r->stdout_text.find("sk-openai"), std::string::npos);
    EXPECT_NE(r->stdout_text.find("MIREL_SANDBOX_MARKER=kept"), std::string::npos);

    struct Case {
        const char* name;
        bool key;
    } cases[] = {{"MIREL_LLM_API_KEY", true},
                 {"TARNWELL_API_KEY", true},
                 {"anthropic_auth_token", true},
                 {"GROQ_APIKEY", true},
                 {"HF_API_TOKEN", true},
                 {"MIREL_LLM_BASE_URL", false},
                 {"PATH", false},
                 {"KEYBOARD", false}};
    for (const auto& c : cases)
        EXPECT_EQ(is_provider_key_variable(c.name), c.key) << c.name;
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
