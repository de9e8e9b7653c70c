// The roster methods over a real socket.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EngineProcess.h"

using mirel::testing::EngineProcess;
using nlohmann::json;

namespace {
json entry(const std::string& id, const std::string& name, const std::string& handle = "") {
    return {{"id", id},
            {"name", name},
            {"handle", handle.empty() ? id : handle},
            {"model", ""},
            {"tags", json::array()},
            {"workspace_id", ""},
            {"is_group", false},
            {"member_ids", json::array()}};
}
} // namespace

TEST(RosterWire, UpsertGetListDeleteRoundTrip) {
    EngineProcess engine;
    auto client = engine.connect();

    auto list = client->request("roster/list");
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)["result"], json({{"bots", json::array()}}));

    auto up = client->request("roster/upsert", {{"id", "  b1 "},
                                                {"name", " Bot One "},
                                                {"model", " m1 "},
                                                {"tags", {"t", 3, "", "u"}},
                                                {"workspaceId", " ws "}});
    ASSERT_TRUE(up);
    json b1 = entry("b1", "Bot One");
    b1["model"] = "m1";
    b1["tags"] = {"t", "", "u"};
    b1["workspace_id"] = "ws";
    EXPECT_EQ((*up)["result"], b1);

    auto group = client->request(
        "roster/upsert",
        {{"id", "g"}, {"name", "G"}, {"handle", "gh"}, {"is_group", true}, {"member_ids", {"b1", "b2"}}});
    ASSERT_TRUE(group);
    json g = entry("g", "G", "gh");
    g["is_group"] = true;
    g["member_ids"] = {"b1", "b2"};
    EXPECT_EQ((*group)["result"], g);

    auto get = client->request("roster/get", {{"id", " b1 "}});
    EXPECT_EQ((*get)["result"], b1);
    get = client->request("roster/get", {{"id", "nobody"}});
    EXPECT_TRUE((*get)["result"].is_null());
    EXPECT_TRUE(get->contains("result"));

    // Another connection sees the same roster.
    auto other = engine.connect();
    list = other->request("roster/list");
    EXPECT_EQ((*list)["result"]["bots"], json({b1, g}));

    auto del = client->request("roster/delete", {{"id", "b1"}});
    EXPECT_EQ((*del)["result"], true);
    del = client->request("roster/delete", {{"id", "b1"}});
    EXPECT_EQ((*del)["result"], false);
    list = client->request("roster/list");
    EXPECT_EQ((*list)["result"]["bots"], json({g}));

    // The handshake never reports roster contents.
    auto init = client->request("runtime/initialize");
    EXPECT_EQ((*init)["result"]["initialSnapshot"]["bots"], json::array());
}

TEST(RosterWire, CamelCaseAndSnakeCaseMembersFollowTheirPrecedence) {
    EngineProcess engine;
    auto client = engine.connect();
    struct Case {
        const char* why;
        json params;
        bool isGroup;
        json memberIds;
        std::string workspace;
    };
    const Case cases[] = {
        {"isGroup that is a string shadows is_group",
         {{"isGroup", "yes"}, {"is_group", true}},
         false,
         json::array(),
         ""},
        {"isGroup null still shadows", {{"isGroup", nullptr}, {"is_group", true}}, false, json::array(), ""},
        {"is_group used when isGroup absent",
         {{"is_group", true}, {"member_ids", {"a", "b"}}},
         true,
         {"a", "b"},
         ""},
        {"memberIds that is not an array falls back",
         {{"memberIds", "a"}, {"member_ids", {"c", "d"}}},
         false,
         {"c", "d"},
         ""},
        {"memberIds array wins", {{"memberIds", {"e"}}, {"member_ids", {"c", "d"}}}, false, {"e"}, ""},
        {"workspaceId number falls back",
         {{"workspaceId", 4}, {"workspace_id", " w2 "}},
         false,
         json::array(),
         "w2"},
        {"workspaceId text wins even when blank",
         {{"workspaceId", "  "}, {"workspace_id", "w2"}},
         false,
         json::array(),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        json p = c.params;
        p["id"] = "x";
        p["name"] = "X";
        auto r = client->request("roster/upsert", p);
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->contains("result")) << r->dump();
        EXPECT_EQ((*r)["result"]["is_group"], c.isGroup);
        EXPECT_EQ((*r)["result"]["member_ids"], c.memberIds);
        EXPECT_EQ((*r)["result"]["workspace_id"], c.workspace);
    }
}

TEST(RosterWire, InvalidParamsAreAnsweredWithTheirMessage) {
    EngineProcess engine;
    auto client = engine.connect();
    struct Case {
        const char* method;
        json params;
        const char* message;
    };
    const Case cases[] = {
        {"roster/get", json::object(), "id is required"},
        {"roster/get", {{"id", "  "}}, "id is required"},
        {"roster/get", {{"id", 5}}, "id is required"},
        {"roster/delete", json::array({"x"}), "id is required"},
        {"roster/upsert", {{"id", "a"}}, "name is required"},
        {"roster/upsert", {{"name", "a"}}, "id is required"},
        {"roster/upsert",
         {{"id", "g"}, {"name", "G"}, {"isGroup", true}, {"memberIds", {"one"}}},
         "group requires at least 2 members"},
        {"roster/upsert", "not an object", "id is required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.params.dump());
        auto r = client->request(c.method, c.params);
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)["error"],
                  json({{"code", "INVALID_PARAMS"}, {"message", c.message}, {"retryable", false}}));
    }
    auto list = client->request("roster/list");
    EXPECT_EQ((*list)["result"]["bots"], json::array());
}

TEST(RosterWire, ANewEngineStartsWithAnEmptyRoster) {
    {
        EngineProcess first;
        auto client = first.connect();
        ASSERT_TRUE(client->request("roster/upsert", {{"id", "a"}, {"name", "A"}}));
        EXPECT_EQ(first.stop(), 0);
    }
    EngineProcess second;
    auto list = second.connect()->request("roster/list");
    EXPECT_EQ((*list)["result"]["bots"], json::array());
}
