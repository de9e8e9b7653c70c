#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "TempDir.h"
#include "log/logutil.h"

using namespace mirel_server::logutil;

TEST(EngineLog, CreatesFolderChainAndAppendsLines) {
    mirel::testing::TempDir dir;
    auto path = dir / "a" / "b" / "runtime.log";
    append_log(path, "WARN", "runtime.uds", "method.not_supported", "plugin/toggle");
    FileLogSink(path).emit("INFO", "memory", "open", "");
    EXPECT_EQ(mirel::testing::readFile(path),
              "{\"level\":\"WARN\",\"module\":\"runtime.uds\",\"event\":\"method.not_supported\",\"extra\":"
              "\"plugin/toggle\"}\n"
              "{\"level\":\"INFO\",\"module\":\"memory\",\"event\":\"open\",\"extra\":\"\"}\n");
}

TEST(EngineLog, EscapesSoNoValueCanBreakOrForgeALine) {
    mirel::testing::TempDir dir;
    auto path = dir / "runtime.log";
    const std::string hostile = "a\"b\\c\nd\r\x01\"}\n{\"level\":\"ERROR\"";
    append_log(path, "INFO", "m", "e", hostile);
    auto text = mirel::testing::readFile(path);
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j["extra"], hostile);
}

TEST(EngineLog, UnwritableFolderLosesOnlyTheLine) {
    mirel::testing::TempDir dir;
    mirel::testing::writeFile(dir / "file", "x");
    EXPECT_NO_THROW(append_log(dir / "file" / "sub" / "runtime.log", "INFO", "m", "e", ""));
}

TEST(EngineLog, ConcurrentLinesStayWhole) {
    mirel::testing::TempDir dir;
    auto path = dir / "runtime.log";
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t) {
        ts.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                append_log(path, "INFO", "m", "e", std::string(300, static_cast<char>('a' + t)));
            }
        });
    }
    for (auto& t : ts) {
        t.join();
    }
    std::istringstream in(mirel::testing::readFile(path));
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
        ++n;
    }
    EXPECT_EQ(n, 1600);
}

TEST(EngineLog, ClientValuesAreCutBetweenCharactersWithTheirLength) {
    std::string accents = "x"; // then 150 two-byte characters
    for (int i = 0; i < 150; ++i)
        accents += "\u00e9";
    struct Case {
        std::string value;
        std::string logged;
    } cases[] = {
        {std::string(256, 'a'), std::string(256, 'a')},
        {std::string(257, 'a'), std::string(256, 'a') + "\u2026[cut 257 bytes]"},
        // The 256th byte would split a character, so the cut comes before it.
        {accents, accents.substr(0, 255) + "\u2026[cut 301 bytes]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clip(c.value), c.logged);
}
