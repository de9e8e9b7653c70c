// The engine's log is its user's alone, and what clients send cannot
// flood it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "EngineTurns.h"
#include "TempDir.h"

using namespace mirel::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// The log lines whose event is `event`.
std::vector<std::string> linesOf(const std::string& log, const std::string& event) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.find("\"event\":\"" + event + "\"") != std::string::npos)
            out.push_back(line);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

} // namespace

TEST(EngineLog, TheLogFolderAndFileAreOwnerOnlyWhateverTheInheritedMask) {
    TempDir dir("lg");
    EngineProcess::Options o;
    o.env["MIREL_LOG_DIR"] = (dir.path() / "state" / "logs").string();
    const mode_t old = ::umask(0);
    EngineProcess engine(o);
    ::umask(old);
    EXPECT_EQ(modeOf(dir.path() / "state"), 0700u);
    EXPECT_EQ(modeOf(dir.path() / "state" / "logs"), 0700u);
    EXPECT_EQ(modeOf(dir.path() / "state" / "logs" / "runtime.log"), 0600u);
}

TEST(EngineLog, ClientSuppliedValuesAreLoggedCutToABoundedLength) {
    EngineProcess engine;
    auto client = engine.connect();
    const std::string method(1024 * 1024, 'm');
    auto r = client->request(method);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["error"]["code"], "NOT_SUPPORTED");
    const std::string op(100 * 1024, 'o');
    auto w = client->request("memory/write", {{"scope", "bot"},
                                              {"targetId", "b1"},
                                              {"entryOp", op},
                                              {"source", "user"},
                                              {"expectedRev", 0},
                                              {"actor", "user"}});
    ASSERT_TRUE(w);
    EXPECT_EQ((*w)["error"]["code"], "INVALID_PARAMS");

    const std::string log = engine.logText();
    EXPECT_LT(log.size(), 16u * 1024) << "the log grew by the size of what clients sent";
    auto unsupported = linesOf(log, "method.not_supported");
    ASSERT_EQ(unsupported.size(), 1u);
    EXPECT_LT(unsupported[0].size(), 600u);
    EXPECT_NE(unsupported[0].find(std::string(256, 'm') + "…[cut"), std::string::npos) << unsupported[0];
    auto requested = linesOf(log, "memory.write_requested");
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_LT(requested[0].size(), 800u);
    EXPECT_NE(requested[0].find("op=" + std::string(256, 'o') + "…[cut"), std::string::npos) << requested[0];
    // Every line is still one JSON object.
    for (const auto& line : {unsupported[0], requested[0]})
        EXPECT_FALSE(json::parse(line, nullptr, false).is_discarded()) << line;
}
