// Memory requests with parameters no file or index can hold: answered as bad
// parameters, naming the parameter, never with a path of this machine.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EngineTurns.h"

using namespace mirel::testing;
using nlohmann::json;

TEST(MemoryParameters, OverlongAndNulParametersAreInvalidParamsNamingTheParameter) {
    EngineProcess engine;
    auto client = engine.connect();
    const std::string nul = std::string("a") + '\0' + "b";
    const std::string longId(300, 'a');
    const json write = {{"scope", "bot"},   {"targetId", "b1"}, {"entryOp", "add"}, {"text", "fact"},
                        {"source", "user"}, {"expectedRev", 0}, {"actor", "user"}};
    auto with = [](json base, const char* key, const json& value) {
        base[key] = value;
        return base;
    };
    struct Case {
        const char* method;
        json params;
        const char* names; // the parameter the message must name
    };
    const Case cases[] = {
        {"memory/list", {{"scope", "bot"}, {"targetId", std::string(256, 'a')}}, "targetId"},
        {"memory/list", {{"scope", "group"}, {"targetId", longId}}, "targetId"},
        {"memory/read", {{"scope", "bot"}, {"targetId", "b1"}, {"topic", std::string(300, 't')}}, "topic"},
        {"memory/write", with(write, "targetId", longId), "targetId"},
        {"memory/write", with(write, "topic", std::string(300, 't')), "topic"},
        {"memory/write", with(write, "topic", nul), "topic"},
        {"memory/write", with(write, "text", nul), "text"},
        {"memory/search", {{"query", nul}}, "query"},
        {"memory/search", {{"query", "fact"}, {"targetId", nul}}, "targetId"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.params.dump().substr(0, 120));
        auto r = client->request(c.method, c.params);
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->contains("error")) << r->dump().substr(0, 300);
        const json& e = (*r)["error"];
        EXPECT_EQ(e["code"], "INVALID_PARAMS");
        const std::string message = e["message"];
        EXPECT_NE(message.find(c.names), std::string::npos) << message;
        EXPECT_EQ(message.find('/'), std::string::npos) << message;
        EXPECT_LT(message.size(), 200u) << message;
    }
    // Nothing was written, and ordinary requests still work.
    auto list = client->request("memory/list", {{"scope", "bot"}, {"targetId", "b1"}});
    ASSERT_TRUE(list && list->contains("result")) << list->dump();
    EXPECT_EQ((*list)["result"]["rev"], 0);
    auto ok = client->request("memory/write", write);
    ASSERT_TRUE(ok && ok->contains("result")) << ok->dump();
    auto hits = client->request("memory/search", {{"query", "fact"}});
    ASSERT_TRUE(hits && hits->contains("result")) << hits->dump();
    EXPECT_EQ((*hits)["result"]["hits"].size(), 1u);
}

TEST(MemoryParameters, AMemoryToolWithAnOverlongBotIdFailsAsBadParameters) {
    ScriptedModelServer model;
    model.enqueue(ModelScript().toolCall("m", "bot_remember", json({{"text", "a fact"}}).dump()).done());
    EngineProcess engine(against(model));
    auto client = engine.connect();
    auto seen = follow(*client, startTurn(*client, {{"text", "x"}, {"botId", std::string(300, 'b')}}));
    EXPECT_EQ(seen.events, (std::vector<std::string>{"tool:bot_remember:running", "tool:bot_remember:failed",
                                                     "failed:INVALID_PARAMS"}));
    EXPECT_NE(engine.logText().find(R"("extra":"tool=bot_remember code=INVALID_PARAMS")"), std::string::npos)
        << engine.logText();
}
