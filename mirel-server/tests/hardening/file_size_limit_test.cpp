// Under a limit on the size of the files it writes, the engine reports the
// write that passed it for what it is and goes on serving.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EngineProcess.h"

using namespace mirel::testing;
using nlohmann::json;

TEST(FileSizeLimit, AWritePastTheLimitFailsWithItsRealCauseAndTheEngineGoesOn) {
    EngineProcess::Options o;
    o.launcher = {"/usr/bin/prlimit", "--fsize=262144", "--"};
    EngineProcess engine(o);
    auto client = engine.connect();
    const std::string text(7000, 'm');
    std::optional<json> refused;
    for (int i = 0; i < 200 && !refused; ++i) {
        auto w = client->request("memory/write", {{"scope", "bot"},
                                                  {"targetId", "b" + std::to_string(i)},
                                                  {"entryOp", "add"},
                                                  {"text", text},
                                                  {"source", "user"},
                                                  {"expectedRev", 0},
                                                  {"actor", "user"}});
        ASSERT_TRUE(w) << "write " << i << " got no answer: " << engine.stderrText();
        if (w->contains("error"))
            refused = w;
    }
    ASSERT_TRUE(refused) << "no write passed the limit";
    const std::string message = (*refused)["error"]["message"].get<std::string>();
    EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    EXPECT_EQ(message.find("No space left"), std::string::npos) << message;
    EXPECT_TRUE(engine.process().running()) << engine.stderrText();
    EXPECT_TRUE(client->request("runtime/ping"));
}
