// The tool catalogue: which tools a model may call and their arguments.
#include <gtest/gtest.h>

#include "tools/catalogue.h"

using namespace mirel_server::tools::sandbox;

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

// What a turn that declares its tools tells the model: the workspace tools
// always, the memory tools only with a memory, each with the arguments the
// catalogue reads as required.
TEST(ToolDeclarations, NamesArgumentsAndTheMemoryTools) {
    auto names = [](const nlohmann::json& tools) {
        std::string out;
        for (const auto& t : tools)
            out += t["function"]["name"].get<std::string>() + ";";
        return out;
    };
    EXPECT_EQ(names(tool_declarations(false)), "read_file;write_file;bash;");
    const auto all = tool_declarations(true);
    EXPECT_EQ(names(all), "read_file;write_file;bash;bot_remember;bot_recall;bot_forget;");
    for (const auto& t : all) {
        EXPECT_EQ(t["type"], "function");
        const auto& params = t["function"]["parameters"];
        EXPECT_EQ(params["type"], "object");
        for (const auto& r : params["required"])
            EXPECT_TRUE(params["properties"].contains(r.get<std::string>())) << t.dump();
    }
    EXPECT_EQ(all[1]["function"]["parameters"]["required"], nlohmann::json::array({"path", "content"}));
    const auto& limit = all[4]["function"]["parameters"]["properties"]["limit"];
    EXPECT_EQ(limit["type"], "integer");
    EXPECT_EQ(limit["minimum"], 1);
    EXPECT_EQ(all[4]["function"]["parameters"]["required"], nlohmann::json::array({"query"}));
}
