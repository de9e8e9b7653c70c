// One table of turns run in each of the five wire styles through a real
// engine against a scripted model server of that style: the deltas the
// client sees, the requests (address, headers, body) the server got, the
// tool round trips and how each kind of failure ends the turn.
#include "ModelStyles.h"
#include "Wait.h"
#include "qex_base_support.h"

using namespace qex_test;
using mirel::testing::ModelScript;
using mirel::testing::ModelStyle;
using mirel::testing::readFile;
using mirel::testing::ScriptedModelServer;
using mirel::testing::styleName;
using mirel::testing::writeFile;

namespace {

constexpr const char* kKey = "k-wire-5501";

std::vector<std::string> seen(const std::vector<json>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
        const std::string m = l.value("method", "");
        const json& p = l.value("params", json::object());
        if (m == "turn.stream.delta")
            out.push_back("delta:" + p.value("delta", ""));
        else if (m == "turn.tool.update")
            out.push_back("tool:" + p.value("name", "") + ":" + p.value("status", ""));
        else if (m == "approval/request")
            out.push_back("ask");
        else if (m == "turn.done")
            out.push_back("done");
        else if (m == "turn.stopped")
            out.push_back("stopped");
        else if (m == "turn.failed")
            out.push_back("failed:" + p.value("code", ""));
    }
    return out;
}

json body(const ScriptedModelServer& server, size_t i) {
    return json::parse(server.requests().at(i).body);
}

// What a request asked for, read the way its style writes it.
struct Asked {
    std::string model;
    std::vector<std::string> tools;
    std::string lastUserText;
    // The tool calls the assistant made and the results sent back, in order.
    std::vector<std::pair<std::string, json>> calls; // id (or name for styles without ids), arguments
    std::vector<std::pair<std::string, std::string>> results; // id, content
    json reasoning;                                           // the style's knob, null when left out
    // The reasoning of a round that went back with its tool calls.
    std::string reasoningBack;
};

Asked read(ModelStyle style, const json& b) {
    Asked a;
    switch (style) {
    case ModelStyle::completions:
        a.model = b["model"];
        for (const auto& t : b["tools"])
            a.tools.push_back(t["function"]["name"]);
        for (const auto& m : b["messages"]) {
            if (m["role"] == "user")
                a.lastUserText = m["content"];
            for (const auto& c : m.value("tool_calls", json::array()))
                a.calls.push_back({c["id"], json::parse(c["function"]["arguments"].get<std::string>())});
            if (m["role"] == "tool")
                a.results.push_back({m["tool_call_id"], m["content"]});
            if (m.contains("tool_calls"))
                a.reasoningBack += m.value("reasoning_content", "");
        }
        a.reasoning = b.value("reasoning_effort", json());
        EXPECT_EQ(b["stream"], true);
        break;
    case ModelStyle::responses:
        a.model = b["model"];
        for (const auto& t : b["tools"]) {
            EXPECT_EQ(t["type"], "function");
            a.tools.push_back(t["name"]);
        }
        for (const auto& item : b["input"]) {
            if (item.value("role", "") == "user")
                a.lastUserText = item["content"];
            if (item.value("type", "") == "function_call")
                a.calls.push_back({item["call_id"], json::parse(item["arguments"].get<std::string>())});
            if (item.value("type", "") == "function_call_output")
                a.results.push_back({item["call_id"], item["output"]});
        }
        a.reasoning = b.value("reasoning", json());
        EXPECT_EQ(b["stream"], true);
        EXPECT_EQ(b["store"], false);
        break;
    case ModelStyle::anthropic:
        a.model = b["model"];
        for (const auto& t : b["tools"]) {
            EXPECT_TRUE(t.contains("input_schema")) << t.dump();
            a.tools.push_back(t["name"]);
        }
        for (const auto& m : b["messages"]) {
            if (m["role"] == "user" && m["content"].is_string())
                a.lastUserText = m["content"];
            if (!m["content"].is_array())
                continue;
            for (const auto& block : m["content"]) {
                if (block["type"] == "tool_use")
                    a.calls.push_back({block["id"], block["input"]});
                if (block["type"] == "tool_result")
                    a.results.push_back({block["tool_use_id"], block.value("content", "")});
                if (block["type"] == "thinking") {
                    EXPECT_FALSE(block.value("signature", "").empty()) << block.dump();
                    a.reasoningBack += block["thinking"];
                }
            }
        }
        a.reasoning = b.value("thinking", json());
        EXPECT_EQ(b["stream"], true);
        EXPECT_GT(b["max_tokens"].get<int>(), 0);
        break;
    case ModelStyle::gemini:
        EXPECT_FALSE(b.contains("model"));
        for (const auto& t : b["tools"][0]["functionDeclarations"])
            a.tools.push_back(t["name"]);
        for (const auto& c : b["contents"]) {
            for (const auto& part : c["parts"]) {
                if (c["role"] == "user" && part.contains("text"))
                    a.lastUserText = part["text"];
                if (part.contains("functionCall")) {
                    a.calls.push_back({part["functionCall"].value("id", ""), part["functionCall"]["args"]});
                    EXPECT_EQ(part.value("thoughtSignature", ""),
                              "ts-" + part["functionCall"].value("id", ""));
                }
                if (part.contains("functionResponse")) {
                    // A refused or failed call's words go under "error".
                    const json& response = part["functionResponse"]["response"];
                    a.results.push_back({part["functionResponse"].value("id", ""),
                                         response.value("result", response.value("error", ""))});
                }
            }
        }
        a.reasoning = b.value("generationConfig", json());
        break;
    case ModelStyle::mistral:
        a.model = b["model"];
        for (const auto& t : b["tools"])
            a.tools.push_back(t["function"]["name"]);
        for (const auto& e : b["inputs"]) {
            if (e["type"] == "message.input")
                a.lastUserText = e["content"];
            if (e["type"] == "function.call")
                a.calls.push_back({e["tool_call_id"], json::parse(e["arguments"].get<std::string>())});
            if (e["type"] == "function.result")
                a.results.push_back({e["tool_call_id"], e["result"]});
        }
        EXPECT_EQ(b["stream"], true);
        EXPECT_EQ(b["store"], false);
        break;
    }
    return a;
}

struct Address {
    const char* base; // appended to the server's address
    const char* path; // what the server must see
};

// The path each style appends to a model's base address, and where its key goes.
Address address(ModelStyle style) {
    switch (style) {
    case ModelStyle::completions:
        return {"/v1", "/v1/chat/completions"};
    case ModelStyle::responses:
        return {"/v1", "/v1/responses"};
    case ModelStyle::anthropic:
        return {"/anthropic", "/anthropic/v1/messages"};
    case ModelStyle::gemini:
        return {"/v1beta", "/v1beta/models/m-1:streamGenerateContent"};
    case ModelStyle::mistral:
        return {"", "/v1/conversations"};
    }
    return {};
}

void expectKeyHeaders(ModelStyle style, const mirel::testing::HttpRequest& r) {
    const std::string bearer = std::string("Bearer ") + kKey;
    switch (style) {
    case ModelStyle::anthropic:
        EXPECT_EQ(r.header("x-api-key").value_or(""), kKey);
        EXPECT_EQ(r.header("anthropic-version").value_or(""), "2023-06-01");
        EXPECT_FALSE(r.header("Authorization"));
        break;
    case ModelStyle::gemini:
        EXPECT_EQ(r.header("x-goog-api-key").value_or(""), kKey);
        EXPECT_EQ(r.target.find("key="), std::string::npos) << r.target;
        EXPECT_EQ(r.target.substr(r.target.find('?')), "?alt=sse");
        EXPECT_FALSE(r.header("Authorization"));
        break;
    default:
        EXPECT_EQ(r.header("Authorization").value_or(""), bearer);
        break;
    }
    EXPECT_EQ(r.target.find(kKey), std::string::npos) << "the key went into the address";
}

} // namespace

class WireStyles : public QexBaseEngine, public ::testing::WithParamInterface<ModelStyle> {
protected:
    void SetUp() override {
        engine = start(false, {{"WIRE_TEST_KEY", kKey}}, kToken);
        client = engine->connectProven();
        ASSERT_TRUE(client);
        ws = home.path() / "ws";
        std::filesystem::create_directories(ws);
    }

    json send(const std::string& session, const std::string& text) const {
        return {{"sessionId", session},
                {"text", text},
                {"workspaceRoot", ws.string()},
                {"reasoningEffort", "high"},
                {"modelConfig",
                 {{"provider", "acme"},
                  {"modelId", "m-1"},
                  {"apiProtocol", styleName(GetParam())},
                  {"baseURL", server.baseUrl() + address(GetParam()).base},
                  {"apiKeyEnvName", "WIRE_TEST_KEY"}}}};
    }

    ScriptedModelServer server{GetParam()};
    std::unique_ptr<EngineProcess> engine;
    std::unique_ptr<LineClient> client;
    std::filesystem::path ws;
};

TEST_P(WireStyles, AStreamedReplyWithReasoningAndKeepAlivesReachesTheClientAsTextDeltas) {
    const ModelStyle style = GetParam();
    server.enqueue(
        ModelScript().reasoning("let me think").keepAlive().delta("Hel").keepAlive().delta("lo").done());
    server.enqueue(ModelScript::text({"again"}));
    auto lines = runTurn(*client, send("s1", "hi there"));
    EXPECT_EQ(seen(lines), (std::vector<std::string>{"delta:Hel", "delta:lo", "done"}));
    runTurn(*client, send("s1", "and now?"));

    ASSERT_EQ(server.requests().size(), 2u);
    const auto requests = server.requests();
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path(), address(style).path);
    expectKeyHeaders(style, r);
    Asked a = read(style, body(server, 0));
    if (style != ModelStyle::gemini) {
        EXPECT_EQ(a.model, "m-1");
    }
    EXPECT_EQ(a.tools, (std::vector<std::string>{"read_file", "write_file", "bash"}));
    EXPECT_TRUE(a.lastUserText.ends_with("hi there")) << a.lastUserText;
    // The reasoning setting in the style's own knob (Mistral's has none).
    const json expectedKnob = [&]() -> json {
        switch (style) {
        case ModelStyle::completions:
            return "high";
        case ModelStyle::responses:
            return {{"effort", "high"}};
        case ModelStyle::anthropic:
            return {{"type", "enabled"}, {"budget_tokens", 16384}};
        case ModelStyle::gemini:
            return {{"thinkingConfig", {{"thinkingBudget", 16384}, {"includeThoughts", true}}}};
        case ModelStyle::mistral:
            return nullptr;
        }
        return nullptr;
    }();
    EXPECT_EQ(a.reasoning, expectedKnob);
    // The next turn carries the reply, and not its reasoning, as history.
    const std::string second = server.requests()[1].body;
    EXPECT_NE(second.find("\"Hello\""), std::string::npos) << second;
    EXPECT_EQ(second.find("let me think"), std::string::npos) << second;
    EXPECT_EQ(engine->logText().find(kKey), std::string::npos);
}

TEST_P(WireStyles, SeveralToolCallsOfOneAnswerRunBehindApprovalAndTheirResultsGoBackInTheStylesForm) {
    const ModelStyle style = GetParam();
    writeFile(ws / "a.txt", "A-content");
    server.enqueue(ModelScript()
                       .reasoning("weighing it")
                       .delta("Looking. ")
                       .toolCall("c1", "read_file", R"({"path":"a.txt"})")
                       .toolCall("c2", "write_file", R"({"path":"out.txt","content":"xyz"})")
                       .done());
    server.enqueue(ModelScript().toolCall("c3", "bash", R"({"command":"rm -rf ."})").done());
    server.enqueue(ModelScript::text({"All done"}));
    std::vector<json> lines;
    {
        // "once" for the write, "deny" for the shell command.
        auto resp = client->request("turn/send", send("s1", "go"));
        ASSERT_TRUE(resp && resp->contains("result"));
        const std::string id = (*resp)["result"]["turnId"];
        int asked = 0;
        for (;;) {
            auto line = client->readJson(30s);
            ASSERT_TRUE(line) << "no end of turn";
            if (line->value("method", "") == "approval/request") {
                client->send({{"jsonrpc", "2.0"},
                              {"id", (*line)["id"]},
                              {"result", {{"decision", asked++ == 0 ? "once" : "deny"}}}});
                lines.push_back(*line);
                continue;
            }
            if ((*line)["params"].value("turnId", "") != id)
                continue;
            lines.push_back(*line);
            const std::string m = line->value("method", "");
            if (m == "turn.done" || m == "turn.failed" || m == "turn.stopped")
                break;
        }
    }
    EXPECT_EQ(seen(lines),
              (std::vector<std::string>{"delta:Looking. ", "tool:read_file:running", "tool:read_file:done",
                                        "tool:write_file:pending_approval", "ask", "tool:write_file:running",
                                        "tool:write_file:done", "tool:bash:pending_approval", "ask",
                                        "tool:bash:denied", "delta:All done", "done"}));
    EXPECT_EQ(readFile(ws / "out.txt"), "xyz");
    EXPECT_TRUE(std::filesystem::exists(ws / "a.txt"));

    ASSERT_EQ(server.requests().size(), 3u);
    Asked second = read(style, body(server, 1));
    ASSERT_EQ(second.calls.size(), 2u);
    EXPECT_EQ(second.calls[0], (std::pair<std::string, json>{"c1", {{"path", "a.txt"}}}));
    EXPECT_EQ(second.calls[1],
              (std::pair<std::string, json>{"c2", {{"path", "out.txt"}, {"content", "xyz"}}}));
    EXPECT_EQ(second.results, (std::vector<std::pair<std::string, std::string>>{
                                  {"c1", "A-content"}, {"c2", "wrote 3 bytes to out.txt"}}));
    // Where the style hands reasoning back with the calls it led to.
    const bool handsBack = style == ModelStyle::completions || style == ModelStyle::anthropic;
    EXPECT_EQ(second.reasoningBack, handsBack ? "weighing it" : "");
    Asked third = read(style, body(server, 2));
    ASSERT_EQ(third.results.size(), 3u);
    EXPECT_EQ(third.results[2], (std::pair<std::string, std::string>{"c3", "denied by the user"}));
    for (const auto& r : server.requests())
        expectKeyHeaders(style, r);
}

// A model without the reasoning knob (or without the value sent) refuses
// the request with a 400 that names it: the round is asked again without
// the knob, and so are the turn's later rounds. A style that sends no knob
// fails on such an answer as on any 400.
TEST_P(WireStyles, AModelThatRefusesTheReasoningKnobIsAskedAgainWithoutIt) {
    const ModelStyle style = GetParam();
    writeFile(ws / "a.txt", "A");
    // The knob named in the message, or only as the member blamed.
    const char* refusals[] = {
        R"({"error":{"message":"Unsupported parameter: 'reasoning.effort' is not supported with this model.","type":"invalid_request_error","param":"reasoning.effort","code":"unsupported_parameter"}})",
        R"({"error":{"message":"Invalid value: 'high'. Supported values are: 'low' and 'medium'.","type":"invalid_request_error","param":"reasoning_effort","code":"invalid_value"}})",
    };
    for (const char* refusal : refusals) {
        SCOPED_TRACE(refusal);
        const size_t before = server.requests().size();
        server.enqueue(ModelScript::error(400, refusal));
        if (style == ModelStyle::mistral) {
            EXPECT_EQ(seen(runTurn(*client, send("s1", "hi"))),
                      (std::vector<std::string>{"failed:NETWORK_TIMEOUT"}));
            EXPECT_EQ(server.requests().size(), before + 1);
            continue;
        }
        server.enqueue(ModelScript().toolCall("c1", "read_file", R"({"path":"a.txt"})").done());
        server.enqueue(ModelScript::text({"fine"}));
        EXPECT_EQ(seen(runTurn(*client, send("s1", "hi"))),
                  (std::vector<std::string>{"tool:read_file:running", "tool:read_file:done", "delta:fine",
                                            "done"}));
        ASSERT_EQ(server.requests().size(), before + 3);
        EXPECT_NE(read(style, body(server, before)).reasoning, json(nullptr));
        EXPECT_EQ(read(style, body(server, before + 1)).reasoning, json(nullptr));
        EXPECT_EQ(read(style, body(server, before + 2)).reasoning, json(nullptr));
        EXPECT_NE(engine->logText().find("model.reasoning_refused"), std::string::npos);
    }
}

TEST_P(WireStyles, EachKindOfFailureEndsTheTurnWithItsCode) {
    const ModelStyle style = GetParam();
    const bool completions = style == ModelStyle::completions;
    struct Case {
        const char* name;
        ModelScript script;
        std::vector<std::string> expected;
        std::string logged; // in the failed turn's log line
    };
    const std::vector<Case> cases = {
        {"401", ModelScript::error(401), {"failed:AUTH_INVALID_KEY"}, "kind=auth http=401"},
        {"403", ModelScript::error(403), {"failed:AUTH_INVALID_KEY"}, "kind=auth http=403"},
        {"404", ModelScript::error(404), {"failed:MODEL_UNAVAILABLE"}, "kind=model_unavailable http=404"},
        {"429", ModelScript::error(429), {"failed:MODEL_UNAVAILABLE"}, "kind=model_unavailable http=429"},
        {"529", ModelScript::error(529), {"failed:MODEL_UNAVAILABLE"}, "kind=model_unavailable http=529"},
        // Google's answer to a key it does not know is a 400 whose details
        // name the reason; any other 400 is the request's fault.
        {"400 key not valid",
         ModelScript::error(
             400,
             R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT","details":[{"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":"API_KEY_INVALID","domain":"googleapis.com"}]}})"),
         {"failed:AUTH_INVALID_KEY"},
         "kind=auth http=400"},
        {"400", ModelScript::error(400), {"failed:NETWORK_TIMEOUT"}, "kind=network http=400"},
        {"500", ModelScript::error(500), {"failed:NETWORK_TIMEOUT"}, "kind=network http=500"},
        {"503", ModelScript::error(503), {"failed:NETWORK_TIMEOUT"}, "kind=network http=503"},
        {"error event",
         ModelScript().delta("par").errorEvent("Overloaded sk-secret-123456").delta("never").done(),
         {"delta:par", "failed:NETWORK_TIMEOUT"},
         "Overloaded [REDACTED]"},
        {"cut", ModelScript().delta("par").close(), {"delta:par", "failed:NETWORK_TIMEOUT"}, "kind=network"},
        // A 200 whose body holds no event at all (a plain JSON body in place
        // of the stream) is no answer in any style.
        {"nothing streamed",
         ModelScript().raw("{\"error\":{\"message\":\"busy\"}}\n"),
         {"failed:NETWORK_TIMEOUT"},
         "kind=network"},
        // Chat completions counts a body without "[DONE]" as ended; the
        // other styles have a final event to wait for.
        {"no final event", ModelScript().delta("par"),
         completions ? std::vector<std::string>{"delta:par", "done"}
                     : std::vector<std::string>{"delta:par", "failed:NETWORK_TIMEOUT"},
         completions ? "" : "the stream ended before"},
        {"malformed", ModelScript().delta("par").raw("data: {not json\n\n").delta("more").done(),
         completions ? std::vector<std::string>{"delta:par", "delta:more", "done"}
                     : std::vector<std::string>{"delta:par", "failed:NETWORK_TIMEOUT"},
         completions ? "" : "not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.script);
        const size_t logBefore = engine->logText().size();
        EXPECT_EQ(seen(runTurn(*client, send(std::string("f-") + c.name, "hi"))), c.expected);
        const std::string log = engine->logText().substr(logBefore);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(log.find("sk-secret"), std::string::npos) << log;
    }
    EXPECT_EQ(engine->logText().find(kKey), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(AllStyles, WireStyles, ::testing::ValuesIn(mirel::testing::allModelStyles()),
                         [](const auto& info) {
                             std::string n = styleName(info.param);
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });
