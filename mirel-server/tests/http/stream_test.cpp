// The model-stream client against a scripted chat-completions server on
// 127.0.0.1.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "HostileModel.h"
#include "LocalHttpServer.h"
#include "ScriptedModelServer.h"
#include "http_sse/bounds.h"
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

TEST(UnavailableFactory, AlwaysAuth) {
    UnavailableSseFactory f;
    auto r = f.open(prompt_body("hi", "m"), flag(true));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SseErrorClass::Auth);
}

TEST(ModelStream, RequestShapeAndDeltas) {
    ScriptedModelServer model;
    model.enqueue(ModelScript::text({"Hel", "lo"}, 1ms));
    EndpointSseFactory f(model.baseUrl() + "/", "", "dflt");
    auto src = f.open(prompt_body("say \"hi\"", std::string(" tarnwell-lite ")), flag());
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
    auto src = f.open(prompt_body("x", std::nullopt), flag());
    ASSERT_TRUE(src);
    drain(**src);
    EXPECT_EQ(model.requests().at(0).header("Authorization"), "Bearer sk-secret");

    // No connection is even tried for a plain-HTTP host elsewhere.
    EndpointSseFactory remote("http://192.0.2.1:9", "sk-secret", "m");
    auto r = remote.open(prompt_body("x", std::nullopt), flag());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SseErrorClass::Auth);
    EndpointSseFactory noKey("https://api.example.invalid", " ", "m");
    EXPECT_EQ(noKey.open(prompt_body("x", std::nullopt), flag()).error().kind, SseErrorClass::Auth);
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
        auto r = f.open(prompt_body("x", std::nullopt), flag());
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
        auto src = f.open(prompt_body("x", std::nullopt), flag());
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
        auto src = f.open(prompt_body("x", std::nullopt), flag());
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
        auto src = big.open(prompt_body("x", std::nullopt), flag());
        ASSERT_TRUE(src);
        EXPECT_EQ(drain(**src).back(), errTag(SseErrorClass::TooLarge));
    }
    // Nothing listening.
    EndpointSseFactory dead("http://127.0.0.1:1", "", "m");
    EXPECT_EQ(dead.open(prompt_body("x", std::nullopt), flag()).error().kind, SseErrorClass::Network);
}

TEST(ModelStream, AbortIsSeenBeforeOpeningAndWhileTheModelIsSilent) {
    ScriptedModelServer model;
    EndpointSseFactory f(model.baseUrl(), "", "m");
    EXPECT_EQ(f.open(prompt_body("x", std::nullopt), flag(true)).error().kind, SseErrorClass::Cancelled);
    EXPECT_EQ(model.requests().size(), 0u);

    model.enqueue(ModelScript().delta("a").stall());
    auto cancel = flag();
    auto src = f.open(prompt_body("x", std::nullopt), cancel);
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
    auto src = f.open(prompt_body("x", std::nullopt), flag());
    ASSERT_TRUE(src);
    auto events = drain(**src);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<TextDelta>(parse_openai_sse_data(events[0])).text, "zipped");
}

TEST(ModelStream, ARepliesPastItsBoundsFailsAsTooLarge) {
    namespace b = mirel_server::http_sse::bounds;
    // A gzip body of harmless comment lines that unpacks to more than the
    // body's bound, and one whose single event never ends.
    const std::string comment = ": " + std::string(4093, 'z') + "\n";
    const std::string bomb = gzipRepeated(comment, b::kMaxBodyBytes / comment.size() + 16);
    const std::string dataLine = "data: " + std::string(1017, 'd') + "\n";
    struct Case {
        const char* name;
        std::function<void(HttpResponder&)> serve;
    } cases[] = {
        {"a compressed body past the body's bound",
         [&](HttpResponder& res) {
             res.beginChunked(200, {{"Content-Type", "text/event-stream"}, {"Content-Encoding", "gzip"}});
             res.sendChunk(bomb);
             res.endChunked();
         }},
        {"an event whose data lines never end",
         [&](HttpResponder& res) {
             res.beginChunked(200, {{"Content-Type", "text/event-stream"}});
             std::string block;
             for (int i = 0; i < 1024; ++i)
                 block += dataLine;
             for (size_t sent = 0; sent <= b::kMaxEventBytes + block.size() && res.sendChunk(block);
                  sent += block.size()) {
             }
             res.endChunked();
         }},
    };
    for (auto& c : cases) {
        LocalHttpServer server([&](const HttpRequest&, HttpResponder& res) { c.serve(res); });
        EndpointSseFactory f(server.baseUrl(), "", "m", 120s);
        auto src = f.open(prompt_body("x", std::nullopt), flag());
        ASSERT_TRUE(src) << c.name;
        auto e = (*src)->next_event();
        while (e && e->has_value())
            e = (*src)->next_event();
        ASSERT_FALSE(e) << c.name;
        EXPECT_EQ(e.error().kind, SseErrorClass::TooLarge) << c.name;
        EXPECT_EQ(e.error().http_status, 200) << c.name;
    }
}

TEST(ModelStream, AnErrorStatusCarriesTheServicesMessageWithoutTheKey) {
    const std::string key = "sk-test-0123456789abcdefghijklmnopqrstuvwxyz";
    struct Case {
        int status;
        std::string body;
        std::string message;
    } cases[] = {
        {401,
         R"({"error":{"message":"Incorrect API key provided: )" + key +
             R"(.","type":"invalid_request_error"}})",
         "Incorrect API key provided: [REDACTED]."},
        {404, R"({"message":"model tarnwell-x does not exist"})", "model tarnwell-x does not exist"},
        {502, "bad gateway\n", "bad gateway"},
        {500, std::string(200000, 'x'), "[REDACTED]"},
    };
    for (const auto& c : cases) {
        LocalHttpServer server([&](const HttpRequest&, HttpResponder& res) {
            res.respond(c.status, c.body, "application/json");
        });
        EndpointSseFactory f(server.baseUrl(), key, "m");
        auto r = f.open(prompt_body("x", std::nullopt), flag());
        ASSERT_FALSE(r) << c.status;
        EXPECT_EQ(r.error().http_status, c.status);
        EXPECT_EQ(r.error().service_message, c.message) << c.status;
        EXPECT_EQ(r.error().service_message.find(key), std::string::npos);
    }
}
