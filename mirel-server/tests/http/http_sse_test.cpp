// The model-stream client against a scripted chat-completions server on
// 127.0.0.1, plus its text rules (URL, model aliases, key file, payloads).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "EnvVar.h"
#include "LocalHttpServer.h"
#include "ScriptedModelServer.h"
#include "TempDir.h"
#include "http_sse/endpoint.h"
#include "http_sse/payload.h"
#include "http_sse/stream.h"

using namespace mirel_server::http_sse;
using namespace mirel::testing;
using namespace std::chrono_literals;

namespace {

CancelFlag flag(bool v = false) {
    return std::make_shared<std::atomic<bool>>(v);
}

// Reads payloads to the end; an error is appended as "<error:N>".
std::vector<std::string> drain(SseSource& src) {
    std::vector<std::string> out;
    for (;;) {
        auto e = src.next_event();
        if (!e) {
            out.push_back("<error:" + std::to_string(static_cast<int>(e.error().kind)) + ">");
            return out;
        }
        if (!e->has_value())
            return out;
        out.push_back(**e);
    }
}

std::string errTag(SseErrorClass k) {
    return "<error:" + std::to_string(static_cast<int>(k)) + ">";
}

std::string gzip(const std::string& in) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(compressBound(in.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

} // namespace

TEST(CompletionsUrl, Table) {
    struct Case {
        const char* base;
        const char* url;
    } cases[] = {
        {"https://api.example.com", "https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/", "https://api.example.com/v1/chat/completions"},
        {"  https://api.example.com/v1/  ", "https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/v1", "https://api.example.com/v1/chat/completions"},
        {"https://x/openai/chat/completions/", "https://x/openai/chat/completions"},
        {"https://x/v2", "https://x/v2/v1/chat/completions"},
        {"/chat/completions", "/chat/completions/v1/chat/completions"},
        {"", "/v1/chat/completions"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(completions_url(c.base), c.url) << c.base;
}

TEST(ResolveApiModel, Table) {
    struct Case {
        std::optional<std::string> requested;
        const char* sent;
    } cases[] = {
        {std::nullopt, "dflt"},
        {"   ", "dflt"},
        {"", "dflt"},
        {" Tarnwell-M5.1-Lite ", "tarnwell-chat"},
        {"TARNWELL-LITE", "tarnwell-chat"},
        {"tarnwell-m5-pro", "tarnwell-reasoner"},
        {"  My-Model-X ", "My-Model-X"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_api_model(c.requested, "dflt"), c.sent);
}

TEST(KeyFileReader, Table) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> key;
    } cases[] = {
        {"plain entry", "refs:\n  TARNWELL_API_KEY: sk-abc\n", "sk-abc"},
        {"double quotes", "refs:\n  TARNWELL_API_KEY: \" sk-q \"\n", "sk-q"},
        {"single quotes", "refs:\n  TARNWELL_API_KEY: 'sk-s'\n", "sk-s"},
        {"empty quotes", "refs:\n  TARNWELL_API_KEY: \"\"\n", std::nullopt},
        {"unmatched quote kept", "refs:\n  TARNWELL_API_KEY: \"sk-u\n", "\"sk-u"},
        {"lone quote kept", "refs:\n  TARNWELL_API_KEY: \"\n", "\""},
        {"trailing comment kept", "refs:\n  TARNWELL_API_KEY: sk-c # note\n", "sk-c # note"},
        {"empty value ends the search", "refs:\n  TARNWELL_API_KEY:\n  TARNWELL_API_KEY: later\n",
         std::nullopt},
        {"comment value", "refs:\n  TARNWELL_API_KEY: # none\n", std::nullopt},
        {"outside the section", "TARNWELL_API_KEY: sk-out\nrefs:\n  OTHER: x\n", std::nullopt},
        {"section ended by a first-column line", "refs:\nother:\n  TARNWELL_API_KEY: sk-x\n", std::nullopt},
        {"comments and blank lines keep it open", "refs: # keys\n\n# c\n  TARNWELL_API_KEY: sk-k\n", "sk-k"},
        {"CRLF line ends", "refs:\r\n  TARNWELL_API_KEY: sk-crlf\r\n", "sk-crlf"},
        {"name is case-sensitive", "refs:\n  tarnwell_api_key: sk-l\n", std::nullopt},
        {"reopened section", "refs:\nx: 1\nrefs:\n\tTARNWELL_API_KEY: sk-tab\n", "sk-tab"},
        {"no refs line", "  TARNWELL_API_KEY: sk\n", std::nullopt},
        {"refs with text after", "refs: x\n  TARNWELL_API_KEY: sk\n", std::nullopt},
        {"no newline at end", "refs:\n  TARNWELL_API_KEY: sk-end", "sk-end"},
        {"unicode white space indents", "refs:\n\u3000TARNWELL_API_KEY: sk-u3000\n", "sk-u3000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_qex_credentials_yaml(c.text, "TARNWELL_API_KEY"), c.key) << c.name;
    EXPECT_EQ(parse_qex_credentials_yaml("refs:\n  : x\n", ""), std::nullopt);
}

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

TEST(LoopbackUrl, Table) {
    struct Case {
        const char* url;
        bool loopback;
    } cases[] = {
        {"http://127.0.0.1:8080", true},      {"http://127.1.2.3/v1", true},
        {"http://localhost", true},           {"http://LOCALHOST:9/x", true},
        {"http://[::1]:80/", true},           {"http://user@127.0.0.1", true},
        {"http://127.0.0.1.evil.com", false}, {"http://128.0.0.1", false},
        {"http://example.com", false},        {"http://evil.com/127.0.0.1", false},
        {"http://127.0.0.1@evil.com", false}, {"http://[::2]", false},
        {"http://127.0.0.256", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_loopback_url(c.url), c.loopback) << c.url;
}

TEST(FactoryFromEnv, EnvironmentAndKeyFilePaths) {
    TempHome home;
    writeFile(home.path() / ".qex/.credentials.yaml", "refs:\n  TARNWELL_API_KEY: sk-home\n");
    TempDir other;
    writeFile(other.path() / ".credentials.yaml", "refs:\n  TARNWELL_API_KEY: sk-other\n");
    EnvVar model("MIREL_LLM_MODEL", nullptr);
    {
        EnvVar base("MIREL_LLM_BASE_URL", " http://127.0.0.1:1 ");
        EnvVar key("MIREL_LLM_API_KEY", nullptr);
        auto f = EndpointSseFactory::from_env();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->base_url(), "http://127.0.0.1:1");
        EXPECT_EQ(f->api_key(), "");
        EXPECT_EQ(f->default_model(), "tarnwell-chat");
    }
    {
        // https with a blank key: no client, and the key file is not consulted.
        EnvVar base("MIREL_LLM_BASE_URL", "https://api.example.com");
        EnvVar key("MIREL_LLM_API_KEY", "  ");
        EXPECT_FALSE(EndpointSseFactory::from_env());
    }
    {
        EnvVar base("MIREL_LLM_BASE_URL", "https://api.example.com");
        EnvVar key("MIREL_LLM_API_KEY", " sk-env ");
        EnvVar m("MIREL_LLM_MODEL", "");
        auto f = EndpointSseFactory::from_env();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->api_key(), " sk-env ");
        EXPECT_EQ(f->default_model(), "");
    }
    EnvVar base("MIREL_LLM_BASE_URL", "   ");
    {
        EnvVar q("QEX_HOME", nullptr);
        EnvVar mq("MIREL_QEX_HOME", nullptr);
        auto f = EndpointSseFactory::from_env();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->base_url(), std::string(kDefaultEndpoint));
        EXPECT_EQ(f->api_key(), "sk-home");
        EXPECT_EQ(EndpointSseFactory::from_env_or_qex_home(other.path())->api_key(), "sk-other");
    }
    {
        EnvVar q("QEX_HOME", "  ");
        EnvVar mq("MIREL_QEX_HOME", other.path().c_str());
        EXPECT_EQ(EndpointSseFactory::from_env()->api_key(), "sk-home");
    }
    {
        EnvVar q("QEX_HOME", nullptr);
        EnvVar mq("MIREL_QEX_HOME", other.path().c_str());
        EXPECT_EQ(EndpointSseFactory::from_env()->api_key(), "sk-other");
    }
    {
        EnvVar q("QEX_HOME", (home.path() / "missing").c_str());
        EXPECT_FALSE(EndpointSseFactory::from_env());
    }
}

TEST(UnavailableFactory, AlwaysAuth) {
    UnavailableSseFactory f;
    auto r = f.open_with_model("hi", "m", flag(true));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SseErrorClass::Auth);
}

TEST(ModelStream, RequestShapeAndDeltas) {
    ScriptedModelServer model;
    model.enqueue(ModelScript::text({"Hel", "lo"}, 1ms));
    EndpointSseFactory f(model.baseUrl() + "/", "", "dflt");
    auto src = f.open_with_model("say \"hi\"", std::string(" tarnwell-lite "), flag());
    ASSERT_TRUE(src) << src.error().detail;
    auto events = drain(**src);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::get<TextDelta>(parse_openai_sse_data(events[0])).text, "Hel");
    EXPECT_EQ(events[2], "[DONE]");

    auto reqs = model.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path(), "/v1/chat/completions");
    EXPECT_EQ(reqs[0].header("Accept"), "text/event-stream");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(reqs[0].header("Authorization").has_value());
    EXPECT_EQ(
        reqs[0].body,
        R"({"messages":[{"content":"say \"hi\"","role":"user"}],"model":"tarnwell-chat","stream":true})");
}

TEST(ModelStream, KeyIsSentAsBearerToLoopbackAndRefusedElsewhereOverHttp) {
    ScriptedModelServer model;
    EndpointSseFactory f(model.baseUrl(), "sk-secret", "m");
    auto src = f.open("x", flag());
    ASSERT_TRUE(src);
    drain(**src);
    EXPECT_EQ(model.requests().at(0).header("Authorization"), "Bearer sk-secret");

    // No connection is even tried for a plain-HTTP host elsewhere.
    EndpointSseFactory remote("http://192.0.2.1:9", "sk-secret", "m");
    auto r = remote.open("x", flag());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SseErrorClass::Auth);
    EndpointSseFactory noKey("https://api.example.invalid", " ", "m");
    EXPECT_EQ(noKey.open("x", flag()).error().kind, SseErrorClass::Auth);
}

TEST(ModelStream, StatusClasses) {
    struct Case {
        int status;
        SseErrorClass kind;
    } cases[] = {{401, SseErrorClass::Auth},
                 {403, SseErrorClass::Auth},
                 {404, SseErrorClass::ModelUnavailable},
                 {429, SseErrorClass::ModelUnavailable},
                 {500, SseErrorClass::Network},
                 {400, SseErrorClass::Network},
                 {301, SseErrorClass::Network}};
    ScriptedModelServer model;
    EndpointSseFactory f(model.baseUrl(), "", "m");
    for (const auto& c : cases) {
        model.enqueue(ModelScript::error(c.status));
        auto r = f.open("x", flag());
        ASSERT_FALSE(r) << c.status;
        EXPECT_EQ(r.error().kind, c.kind) << c.status;
    }
}

TEST(ModelStream, EventFraming) {
    ScriptedModelServer model;
    EndpointSseFactory f(model.baseUrl(), "", "m");
    struct Case {
        const char* name;
        ModelScript script;
        std::vector<std::string> events;
    } cases[] = {
        {"two data lines join with a newline",
         ModelScript().raw("data: a\ndata:b \n\n").raw("data:\n\n"),
         {"a\nb", ""}},
        {"comments and other fields ignored",
         ModelScript().raw(": ping\nevent: x\nid: 1\ndata: p\r\n\r\n"),
         {"p"}},
        {"no blank line at the end",
         ModelScript().delta("x").delta("last").withoutFinalBlankLine(),
         {sseDeltaEvent("x").substr(6, sseDeltaEvent("x").size() - 7),
          sseDeltaEvent("last").substr(6, sseDeltaEvent("last").size() - 7)}},
        {"DONE ends reading", ModelScript().raw("data: [DONE]\n\ndata: after\n\n"), {"[DONE]"}},
        {"data without colon space is short", ModelScript().raw("data\ndata:\n\n"), {""}},
    };
    for (auto& c : cases) {
        model.enqueue(c.script);
        auto src = f.open("x", flag());
        ASSERT_TRUE(src) << c.name;
        EXPECT_EQ(drain(**src), c.events) << c.name;
    }
}

TEST(ModelStream, BrokenStreamsFailAsNetwork) {
    ScriptedModelServer model;
    EndpointSseFactory f(model.baseUrl(), "", "m", 400ms);
    // A stall past the deadline, a dropped connection, bytes that are not UTF-8.
    model.enqueue(ModelScript().delta("a").stall());
    model.enqueue(ModelScript().delta("a").close());
    model.enqueue(ModelScript().raw("data: \xff\xfe\n\n"));
    for (int i = 0; i < 3; ++i) {
        auto src = f.open("x", flag());
        ASSERT_TRUE(src) << i;
        auto events = drain(**src);
        EXPECT_EQ(events.back(), errTag(SseErrorClass::Network)) << i;
    }
    // A line that never ends is refused rather than buffered without bound.
    {
        LocalHttpServer endless([](const HttpRequest&, HttpResponder& res) {
            res.beginChunked(200, {{"Content-Type", "text/event-stream"}});
            std::string block(1 << 20, 'x');
            res.sendChunk("data: ");
            for (int i = 0; i < 40 && res.sendChunk(block); ++i) {
            }
            res.endChunked();
        });
        EndpointSseFactory big(endless.baseUrl(), "", "m");
        auto src = big.open("x", flag());
        ASSERT_TRUE(src);
        EXPECT_EQ(drain(**src).back(), errTag(SseErrorClass::Network));
    }
    // Nothing listening.
    EndpointSseFactory dead("http://127.0.0.1:1", "", "m");
    EXPECT_EQ(dead.open("x", flag()).error().kind, SseErrorClass::Network);
}

TEST(ModelStream, AbortIsSeenBeforeOpeningAndWhileTheModelIsSilent) {
    ScriptedModelServer model;
    EndpointSseFactory f(model.baseUrl(), "", "m");
    EXPECT_EQ(f.open("x", flag(true)).error().kind, SseErrorClass::Cancelled);
    EXPECT_EQ(model.requests().size(), 0u);

    model.enqueue(ModelScript().delta("a").stall());
    auto cancel = flag();
    auto src = f.open("x", cancel);
    ASSERT_TRUE(src);
    ASSERT_TRUE((*src)->next_event().has_value());
    std::thread t([&] {
        std::this_thread::sleep_for(50ms);
        cancel->store(true);
    });
    auto e = (*src)->next_event();
    t.join();
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().kind, SseErrorClass::Cancelled);
}

TEST(ModelStream, GzipBody) {
    std::string body = sseDeltaEvent("zipped") + "\n" + "data: [DONE]\n\n";
    LocalHttpServer server([&](const HttpRequest& req, HttpResponder& res) {
        if (req.header("Accept-Encoding").value_or("").find("gzip") == std::string::npos) {
            res.respond(400, "no gzip offered");
            return;
        }
        std::string z = gzip(body);
        res.beginChunked(200, {{"Content-Type", "text/event-stream"}, {"Content-Encoding", "gzip"}});
        // Split the compressed body over several chunks.
        for (size_t i = 0; i < z.size(); i += 7)
            res.sendChunk(z.substr(i, 7));
        res.endChunked();
    });
    EndpointSseFactory f(server.baseUrl(), "", "m");
    auto src = f.open("x", flag());
    ASSERT_TRUE(src);
    auto events = drain(**src);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<TextDelta>(parse_openai_sse_data(events[0])).text, "zipped");
}
