#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "Logging/InMemoryLogSink.h"
#include "Runtime/NodeExecutableResolver.h"
#include "TempDir.h"

using namespace mirel;

namespace {
struct FakeFs {
    std::set<QString> executables;
    mutable std::vector<QString> asked;
    std::function<bool(const QString&)> predicate() const {
        return [this](const QString& p) {
            asked.push_back(p);
            return executables.count(p) > 0;
        };
    }
};
} // namespace

TEST(NodeExecutableResolver, OrderOfPreference) {
    struct Case {
        std::set<QString> executables;
        NodeExecutableResolver::Environment env;
        std::optional<QString> bundled;
        const char* expectedPath;
        const char* expectedSource;
    } cases[] = {
        {{"/o/node", "/b/node", "/p1/node"},
         {{"MIREL_NODE_PATH", "/o/node"}, {"PATH", "/p1"}},
         "/b/node",
         "/o/node",
         "env_override"},
        {{"/b/node", "/p1/node"},
         {{"MIREL_NODE_PATH", ""}, {"PATH", "/p1"}},
         "/b/node",
         "/b/node",
         "bundled"},
        {{"/p2/node"}, {{"PATH", "::/p1:rel/bin:/p2/:"}}, std::nullopt, "/p2/node", "path"},
        {{"/h/.local/bin/node"}, {}, QString(""), "/h/.local/bin/node", "local_bin"},
        {{"/opt/homebrew/bin/node"}, {}, std::nullopt, "/opt/homebrew/bin/node", "homebrew"},
        {{"/usr/local/bin/node"}, {}, std::nullopt, "/usr/local/bin/node", "usr_local"},
    };
    for (const auto& c : cases) {
        FakeFs fs{c.executables, {}};
        auto r = NodeExecutableResolver::resolve("/s/cli.mjs", c.bundled, c.env, "/h", fs.predicate());
        EXPECT_EQ(r.executable, c.expectedPath);
        EXPECT_EQ(r.source, c.expectedSource);
        EXPECT_EQ(r.arguments, (std::vector<QString>{"/s/cli.mjs"}));
        // Relative PATH entries are never asked about.
        for (const auto& p : fs.asked) {
            EXPECT_TRUE(p.startsWith('/')) << p.toStdString();
        }
    }
}

TEST(NodeExecutableResolver, FallsBackToEnvAndLogs) {
    auto sink = std::make_shared<InMemoryLogSink>();
    FakeFs fs;
    auto r = NodeExecutableResolver::resolve("/s/cli.mjs", std::nullopt, {{"PATH", "/a:/b"}}, "",
                                             fs.predicate(), sink);
    EXPECT_EQ(r, (ResolvedNodeLaunch{"/usr/bin/env", {"node", "/s/cli.mjs"}, "env_fallback"}));
    EXPECT_EQ(fs.asked,
              (std::vector<QString>{"/a/node", "/b/node", "/opt/homebrew/bin/node", "/usr/local/bin/node"}));
    auto events = sink->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, "WARN");
    EXPECT_EQ(events[0].module, "runtime.node_resolver");
    EXPECT_EQ(events[0].event, "fallback_env");
    EXPECT_EQ(events[0].fields.at("source"), "env_fallback");

    FakeFs ok{{"/a/node"}, {}};
    NodeExecutableResolver::resolve("/s", std::nullopt, {{"PATH", "/a"}}, "", ok.predicate(), sink);
    EXPECT_EQ(sink->events().back().event, "resolved");
    EXPECT_EQ(sink->events().back().fields.at("source"), "path");
}

TEST(NodeExecutableResolver, DefaultTestNeedsAnExecutableRegularFile) {
    mirel::testing::TempDir dir;
    mirel::testing::writeFile(dir / "plain", "x");
    mirel::testing::writeFile(dir / "exe", "#!/bin/sh\n");
    std::filesystem::permissions(dir / "exe", std::filesystem::perms::owner_all);
    EXPECT_TRUE(NodeExecutableResolver::isExecutableFile(QString::fromStdString((dir / "exe").string())));
    EXPECT_FALSE(NodeExecutableResolver::isExecutableFile(QString::fromStdString((dir / "plain").string())));
    EXPECT_FALSE(NodeExecutableResolver::isExecutableFile(QString::fromStdString(dir.path().string())));
    EXPECT_FALSE(NodeExecutableResolver::isExecutableFile(""));
}
