// Each wire style's reader over the one event-stream reader, against a
// local server: a recorded answer reads the same however its bytes are cut
// into pieces on the way, and the readers' own cases (pieces of calls,
// finish reasons, usage, faults).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "LocalHttpServer.h"
#include "ModelStyles.h"
#include "http_sse/payload.h"
#include "http_sse/wire_style.h"

using namespace mirel_server::http_sse;
using namespace mirel::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

WireStyleId idOf(ModelStyle s) {
    return *wire_style_from_name(styleName(s));
}

// What one answer read as.
struct Read {
    std::string text, reasoning, finish, fault;
    std::vector<ToolCallRequest> calls;
    std::optional<TokenUsage> usage;
    json carried;
    bool complete = false;

    bool operator==(const Read& o) const {
        auto same = [](const std::vector<ToolCallRequest>& a, const std::vector<ToolCallRequest>& b) {
            if (a.size() != b.size())
                return false;
            for (size_t i = 0; i < a.size(); ++i) {
                if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].arguments != b[i].arguments)
                    return false;
            }
            return true;
        };
        return text == o.text && reasoning == o.reasoning && finish == o.finish && fault == o.fault &&
               same(calls, o.calls) && complete == o.complete && carried == o.carried &&
               usage.has_value() == o.usage.has_value() &&
               (!usage || (usage->input == o.usage->input && usage->output == o.usage->output));
    }
};

std::ostream& operator<<(std::ostream& os, const Read& r) {
    os << "text=" << r.text << " reasoning=" << r.reasoning << " finish=" << r.finish << " fault=" << r.fault
       << " complete=" << r.complete << " calls=";
    for (const auto& c : r.calls)
        os << "[" << c.id << " " << c.name << " " << c.arguments << "]";
    return os << " carried=" << r.carried.dump();
}

Read readAnswer(ModelStyle style, const std::string& url) {
    Read out;
    StyleRequest request{url, {}, json::object()};
    auto source = open_round(request, url, "", std::make_shared<std::atomic<bool>>(false), 10s);
    if (!source) {
        out.fault = "open: " + source.error().detail;
        return out;
    }
    auto reader = wire_style(idOf(style)).reader();
    ToolCallAssembler calls;
    for (;;) {
        auto ev = (*source)->next_event();
        if (!ev) {
            out.fault = "stream: " + ev.error().detail;
            break;
        }
        if (!ev->has_value() || **ev == "[DONE]") {
            if (auto broken = reader->at_end())
                out.fault = "end: " + broken->detail;
            else
                out.complete = true;
            break;
        }
        ChatChunk chunk = reader->read(**ev);
        if (chunk.fault) {
            out.fault = "fault: " + *chunk.fault + ": " + chunk.fault_message;
            break;
        }
        out.text += chunk.content;
        out.reasoning += chunk.reasoning;
        for (const auto& piece : chunk.calls)
            calls.add(piece);
        if (chunk.finish_reason)
            out.finish = *chunk.finish_reason;
        if (chunk.usage)
            out.usage = chunk.usage;
        if (chunk.done) {
            out.complete = true;
            break;
        }
    }
    out.calls = calls.take(1);
    out.carried = reader->carried();
    return out;
}

// An answer with every kind of event the style streams.
std::string recordedAnswer(ModelStyle style) {
    StyleEncoder e(style);
    std::string out = e.reasoning("thinking it over");
    out += e.text("Hello, ");
    out += e.keepAlive();
    out += e.text("wörld ✓");
    out += e.toolCall("c1", "read_file", R"({"path":"a b.txt"})");
    out += e.toolCall("c2", "bash", R"({"command":"ls -la"})");
    return out + e.done();
}

class StyleReaders : public ::testing::TestWithParam<ModelStyle> {};

} // namespace

TEST_P(StyleReaders, ARecordedAnswerReadsTheSameCutAtEveryByte) {
    const ModelStyle style = GetParam();
    const std::string answer = recordedAnswer(style);
    LocalHttpServer server([&](const HttpRequest& req, HttpResponder& res) {
        res.beginChunked(200, {{"Content-Type", "text/event-stream"}});
        const std::string target = req.path();
        if (target == "/bytes") {
            for (char c : answer)
                res.sendChunk(std::string(1, c));
        } else if (target.starts_with("/cut/")) {
            const size_t at = std::stoul(target.substr(5));
            res.sendChunk(answer.substr(0, at));
            res.pause(1ms);
            res.sendChunk(answer.substr(at));
        } else {
            res.sendChunk(answer);
        }
        res.endChunked();
    });
    const Read whole = readAnswer(style, server.baseUrl() + "/whole");
    EXPECT_TRUE(whole.complete) << whole;
    EXPECT_EQ(whole.text, "Hello, wörld ✓");
    EXPECT_EQ(whole.reasoning, "thinking it over");
    ASSERT_EQ(whole.calls.size(), 2u) << whole;
    EXPECT_EQ(json::parse(whole.calls[0].arguments), json({{"path", "a b.txt"}}));
    EXPECT_EQ(whole.calls[1].name, "bash");
    EXPECT_EQ(json::parse(whole.calls[1].arguments), json({{"command", "ls -la"}}));
    EXPECT_EQ(whole.calls[0].id, "c1");

    EXPECT_EQ(readAnswer(style, server.baseUrl() + "/bytes"), whole);
    for (size_t at = 1; at < answer.size(); ++at) {
        const Read cut = readAnswer(style, server.baseUrl() + "/cut/" + std::to_string(at));
        ASSERT_EQ(cut, whole) << "cut at byte " << at;
    }
}

// A text delta reads as written whatever byte that needs care stands at
// any place in it (plain bytes are passed over several at a time), and a
// raw control byte there breaks the event instead.
TEST_P(StyleReaders, ATextDeltaReadsAsWrittenWhereverAByteThatNeedsCareStands) {
    const ModelStyle style = GetParam();
    auto payloadOf = [&](const std::string& delta) {
        StyleEncoder encoder(style);
        const std::string events = encoder.text(delta);
        const size_t last = events.rfind("data: ");
        return events.substr(last + 6, events.find('\n', last) - last - 6);
    };
    const std::string_view specials[] = {"\"", "\\", "\n", "\x01", "\x7f", "\xc3\xa9", "\xf0\x9f\x98\x80"};
    for (std::string_view special : specials) {
        for (size_t at = 0; at <= 20; ++at) {
            const std::string delta = std::string(at, 'a') + std::string(special) + std::string(20 - at, 'b');
            SCOPED_TRACE(::testing::Message() << "delta " << json(delta).dump());
            const std::string payload = payloadOf(delta);
            EXPECT_EQ(wire_style(idOf(style)).reader()->read(payload).content, delta);
            if (special == "\x01") {
                std::string broken = payload;
                broken.replace(broken.find("\\u0001"), 6, "\x01");
                EXPECT_EQ(wire_style(idOf(style)).reader()->read(broken).content, "");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllStyles, StyleReaders, ::testing::ValuesIn(allModelStyles()),
                         [](const auto& info) {
                             std::string n = styleName(info.param);
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// A round may stream for longer than its idle limit as long as bytes keep
// coming (keep-alives count); one silent for longer fails as a broken
// stream although its answer would come before the deadline.
TEST(StyleRounds, AStreamSilentForLongerThanTheIdleLimitFailsOneThatKeepsTalkingDoesNot) {
    StyleEncoder e(ModelStyle::anthropic);
    const std::string opening = e.text("Hel");
    const std::string ping = e.keepAlive();
    const std::string closing = e.text("lo") + e.done();
    LocalHttpServer server([&](const HttpRequest& req, HttpResponder& res) {
        res.beginChunked(200, {{"Content-Type", "text/event-stream"}});
        res.sendChunk(opening);
        if (req.path() == "/silent") {
            res.pause(3000ms);
        } else {
            for (int i = 0; i < 15; ++i) {
                res.pause(100ms);
                res.sendChunk(ping);
            }
        }
        res.sendChunk(closing);
        res.endChunked();
    });
    auto read = [&](const std::string& path) {
        StyleRequest request{server.baseUrl() + path, {}, json::object()};
        auto source = open_round(request, server.baseUrl(), "", std::make_shared<std::atomic<bool>>(false),
                                 30s, 1000ms);
        if (!source)
            return "open: " + source.error().detail;
        auto reader = wire_style(WireStyleId::anthropic_messages).reader();
        std::string text;
        for (;;) {
            auto ev = (*source)->next_event();
            if (!ev)
                return std::string(error_class_name(ev.error().kind)) + ": " + ev.error().detail;
            if (!ev->has_value())
                return "ended early: " + text;
            ChatChunk chunk = reader->read(**ev);
            text += chunk.content;
            if (chunk.done)
                return "complete: " + text;
        }
    };
    EXPECT_EQ(read("/talking"), "complete: Hello");
    EXPECT_EQ(read("/silent"), "network: no data for 1000 ms");
}

// A tool that answered nothing (an empty file read) goes back in the form
// the service takes: Anthropic's result block without content.
TEST(StyleRequests, AnEmptyToolResultGoesBackInTheFormTheServiceTakes) {
    Conversation c;
    ConversationEntry asked;
    asked.kind = ConversationEntry::Kind::user;
    asked.text = "read it";
    c.entries.push_back(asked);
    ConversationEntry said;
    said.kind = ConversationEntry::Kind::assistant;
    said.calls.push_back({"t1", "read_file", R"({"path":"empty.txt"})"});
    c.entries.push_back(said);
    ConversationEntry results;
    results.kind = ConversationEntry::Kind::tool_results;
    results.results.push_back({"t1", "read_file", "", false});
    c.entries.push_back(results);
    const json body =
        wire_style(WireStyleId::anthropic_messages).request("https://x", "k", c, {"m", std::nullopt}).body;
    EXPECT_EQ(body["messages"][2]["content"][0], json({{"type", "tool_result"}, {"tool_use_id", "t1"}}));
}

// The readers' cases, one payload sequence each.
TEST(StyleReaderCases, PiecesFinishReasonsUsageAndFaultsReadAsTheirStylesDocumentThem) {
    struct Case {
        const char* name;
        ModelStyle style;
        std::vector<std::string> payloads;
        std::string text = {}, reasoning = {}, finish = {}, fault = {};
        std::vector<std::string> calls = {}; // "id name arguments"
        unsigned long long in = 0, out = 0;
    };
    const std::vector<Case> cases = {
        // A failure after the stream began is a chunk of its own: OpenAI's
        // bare error object, a router's chunk that also finishes its choice
        // with "error", vLLM's error object; a usage chunk without choices
        // and a finish chunk are no errors.
        {"completions: reasoning, text, usage and finish chunks",
         ModelStyle::completions,
         {R"({"choices":[{"index":0,"delta":{"role":"assistant","content":null,"reasoning_content":"hm"}}]})",
          R"({"choices":[{"index":0,"delta":{"content":"Hi"},"finish_reason":null}]})",
          R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})",
          R"({"choices":[],"usage":{"prompt_tokens":3,"completion_tokens":1,"total_tokens":4}})"},
         "Hi",
         "hm"},
        // Every call numbered 0 and told apart by its id; a call whose
        // pieces all repeat its id stays one call.
        {"completions: calls under one index",
         ModelStyle::completions,
         {R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_a","type":"function","function":{"name":"read_file","arguments":"{\"path\""}}]}}]})",
          R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":":\"a\"}"}}]}}]})",
          R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_b","type":"function","function":{"name":"bash","arguments":"{\"command\""}}]}}]})",
          R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_b","type":"function","function":{"arguments":":\"ls\"}"}}]}}]})",
          R"({"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})"},
         "",
         "",
         "",
         "",
         {"call_a read_file {\"path\":\"a\"}", "call_b bash {\"command\":\"ls\"}"}},
        {"completions: content as a list of chunks",
         ModelStyle::completions,
         {R"({"choices":[{"index":0,"delta":{"role":"assistant","content":[{"type":"thinking","thinking":[{"type":"text","text":"mm"}]}]}}]})",
          R"({"choices":[{"index":0,"delta":{"content":[{"type":"text","text":"A"},{"type":"text","text":"B"}]}}]})",
          R"({"choices":[{"index":0,"delta":{"content":"C"},"finish_reason":"stop"}]})"},
         "ABC",
         "mm"},
        {"completions: a refusal",
         ModelStyle::completions,
         {R"({"choices":[{"index":0,"delta":{"role":"assistant","content":null,"refusal":""}}]})",
          R"({"choices":[{"index":0,"delta":{"refusal":"I can't help with that."}}]})",
          R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"},
         "I can't help with that."},
        {"responses: a refusal",
         ModelStyle::responses,
         {R"({"type":"response.content_part.added","output_index":0,"content_index":0,"part":{"type":"refusal","refusal":""}})",
          R"({"type":"response.refusal.delta","item_id":"msg_1","output_index":0,"content_index":0,"delta":"I can't help with that.","sequence_number":4})",
          R"({"type":"response.refusal.done","item_id":"msg_1","output_index":0,"content_index":0,"refusal":"I can't help with that.","sequence_number":5})",
          R"({"type":"response.completed","response":{"status":"completed"}})"},
         "I can't help with that.",
         "",
         "completed"},
        {"completions: a bare error object",
         ModelStyle::completions,
         {R"({"choices":[{"index":0,"delta":{"content":"a"}}]})",
          R"({"error":{"message":"The server had an error while processing your request.","type":"server_error","param":null,"code":null}})"},
         "a",
         "",
         "",
         "error event server_error: The server had an error while processing your request."},
        {"completions: an error chunk that finishes its choice",
         ModelStyle::completions,
         {R"({"id":"gen-1","object":"chat.completion.chunk","error":{"code":502,"message":"Provider disconnected"},"choices":[{"index":0,"delta":{"content":""},"finish_reason":"error"}]})"},
         "",
         "",
         "",
         "error event 502: Provider disconnected"},
        {"completions: an error object of its own kind",
         ModelStyle::completions,
         {R"({"object":"error","message":"out of memory","type":"InternalServerError","param":null,"code":500})"},
         "",
         "",
         "",
         "error event InternalServerError: out of memory"},
        {"responses: the finished item does not repeat streamed arguments",
         ModelStyle::responses,
         {R"({"type":"response.output_item.added","output_index":1,"item":{"type":"function_call","call_id":"k","name":"bash","arguments":""}})",
          R"({"type":"response.function_call_arguments.delta","output_index":1,"delta":"{\"command\":"})",
          R"({"type":"response.function_call_arguments.delta","output_index":1,"delta":"\"ls\"}"})",
          R"({"type":"response.output_item.done","output_index":1,"item":{"type":"function_call","call_id":"k","name":"bash","arguments":"{\"command\":\"ls\"}"}})",
          R"({"type":"response.completed","response":{"status":"completed","usage":{"input_tokens":3,"output_tokens":4}}})"},
         "",
         "",
         "completed",
         "",
         {"k bash {\"command\":\"ls\"}"},
         3,
         4},
        {"responses: arguments only in the finished item",
         ModelStyle::responses,
         {R"({"type":"response.output_item.done","output_index":0,"item":{"type":"function_call","call_id":"k","name":"bash","arguments":"{}"}})",
          R"({"type":"response.incomplete","response":{"incomplete_details":{"reason":"max_output_tokens"}}})"},
         "",
         "",
         "max_output_tokens",
         "",
         {"k bash {}"}},
        {"responses: failed",
         ModelStyle::responses,
         {R"({"type":"response.output_text.delta","delta":"a"})",
          R"({"type":"response.failed","response":{"error":{"code":"server_error","message":"boom"}}})"},
         "a",
         "",
         "",
         "response.failed server_error: boom"},
        {"anthropic: interleaved blocks and the stop reason",
         ModelStyle::anthropic,
         {R"({"type":"message_start","message":{"usage":{"input_tokens":9,"output_tokens":1}}})",
          R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"t0","name":"read_file","input":{}}})",
          R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"t1","name":"bash","input":{}}})",
          R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"command\":\"ls\"}"}})",
          R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{\"path\":\"x\"}"}})",
          R"({"type":"ping"})", R"({"type":"some_future_event","x":1})",
          R"({"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":20}})",
          R"({"type":"message_stop"})"},
         "",
         "",
         "tool_use",
         "",
         {"t0 read_file {\"path\":\"x\"}", "t1 bash {\"command\":\"ls\"}"},
         9,
         20},
        {"anthropic: overloaded mid-stream",
         ModelStyle::anthropic,
         {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"},
         "",
         "",
         "",
         "error event overloaded_error: Overloaded"},
        {"gemini: thoughts, two calls in one chunk, the finish",
         ModelStyle::gemini,
         {R"({"candidates":[{"content":{"role":"model","parts":[{"text":"hm","thought":true},{"text":"Hi"}]}}]})",
          R"({"candidates":[{"content":{"role":"model","parts":[{"functionCall":{"name":"read_file","args":{"path":"p"}}},{"functionCall":{"name":"bash","args":{"command":"ls"}}}]},"finishReason":"STOP"}],"usageMetadata":{"promptTokenCount":5,"candidatesTokenCount":6}})"},
         "Hi",
         "hm",
         "STOP",
         "",
         {"call_1_0 read_file {\"path\":\"p\"}", "call_1_1 bash {\"command\":\"ls\"}"},
         5,
         6},
        {"gemini: an error chunk",
         ModelStyle::gemini,
         {R"({"error":{"code":429,"message":"Resource exhausted","status":"RESOURCE_EXHAUSTED"}})"},
         "",
         "",
         "",
         "error event RESOURCE_EXHAUSTED: Resource exhausted"},
        {"gemini: a blocked prompt",
         ModelStyle::gemini,
         {R"({"promptFeedback":{"blockReason":"SAFETY"}})"},
         "",
         "",
         "",
         "prompt blocked: SAFETY: "},
        {"mistral: text chunks, thinking and a call without its place",
         ModelStyle::mistral,
         {R"({"type":"conversation.response.started"})",
          R"({"type":"message.output.delta","content":{"type":"thinking","thinking":[{"type":"text","text":"mm"}]}})",
          R"({"type":"message.output.delta","content":[{"type":"text","text":"A"},{"type":"text","text":"B"}]})",
          R"({"type":"function.call.delta","tool_call_id":"m1","name":"bash","arguments":"{\"command\""})",
          R"({"type":"function.call.delta","tool_call_id":"m1","name":"bash","arguments":":\"ls\"}"})",
          R"({"type":"conversation.response.done","usage":{"prompt_tokens":1,"completion_tokens":2}})"},
         "AB",
         "mm",
         "done",
         "",
         {"m1 bash {\"command\":\"ls\"}"},
         1,
         2},
        {"mistral: error",
         ModelStyle::mistral,
         {R"({"type":"conversation.response.error","message":"bad","code":3000})"},
         "",
         "",
         "",
         "conversation.response.error 3000: bad"},
        {"a payload that is no JSON object",
         ModelStyle::mistral,
         {"[1,2]"},
         "",
         "",
         "",
         "an event that is not a JSON object: "},
        // Text events are read in one pass: escapes, a key given twice and
        // text that is no JSON read as the document reads them.
        {"escapes in a text delta",
         ModelStyle::anthropic,
         {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a\"b\\c\u00e9\ud83d\ude00\n\/"}})"},
         "a\"b\\c\u00e9\U0001F600\n/"},
        {"a key given twice",
         ModelStyle::anthropic,
         {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"first","text":"last"}})",
          R"({"type":"response.output_text.delta","type":"content_block_delta","delta":{"type":"text_delta","text":"!"}})"},
         "last!"},
        {"a trailing comma",
         ModelStyle::responses,
         {R"({"type":"response.output_text.delta","delta":"x",})"},
         "",
         "",
         "",
         "an event that is not a JSON object: "},
        {"a lone surrogate",
         ModelStyle::mistral,
         {R"({"type":"message.output.delta","content":"\udc00"})"},
         "",
         "",
         "",
         "an event that is not a JSON object: "},
        {"a control character in the text",
         ModelStyle::mistral,
         {std::string("{\"type\":\"message.output.delta\",\"content\":\"a\tb\"}")},
         "",
         "",
         "",
         "an event that is not a JSON object: "},
        {"text that is no string",
         ModelStyle::responses,
         {R"({"type":"response.output_text.delta","delta":{"text":"x"}})",
          R"({"type":"response.output_text.delta","delta":" ok "})"},
         " ok "},
        {"gemini: a text part beside a number it does not know",
         ModelStyle::gemini,
         {R"({"candidates":[{"content":{"role":"model","parts":[{"text":"t"}]},"index":0}],"usageMetadata":{"promptTokenCount":2,"thoughtsTokenCount":1e2},"modelVersion":"g"})"},
         "t",
         "",
         "",
         "",
         {},
         2,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = wire_style(idOf(c.style)).reader();
        ToolCallAssembler calls;
        std::string text, reasoning, finish, fault;
        std::optional<TokenUsage> usage;
        for (const auto& p : c.payloads) {
            ChatChunk chunk = reader->read(p);
            if (chunk.fault) {
                fault = *chunk.fault + ": " + chunk.fault_message;
                break;
            }
            text += chunk.content;
            reasoning += chunk.reasoning;
            finish = chunk.finish_reason.value_or(finish);
            if (chunk.usage)
                usage = chunk.usage;
            for (const auto& piece : chunk.calls)
                calls.add(piece);
        }
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(reasoning, c.reasoning);
        EXPECT_EQ(finish, c.finish);
        EXPECT_EQ(fault, c.fault);
        std::vector<std::string> got;
        for (const auto& call : calls.take(1))
            got.push_back(call.id + " " + call.name + " " + call.arguments);
        EXPECT_EQ(got, c.calls);
        if (c.in || c.out) {
            ASSERT_TRUE(usage);
            EXPECT_EQ(usage->input, c.in);
            EXPECT_EQ(usage->output, c.out);
        }
    }
}

// A service's member of another type than its style writes (a count as
// text, a flag as a word, a carried block's text as a number) reads as
// missing: it never throws out of the reader, which would end the engine.
TEST(StyleReaderCases, MembersOfAnotherTypeReadAsMissing) {
    struct Case {
        const char* name;
        ModelStyle style;
        std::vector<std::string> payloads;
        std::string text = {}, reasoning = {};
        unsigned long long in = 0, out = 0;
    };
    const std::vector<Case> cases = {
        {"anthropic: counts as text and below zero",
         ModelStyle::anthropic,
         {R"({"type":"message_start","message":{"usage":{"input_tokens":"9","output_tokens":-1}}})"}},
        {"anthropic: a later count as text keeps the one before",
         ModelStyle::anthropic,
         {R"({"type":"message_start","message":{"usage":{"input_tokens":4,"output_tokens":2}}})",
          R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":"7"}})"},
         "",
         "",
         4,
         2},
        {"anthropic: thinking onto a redacted block whose thinking is a number",
         ModelStyle::anthropic,
         {R"({"type":"content_block_start","index":0,"content_block":{"type":"redacted_thinking","data":"x","thinking":5,"signature":[]}})",
          R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"hm"}})",
          R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"s"}})"},
         "",
         "hm"},
        {"responses: counts as text",
         ModelStyle::responses,
         {R"({"type":"response.completed","response":{"status":"completed","usage":{"input_tokens":"3","output_tokens":null}}})"}},
        {"gemini: counts as text, a thought flag as a word",
         ModelStyle::gemini,
         {R"({"candidates":[{"content":{"parts":[{"text":"Hi","thought":"yes"}]}}],"usageMetadata":{"promptTokenCount":"5","candidatesTokenCount":{}}})"},
         "Hi"},
        {"mistral: counts as objects",
         ModelStyle::mistral,
         {R"({"type":"conversation.response.done","usage":{"prompt_tokens":{},"completion_tokens":[1]}})"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = wire_style(idOf(c.style)).reader();
        std::string text, reasoning;
        TokenUsage usage;
        for (const auto& p : c.payloads) {
            ChatChunk chunk;
            ASSERT_NO_THROW(chunk = reader->read(p));
            EXPECT_FALSE(chunk.fault) << *chunk.fault;
            text += chunk.content;
            reasoning += chunk.reasoning;
            if (chunk.usage)
                usage = *chunk.usage;
        }
        EXPECT_NO_THROW((void)reader->carried().dump());
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(reasoning, c.reasoning);
        EXPECT_EQ(usage.input, c.in);
        EXPECT_EQ(usage.output, c.out);
    }
}
