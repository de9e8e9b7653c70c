// Path confinement of the file tools against real folders and links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../support/recording_log_sink.h"
#include "../support/workspace.h"
#include "TempDir.h"
#include "tools/bash.h"
#include "tools/confinement.h"

using namespace mirel_server::tools::sandbox;
using namespace mirel::testing;
using RecordingSink = mirel_server::test_support::RecordingLogSink;
using mirel_server::test_support::Workspace;
namespace fs = std::filesystem;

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
