#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "LocalHttpServer.h"
#include "Logging/InMemoryLogSink.h"
#include "Protocol/JsonReader.h"
#include "Protocol/MirelErrorCode.h"
#include "Settings/ProviderModelFetcher.h"
#include "SettingsTestSupport.h"

using namespace mirel;
using mirel::settings_test::codeOf;
using mirel::testing::HttpResponder;
using mirel::testing::LocalHttpServer;
namespace mt = mirel::testing;
using namespace std::chrono_literals;
using P = ModelAPIProtocol;
using Models = std::vector<QexSuggestedModel>;

namespace {

QString base(const LocalHttpServer& server, const std::string& path = "") {
    return QString::fromStdString(server.baseUrl() + path);
}

Models parse(const std::string& body, P protocol = P::openaiCompletions) {
    return ProviderModelFetcher::parseModels(QByteArray::fromStdString(body), protocol);
}

} // namespace

TEST(ProviderModelFetcher, EndpointAddressPerWireStyle) {
    struct Case {
        const char* base;
        P protocol;
        const char* expected; // nullptr: no address
    };
    const Case cases[] = {
        {"https://api.example.test/v1///", P::openaiCompletions, "https://api.example.test/v1/models"},
        {" \n https://api.example.test/v1 \t", P::openaiResponses, "https://api.example.test/v1/models"},
        {"https://api.example.test/v1", P::anthropicMessages, "https://api.example.test/v1/models"},
        {"https://api.example.test/V1", P::anthropicMessages, "https://api.example.test/V1/v1/models"},
        {"https://api.example.test", P::anthropicMessages, "https://api.example.test/v1/models"},
        {"https://api.example.test/anthropic/", P::anthropicMessages,
         "https://api.example.test/anthropic/v1/models"},
        {"https://api.example.test/v1beta", P::googleGenerativeAI, "https://api.example.test/v1beta/models"},
        {"https://api.example.test", P::mistralConversations, "https://api.example.test/models"},
        {"http://127.0.0.1:8045/v1", P::openaiCompletions, "http://127.0.0.1:8045/v1/models"},
        {"   ", P::openaiCompletions, nullptr},
        {"///", P::openaiCompletions, nullptr},
        {"", P::anthropicMessages, nullptr},
        {"not an address", P::openaiCompletions, nullptr},
        {"https://exa mple.test", P::openaiCompletions, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        const auto url = ProviderModelFetcher::modelsEndpointURL(QString::fromUtf8(c.base), c.protocol);
        if (c.expected) {
            ASSERT_TRUE(url.has_value());
            EXPECT_EQ(url->toString().toStdString(), c.expected);
        } else {
            EXPECT_FALSE(url.has_value());
        }
    }
    // Every catalogue row yields an address its key may be sent to.
    for (const auto& row : QexProviderCatalog::all()) {
        SCOPED_TRACE(row.id.toStdString());
        EXPECT_NO_THROW(ProviderModelFetcher::buildRequest(row.defaultBaseURL, row.defaultProtocol, "k"));
    }
}

TEST(ProviderModelFetcher, RequestCarriesTheTrimmedKeyInTheStyleHeader) {
    struct Case {
        P protocol;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
    };
    const Case cases[] = {
        {P::openaiCompletions, {{"Authorization", "Bearer k-1"}}},
        {P::openaiResponses, {{"Authorization", "Bearer k-1"}}},
        {P::mistralConversations, {{"Authorization", "Bearer k-1"}}},
        {P::anthropicMessages, {{"x-api-key", "k-1"}, {"anthropic-version", "2023-06-01"}}},
        {P::googleGenerativeAI, {{"x-goog-api-key", "k-1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.protocol).toStdString());
        const auto r =
            ProviderModelFetcher::buildRequest("https://api.example.test/v1", c.protocol, " k-1\n");
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.headers, c.headers);
        EXPECT_EQ(r.timeout, 12000ms);
    }
    EXPECT_EQ(ProviderModelFetcher::buildRequest("https://h.test", P::openaiCompletions, "k", 250ms).timeout,
              250ms);

    struct Bad {
        const char* name;
        const char* base;
        const char* key;
    };
    const Bad bads[] = {
        {"blank key", "https://h.test", " \n\t "},
        {"empty key", "https://h.test", ""},
        {"key with a line break inside", "https://h.test", "k\r\nX-Other: 1"},
        {"blank base", "  ", "k"},
        {"key in the clear to a remote host", "http://api.example.test/v1", "k"},
        {"other scheme", "ftp://127.0.0.1/v1", "k"},
    };
    for (const auto& b : bads) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(codeOf([&] { ProviderModelFetcher::buildRequest(b.base, P::openaiCompletions, b.key); }),
                  MirelErrorCode::invalidParams);
    }
}

// The path, headers and key placement of each wire style, and the answer
// shape it reads, against a real HTTP server.
TEST(ProviderModelFetcher, FetchSpeaksEachWireStyle) {
    struct Case {
        P protocol;
        std::string basePath;
        std::string expectedPath;
        std::vector<std::pair<std::string, std::string>> headers;
        std::vector<std::string> absentHeaders;
        std::string answer;
        Models expected;
    };
    const std::string openAIAnswer =
        R"({"object":"list","data":[{"id":"m-10","object":"model"},{"id":"m-9","display_name":"Nine"}]})";
    const Case cases[] = {
        {P::openaiCompletions,
         "/v1/",
         "/v1/models",
         {{"authorization", "Bearer sk-1"}},
         {"x-api-key", "x-goog-api-key"},
         openAIAnswer,
         {{"Nine", "m-9"}, {"m-10", "m-10"}}},
        {P::openaiResponses,
         "/v1",
         "/v1/models",
         {{"authorization", "Bearer sk-1"}},
         {"x-api-key"},
         openAIAnswer,
         {{"Nine", "m-9"}, {"m-10", "m-10"}}},
        {P::mistralConversations,
         "",
         "/models",
         {{"authorization", "Bearer sk-1"}},
         {"x-api-key"},
         R"({"object":"list","data":[{"id":"codestral-latest","name":"Codestral"}]})",
         {{"Codestral", "codestral-latest"}}},
        {P::anthropicMessages,
         "",
         "/v1/models",
         {{"x-api-key", "sk-1"}, {"anthropic-version", "2023-06-01"}},
         {"authorization"},
         R"({"data":[{"type":"model","id":"claude-sonnet-4-5","display_name":"Claude Sonnet 4.5"}],"has_more":false})",
         {{"Claude Sonnet 4.5", "claude-sonnet-4-5"}}},
        {P::anthropicMessages,
         "/anthropic",
         "/anthropic/v1/models",
         {{"x-api-key", "sk-1"}},
         {"authorization"},
         R"({"data":[{"id":"MiniMax-M3"}]})",
         {{"MiniMax-M3", "MiniMax-M3"}}},
        {P::googleGenerativeAI,
         "/v1beta",
         "/v1beta/models",
         {{"x-goog-api-key", "sk-1"}},
         {"authorization"},
         R"({"models":[{"name":"models/gemini-2.5-pro","displayName":"Gemini 2.5 Pro",
             "supportedGenerationMethods":["generateContent","countTokens"]},
            {"name":"models/embedding-001","supportedGenerationMethods":["embedContent"]}]})",
         {{"Gemini 2.5 Pro", "gemini-2.5-pro"}}},
    };
    LocalHttpServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.protocol).toStdString() + " " + c.basePath);
        server.clearRequests();
        server.setHandler(
            [&](const mt::HttpRequest&, HttpResponder& res) { res.respondJson(200, c.answer); });
        auto sink = std::make_shared<InMemoryLogSink>();
        const auto models =
            ProviderModelFetcher::fetch(base(server, c.basePath), c.protocol, "  sk-1 ", {}, sink);
        EXPECT_EQ(models, c.expected);

        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, "GET");
        EXPECT_EQ(seen[0].target, c.expectedPath);
        for (const auto& [name, value] : c.headers) {
            EXPECT_EQ(seen[0].header(name), value) << name;
        }
        for (const auto& name : c.absentHeaders) {
            EXPECT_FALSE(seen[0].header(name).has_value()) << name;
        }
        EXPECT_EQ(seen[0].target.find("sk-1"), std::string::npos) << "the key never goes into the address";

        const auto events = sink->events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].level, "INFO");
        EXPECT_EQ(events[0].module, "settings.models");
        EXPECT_EQ(events[0].event, "models_fetched");
        EXPECT_EQ(events[0].ts, "");
        EXPECT_EQ(events[0].fields, (LogFields{{"count", QString::number(c.expected.size())},
                                               {"protocol", rawValue(c.protocol)}}));
    }
}

TEST(ProviderModelFetcher, ParsesGoogleEntries) {
    const auto models = parse(R"({"models":[
        {"name":"models/b-2","displayName":"  Bee  ","supportedGenerationMethods":["generateContent"]},
        {"name":"models/no-gen","supportedGenerationMethods":["embedContent"]},
        {"name":"models/empty-gen","supportedGenerationMethods":[]},
        {"name":"models/odd-gen","supportedGenerationMethods":"generateContent"},
        {"name":"models/mixed-gen","supportedGenerationMethods":["embedContent", 3]},
        {"name":"a-1","displayName":"   "},
        {"name":"models/b-2","displayName":"Second b-2"},
        {"name":""},
        {"name":"models/"},
        {"displayName":"nameless"},
        {"name":7}
    ]})",
                              P::googleGenerativeAI);
    EXPECT_EQ(models,
              (Models{{"a-1", "a-1"}, {"Bee", "b-2"}, {"mixed-gen", "mixed-gen"}, {"odd-gen", "odd-gen"}}));

    for (const char* noList :
         {R"({})", R"({"models":{}})", R"({"models":[1,2]})", R"({"data":[{"id":"x"}]})"}) {
        EXPECT_TRUE(parse(noList, P::googleGenerativeAI).empty()) << noList;
    }
}

TEST(ProviderModelFetcher, ParsesDataOrModelsListsAndSortsById) {
    struct Case {
        const char* name;
        const char* body;
        Models expected;
    };
    const Case cases[] = {
        {"first of two equal ids wins",
         R"({"data":[{"id":"x","name":"First"},{"id":"x","name":"Second"}]})",
         {{"First", "x"}}},
        {"blank display_name gives the id even with a name",
         R"({"data":[{"id":"x","display_name":"  ","name":"Named"}]})",
         {{"x", "x"}}},
        {"display_name of another type falls back to name",
         R"({"data":[{"id":"x","display_name":5,"name":" Named "}]})",
         {{"Named", "x"}}},
        {"id kept untrimmed", R"({"data":[{"id":" x "}]})", {{" x ", " x "}}},
        {"entries without a usable id are skipped",
         R"({"data":[{"id":""},{"id":3},{"name":"n"},{"id":"ok"}]})",
         {{"ok", "ok"}}},
        {"models list when data is absent", R"({"models":[{"id":"m"}]})", {{"m", "m"}}},
        {"models list when data is no list of objects",
         R"({"data":[1],"models":[{"id":"m"}]})",
         {{"m", "m"}}},
        {"data wins over models", R"({"data":[{"id":"d"}],"models":[{"id":"m"}]})", {{"d", "d"}}},
        {"no usable list", R"({"data":"x","models":[{"id":"m"},"y"]})", {}},
        {"empty object", R"({})", {}},
        {"numbers by value, case twins in order",
         R"({"data":[{"id":"m-10"},{"id":"M-1","name":"upper"},{"id":"m-9"},{"id":"m-1","name":"lower"},{"id":"a"}]})",
         {{"a", "a"}, {"upper", "M-1"}, {"lower", "m-1"}, {"m-9", "m-9"}, {"m-10", "m-10"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.body), c.expected);
    }
    EXPECT_EQ(codeOf([] { parse(R"([{"id":"x"}])"); }), MirelErrorCode::invalidProtocolFrame);
    EXPECT_EQ(codeOf([] { parse(R"("text")", P::googleGenerativeAI); }),
              MirelErrorCode::invalidProtocolFrame);
    EXPECT_THROW(parse("<html>"), JsonReadError);
}

// Each failure is reported for what it is: a refused key is not a time-out.
TEST(ProviderModelFetcher, StatusesAndBodiesMapToTheirOwnCodes) {
    LocalHttpServer elsewhere(
        [](const mt::HttpRequest&, HttpResponder& res) { res.respondJson(200, R"({"data":[]})"); });
    const std::string elsewhereUrl = elsewhere.baseUrl() + "/models";
    struct Case {
        const char* name;
        int status;
        std::string body;
        MirelErrorCode code;
        const char* event; // the one WARN event expected, or nullptr for none
    };
    const Case cases[] = {
        {"401", 401, R"({"error":"bad key"})", MirelErrorCode::authInvalidKey, "models_fetch_http_error"},
        {"403", 403, "", MirelErrorCode::authInvalidKey, "models_fetch_http_error"},
        {"402", 402, "", MirelErrorCode::quotaExceeded, "models_fetch_http_error"},
        {"429", 429, "", MirelErrorCode::rateLimited, "models_fetch_http_error"},
        {"404", 404, "", MirelErrorCode::modelUnavailable, "models_fetch_http_error"},
        {"500", 500, "", MirelErrorCode::modelUnavailable, "models_fetch_http_error"},
        {"redirect elsewhere", 302, "", MirelErrorCode::modelUnavailable, "models_fetch_http_error"},
        {"not JSON", 200, "<html>gateway</html>", MirelErrorCode::invalidProtocolFrame,
         "models_fetch_failed"},
        {"JSON array", 200, "[]", MirelErrorCode::invalidProtocolFrame, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server([&](const mt::HttpRequest&, HttpResponder& res) {
            if (c.status == 302) {
                res.respond(302, {{"Location", elsewhereUrl}}, "");
            } else {
                res.respond(c.status, {{"Content-Type", "application/json"}}, c.body);
            }
        });
        auto sink = std::make_shared<InMemoryLogSink>();
        EXPECT_EQ(codeOf([&] {
                      ProviderModelFetcher::fetch(base(server, "/v1"), P::openaiCompletions, "k", {}, sink);
                  }),
                  c.code);
        const auto events = sink->events();
        if (!c.event) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].level, "WARN");
        EXPECT_EQ(events[0].event, c.event);
        EXPECT_EQ(events[0].fields.at("protocol"), "openai-completions");
        if (std::string(c.event) == "models_fetch_http_error") {
            EXPECT_EQ(events[0].fields.at("status"), QString::number(c.status));
        }
    }
    EXPECT_EQ(elsewhere.requestCount(), 0u) << "the key never followed the redirect";
}

TEST(ProviderModelFetcher, TimeOutIsInjectableAndReportedAsOne) {
    LocalHttpServer server([](const mt::HttpRequest&, HttpResponder& res) { res.stall(); });
    auto sink = std::make_shared<InMemoryLogSink>();
    EXPECT_EQ(codeOf([&] {
                  ProviderModelFetcher::fetch(base(server, "/v1"), P::openaiCompletions, "k", {}, sink,
                                              300ms);
              }),
              MirelErrorCode::networkTimeout);
    const auto events = sink->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "models_fetch_failed");
    EXPECT_EQ(events[0].fields, (LogFields{{"reason", "transport"}, {"protocol", "openai-completions"}}));
}

TEST(ProviderModelFetcher, InjectedLoaderFailures) {
    std::atomic<int> calls{0};
    UrlRequest seen;
    auto sink = std::make_shared<InMemoryLogSink>();

    // No request at all for a blank key.
    const UrlLoader counting = [&](const UrlRequest& r) {
        ++calls;
        seen = r;
        return UrlResponse{200, r.url, {}, R"({"data":[{"id":"x"}]})"};
    };
    EXPECT_EQ(codeOf([&] {
                  ProviderModelFetcher::fetch("https://h.test", P::openaiCompletions, "  ", counting, sink);
              }),
              MirelErrorCode::invalidParams);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(
        ProviderModelFetcher::fetch("https://h.test/v1", P::googleGenerativeAI, "k", counting, sink).size(),
        0u);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(seen.url.toString(), "https://h.test/v1/models");
    EXPECT_EQ(seen.header("x-goog-api-key"), QByteArray("k"));

    const std::pair<UrlLoader, MirelErrorCode> failing[] = {
        {[](const UrlRequest&) -> UrlResponse { throw MirelError(MirelErrorCode::rateLimited); },
         MirelErrorCode::rateLimited},
        {[](const UrlRequest&) -> UrlResponse { throw std::runtime_error("socket gone"); },
         MirelErrorCode::networkTimeout},
        {[](const UrlRequest&) -> UrlResponse { throw HttpError(HttpError::Kind::unreachable, "no route"); },
         MirelErrorCode::networkTimeout},
        {[](const UrlRequest&) -> UrlResponse { throw HttpError(HttpError::Kind::bodyTooLarge, "huge"); },
         MirelErrorCode::invalidProtocolFrame},
        {[](const UrlRequest& r) {
             return UrlResponse{0, r.url, {}, "{}"};
         },
         MirelErrorCode::modelUnavailable},
    };
    for (const auto& [loader, code] : failing) {
        auto s = std::make_shared<InMemoryLogSink>();
        EXPECT_EQ(codeOf([&] {
                      ProviderModelFetcher::fetch("https://h.test", P::openaiCompletions, "k", loader, s);
                  }),
                  code);
        const auto events = s->events();
        if (code == MirelErrorCode::rateLimited) {
            EXPECT_TRUE(events.empty()) << "a MirelError from the loader passes through unlogged";
        } else if (code == MirelErrorCode::modelUnavailable) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].fields.at("status"), "0");
        } else {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].fields.at("reason"), "transport");
        }
    }
}
