// The reading of one chat-completions data payload.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http_sse/bounds.h"
#include "http_sse/payload.h"

using namespace mirel_server::http_sse;

TEST(PayloadParser, Table) {
    auto kind = [](const std::string& p) { return parse_openai_sse_data(p).index(); };
    EXPECT_EQ(kind("  [DONE] "), 3u);
    EXPECT_EQ(kind(""), 0u);
    EXPECT_EQ(kind("not json"), 0u);
    EXPECT_EQ(kind(R"({"choices":[]})"), 0u);
    EXPECT_EQ(kind(R"({"choices":[{"delta":{"content":""}}]})"), 0u);
    EXPECT_EQ(kind(R"({"choices":[{"finish_reason":"stop"}]})"), 0u);
    auto t = parse_openai_sse_data(
        R"({"choices":[{"delta":{"content":"hi","tool_calls":[{"function":{"name":"bash"}}]}}]})");
    ASSERT_TRUE(std::holds_alternative<TextDelta>(t));
    EXPECT_EQ(std::get<TextDelta>(t).text, "hi");

    auto c = parse_openai_sse_data(
        R"({"choices":[{"delta":{"tool_calls":[{"id":"c1","function":{"name":"bash","arguments":"{\"command\":\"ls\"}"}},{"id":"c2","function":{"name":"read_file"}}]}}]})");
    ASSERT_TRUE(std::holds_alternative<ToolCall>(c));
    EXPECT_EQ(std::get<ToolCall>(c).call_id, "c1");
    EXPECT_EQ(std::get<ToolCall>(c).name, "bash");
    EXPECT_EQ(std::get<ToolCall>(c).arguments, R"({"command":"ls"})");

    auto noId = parse_openai_sse_data(
        R"({"choices":[{"delta":{"tool_calls":[{"id":5,"function":{"name":"x","arguments":3}}]}}]})");
    ASSERT_TRUE(std::holds_alternative<ToolCall>(noId));
    EXPECT_EQ(std::get<ToolCall>(noId).call_id, "call_0");
    EXPECT_EQ(std::get<ToolCall>(noId).arguments, "");
    // Members that appear twice: the last one counts, as in the document.
    struct Case {
        const char* payload;
        std::string expect; // "skip", "text:<t>" or "tool:<id>:<name>:<args>"
    } cases[] = {
        {R"({"choices":[{"delta":{"content":"a"}}],"choices":[]})", "skip"},
        {R"({"choices":[],"choices":[{"delta":{"content":"a"}}]})", "text:a"},
        {R"({"choices":[{"delta":{"content":"a","content":"b"}}]})", "text:b"},
        {R"({"choices":[{"delta":{"content":"a"},"delta":{}}]})", "skip"},
        {R"({"x":{"choices":[{"delta":{"content":"a"}}]}})", "skip"},
        {R"({"choices":[1,{"delta":{"content":"a"}}]})", "skip"},
        {R"({"choices":[{"delta":{"content":"first"}},{"delta":{"content":"second"}}]})", "text:first"},
        {R"({"choices":[{"delta":{"content":5,"tool_calls":[{"function":{"name":"bash"}}]}}]})",
         "tool:call_0:bash:"},
        {R"({"choices":[{"delta":{"tool_calls":[{"function":"str"}]}}]})", "skip"},
        {R"({"choices":[{"delta":{"tool_calls":[{"function":{"name":"n","x":{"name":"inner"}},"id":"later"}]}}]})",
         "tool:later:n:"},
        {R"({"choices":[{"delta":{"tool_calls":[{"function":{"name":"a"},"function":{"name":"b"}}]}}]})",
         "tool:call_0:b:"},
        {R"({"choices":[{"delta":{"content":"q\"\n\u00e9\ud83d\ude00"}}]})", "text:q\"\n\u00e9\U0001F600"},
        {R"({"choices":[{"delta":{"content":"a"}}]} trailing)", "skip"},
        {R"([{"choices":[{"delta":{"content":"a"}}]}])", "skip"},
        {R"({"choices":[{"delta":{"content":"a","nested":{"content":"b"}}}]})", "text:a"},
    };
    for (const auto& c : cases) {
        auto r = parse_openai_sse_data(c.payload);
        std::string got = "skip";
        if (auto* t = std::get_if<TextDelta>(&r))
            got = "text:" + t->text;
        if (auto* t = std::get_if<ToolCall>(&r))
            got = "tool:" + t->call_id + ":" + t->name + ":" + t->arguments;
        EXPECT_EQ(got, c.expect) << c.payload;
    }
    // A continuation piece without a name is skipped.
    EXPECT_EQ(kind(R"({"choices":[{"delta":{"tool_calls":[{"function":{"arguments":"{}"}}]}}]})"), 0u);
    EXPECT_EQ(kind(R"({"choices":[{"delta":{"tool_calls":[{"id":"a"}]}}]})"), 0u);
}

// The whole chunk as an agent turn reads it: text beside every piece of
// every call, each under its index. Each payload is also given with a key
// twice (which the single pass hands to the document reading) and must read
// the same as its last value.
TEST(ChatChunkParser, Table) {
    auto render = [](const ChatChunk& c) {
        std::string out = c.done ? "done|" : "";
        out += "text:" + c.content;
        if (!c.reasoning.empty())
            out += "|reasoning:" + c.reasoning;
        for (const auto& p : c.calls) {
            out += "|" + std::to_string(p.index) + "@" + std::to_string(p.position) + ":" +
                   p.id.value_or("-") + ":" + p.name.value_or("-") + ":" + p.arguments;
        }
        return out;
    };
    struct Case {
        const char* payload;
        const char* expect;
    } cases[] = {
        {" [DONE]\n", "done|text:"},
        {"not json", "text:"},
        {R"([{"choices":[]}])", "text:"},
        {R"({"choices":[{"delta":{"content":"hi","tool_calls":[{"index":0,"id":"c1","function":{"name":"bash","arguments":"{\"a"}}]}}]})",
         "text:hi|0@0:c1:bash:{\"a"},
        {R"({"choices":[{"delta":{"tool_calls":[7,{"index":3,"function":{"arguments":"x"}},{"index":-1},{"index":"2","id":5},{"index":1.0,"function":"f"}]}}]})",
         "text:|3@1:-:-:x|2@2:-:-:|3@3:-:-:|1@4:-:-:"},
        {R"({"choices":[{"delta":{"content":7,"tool_calls":{"index":0}}},{"delta":{"content":"second"}}]})",
         "text:"},
        {R"({"choices":[{"delta":{"tool_calls":[{"index":{"n":1},"function":{"name":"read_file","x":{"name":"no"}}}]}}]})",
         "text:|0@0:-:read_file:"},
        {R"({"choices":[{"delta":{"role":"assistant","content":null,"reasoning_content":"let me see"}}]})",
         "text:|reasoning:let me see"},
        {R"({"choices":[{"delta":{"reasoning_content":{"text":"no"},"content":"x"}}]})", "text:x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render(parse_chat_chunk(c.payload)), c.expect) << c.payload;
    }
    struct Twice {
        const char* payload;
        const char* expect;
    } twice[] = {
        {R"({"choices":[{"delta":{"content":"a","content":"b"}}]})", "text:b"},
        {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"index":2,"id":"x","function":{"name":"a","name":"b"}}]}}]})",
         "text:|2@0:x:b:"},
        {R"({"choices":[{"delta":{"tool_calls":[{"index":0}],"tool_calls":[1,{"id":"y"}]}}]})",
         "text:|1@1:y:-:"},
        {R"({"choices":[{"delta":{"reasoning_content":"a","reasoning_content":"b"}}]})", "text:|reasoning:b"},
    };
    for (const auto& c : twice) {
        EXPECT_EQ(render(parse_chat_chunk(c.payload)), c.expect) << c.payload;
    }
}

TEST(ToolCallAssembler, PiecesJoinUnderTheirIndexAndMissingIdsAreNamedByRound) {
    ToolCallAssembler calls;
    for (
        const char* payload : {
            R"({"choices":[{"delta":{"tool_calls":[{"index":1,"function":{"name":"bash","arguments":"{\"command\":"}}]}}]})",
            R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c0","function":{"name":"read_file"}}]}}]})",
            R"({"choices":[{"delta":{"tool_calls":[{"index":1,"function":{"arguments":"\"ls\"}"}}]}}]})",
        }) {
        for (const auto& piece : parse_chat_chunk(payload).calls)
            ASSERT_TRUE(calls.add(piece));
    }
    auto taken = calls.take(3);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].id, "c0");
    EXPECT_EQ(taken[0].name, "read_file");
    EXPECT_EQ(taken[1].id, "call_3_1");
    EXPECT_EQ(taken[1].arguments, R"({"command":"ls"})");
    EXPECT_TRUE(calls.empty());
}

TEST(ToolCallAssembler, AReplyPastItsBoundsIsRefused) {
    namespace b = mirel_server::http_sse::bounds;
    const auto piece = [](size_t index, std::string arguments, std::optional<std::string> id = "c") {
        ToolCallPiece p;
        p.index = index;
        p.id = std::move(id);
        p.name = "bash";
        p.arguments = std::move(arguments);
        return p;
    };
    struct Case {
        const char* name;
        std::vector<ToolCallPiece> pieces; // the last one is refused
    };
    std::vector<Case> cases;
    {
        Case many{"one call too many", {}};
        for (size_t i = 0; i <= b::kMaxToolCallsPerRound; ++i)
            many.pieces.push_back(piece(i, "{}"));
        cases.push_back(std::move(many));
    }
    cases.push_back({"one call's arguments growing past its bound",
                     {piece(0, std::string(b::kMaxToolCallBytes / 2, 'a')),
                      piece(0, std::string(b::kMaxToolCallBytes / 2, 'a'), std::nullopt)}});
    cases.push_back(
        {"an id that is most of the bound", {piece(0, "{}", std::string(b::kMaxToolCallBytes, 'i'))}});
    {
        Case round{"calls together past the reply's bound", {}};
        const size_t each = b::kMaxToolCallBytes / 2; // and "c" and "bash"
        for (size_t i = 0; i <= b::kMaxRoundToolCallBytes / (each + 5); ++i)
            round.pieces.push_back(piece(i, std::string(each, 'a')));
        cases.push_back(std::move(round));
    }
    for (auto& c : cases) {
        ToolCallAssembler calls;
        for (size_t i = 0; i + 1 < c.pieces.size(); ++i)
            ASSERT_TRUE(calls.add(c.pieces[i])) << c.name << " piece " << i;
        auto refused = calls.add(c.pieces.back());
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error().kind, SseErrorClass::TooLarge) << c.name;
    }
    // Many calls each found by its index: pieces of the first and the last
    // still join, in index order.
    ToolCallAssembler calls;
    for (size_t i = b::kMaxToolCallsPerRound; i-- > 0;)
        ASSERT_TRUE(calls.add(piece(i * 7, "{")));
    ASSERT_TRUE(calls.add(piece(0, "}", std::nullopt)));
    ASSERT_TRUE(calls.add(piece((b::kMaxToolCallsPerRound - 1) * 7, "}", std::nullopt)));
    auto taken = calls.take(1);
    ASSERT_EQ(taken.size(), b::kMaxToolCallsPerRound);
    EXPECT_EQ(taken.front().arguments, "{}");
    EXPECT_EQ(taken.back().arguments, "{}");
    EXPECT_EQ(taken[1].arguments, "{");
}
