// Paths the engine takes from its environment.
#include <gtest/gtest.h>

#include <map>

#include "config/config.h"

using mirel_server::config_from_env;

namespace {
mirel_server::ServerConfig configFor(const std::map<std::string, std::string>& vars) {
    return config_from_env([&](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional(it->second);
    });
}
} // namespace

TEST(ServerConfig, PathsComeFromTheEnvironmentWithTheirDefaults) {
    struct Case {
        const char* why;
        std::map<std::string, std::string> env;
        std::string socket, log, memory;
    };
    const Case cases[] = {
        {"only HOME",
         {{"HOME", "/home/a"}},
         "/home/a/.mirel/runtime.sock",
         "/home/a/.local/state/mirel/logs/runtime.log",
         "/home/a/.mirel/memory"},
        {"MIREL_HOME moves socket and memory, not the log",
         {{"HOME", "/h"}, {"MIREL_HOME", "/x"}},
         "/x/runtime.sock",
         "/h/.local/state/mirel/logs/runtime.log",
         "/x/memory"},
        {"no HOME", {}, "./.mirel/runtime.sock", "./.local/state/mirel/logs/runtime.log", "./.mirel/memory"},
        {"socket override only",
         {{"HOME", "/h"}, {"MIREL_SOCKET_PATH", "/s/e.sock"}},
         "/s/e.sock",
         "/h/.local/state/mirel/logs/runtime.log",
         "/h/.mirel/memory"},
        {"log folder override gets runtime.log appended",
         {{"HOME", "/h"}, {"MIREL_LOG_DIR", "/logs"}},
         "/h/.mirel/runtime.sock",
         "/logs/runtime.log",
         "/h/.mirel/memory"},
        {"memory override only",
         {{"HOME", "/h"}, {"MIREL_MEMORY_ROOT", "/m"}},
         "/h/.mirel/runtime.sock",
         "/h/.local/state/mirel/logs/runtime.log",
         "/m"},
        {"XDG state folder",
         {{"HOME", "/h"}, {"XDG_STATE_HOME", "/st"}},
         "/h/.mirel/runtime.sock",
         "/st/mirel/logs/runtime.log",
         "/h/.mirel/memory"},
        {"relative XDG state folder is ignored",
         {{"HOME", "/h"}, {"XDG_STATE_HOME", "st"}},
         "/h/.mirel/runtime.sock",
         "/h/.local/state/mirel/logs/runtime.log",
         "/h/.mirel/memory"},
        {"MIREL_LOG_DIR wins over XDG",
         {{"HOME", "/h"}, {"XDG_STATE_HOME", "/st"}, {"MIREL_LOG_DIR", "/l"}},
         "/h/.mirel/runtime.sock",
         "/l/runtime.log",
         "/h/.mirel/memory"},
        {"empty values are used unchanged",
         {{"HOME", ""}, {"MIREL_SOCKET_PATH", ""}},
         "",
         "/.local/state/mirel/logs/runtime.log",
         "/.mirel/memory"},
        {"no trimming",
         {{"HOME", " /h "}},
         " /h /.mirel/runtime.sock",
         " /h /.local/state/mirel/logs/runtime.log",
         " /h /.mirel/memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto config = configFor(c.env);
        EXPECT_EQ(config.socket_path, c.socket);
        EXPECT_EQ(config.log_path, c.log);
        ASSERT_TRUE(config.memory_root);
        EXPECT_EQ(*config.memory_root, c.memory);
        EXPECT_EQ(config.engine_version, "0.1.0");
        EXPECT_EQ(config.default_workspace_root, ".");
    }
}

TEST(ServerConfig, AValueThatIsNotUtf8CountsAsUnset) {
    ::setenv("MIREL_TEST_BAD_TEXT", "\xff\xfe", 1);
    ::setenv("MIREL_TEST_GOOD_TEXT", "", 1);
    EXPECT_FALSE(mirel_server::process_env("MIREL_TEST_BAD_TEXT"));
    EXPECT_EQ(mirel_server::process_env("MIREL_TEST_GOOD_TEXT"), "");
    EXPECT_FALSE(mirel_server::process_env("MIREL_TEST_NEVER_SET"));
    ::unsetenv("MIREL_TEST_BAD_TEXT");
    ::unsetenv("MIREL_TEST_GOOD_TEXT");
}
