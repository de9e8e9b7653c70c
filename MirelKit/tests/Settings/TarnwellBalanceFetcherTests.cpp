#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "LocalHttpServer.h"
#include "Logging/InMemoryLogSink.h"
#include "Protocol/JsonReader.h"
#include "Protocol/MirelErrorCode.h"
#include "Settings/Defaults.h"
#include "Settings/TarnwellBalanceFetcher.h"
#include "SettingsTestSupport.h"

using namespace mirel;
using mirel::settings_test::codeOf;
using mirel::testing::HttpResponder;
using mirel::testing::LocalHttpServer;
namespace mt = mirel::testing;
using namespace std::chrono_literals;

namespace {

AccountBalance parse(const std::string& body) {
    return TarnwellBalanceFetcher::parse(QByteArray::fromStdString(body));
}

} // namespace

TEST(TarnwellBalanceFetcher, AsksTheConfiguredServiceWithABearerKey) {
    LocalHttpServer server([](const mt::HttpRequest&, HttpResponder& res) {
        res.respondJson(200,
                        R"({"is_available":true,"balance_infos":[{"currency":"CNY","total_balance":"110.00",
            "granted_balance":"10.00","topped_up_balance":"100.00"}]})");
    });
    InMemoryDefaults defaults;
    defaults.setValue(TarnwellService::baseURLKey, QString::fromStdString(server.baseUrl() + "/"));
    auto sink = std::make_shared<InMemoryLogSink>();

    const auto balance =
        TarnwellBalanceFetcher::fetch(" tk-1 \n", {}, sink, TarnwellService::baseURL(defaults));
    EXPECT_EQ(balance, (AccountBalance{"CNY", "110.00", "10.00", "100.00"}));
    EXPECT_TRUE(sink->events().empty()) << "nothing is logged on success";

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/user/balance");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer tk-1");

    const auto request = TarnwellBalanceFetcher::buildRequest("k");
    EXPECT_EQ(request.timeout, 60000ms);
    EXPECT_EQ(request.url.toString(), TarnwellService::defaultBaseURL() + "/user/balance");
    EXPECT_EQ(request.url.scheme(), "https");
    EXPECT_EQ(request.headers, (UrlHeaders{{"Authorization", "Bearer k"}}));
}

TEST(TarnwellBalanceFetcher, ParsesTheFirstBalance) {
    struct Case {
        const char* name;
        const char* body;
        AccountBalance expected;
    };
    const Case cases[] = {
        {"first of two",
         R"({"balance_infos":[{"currency":"USD","total_balance":"1"},{"currency":"CNY"}]})",
         {"USD", "1", "0", "0"}},
        {"number with a fraction",
         R"({"balance_infos":[{"total_balance":12.5}]})",
         {"CNY", "12.5", "0", "0"}},
        {"whole numbers",
         R"({"balance_infos":[{"granted_balance":3,"topped_up_balance":-2}]})",
         {"CNY", "0", "3", "-2"}},
        {"null and other types use defaults",
         R"({"balance_infos":[{"currency":null,"total_balance":true,"granted_balance":{}}]})",
         {"CNY", "0", "0", "0"}},
        {"text kept exactly",
         R"({"balance_infos":[{"currency":" cny ","total_balance":"007.50"}]})",
         {" cny ", "007.50", "0", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.body), c.expected);
    }
    for (const char* bad :
         {R"({"balance_infos":[]})", R"({"balance_infos":{}})", R"({"balance_infos":["x"]})",
          R"({"balance_infos":[{},1]})", R"({})", R"([{"currency":"CNY"}])"}) {
        EXPECT_EQ(codeOf([&] { parse(bad); }), MirelErrorCode::invalidProtocolFrame) << bad;
    }
    EXPECT_THROW(parse("not json"), JsonReadError);
}

TEST(TarnwellBalanceFetcher, FailuresAreLoggedWithTheirOwnCodes) {
    struct Case {
        const char* name;
        std::function<void(HttpResponder&)> answer;
        MirelErrorCode code;
        const char* reason;
    };
    const Case cases[] = {
        {"401", [](HttpResponder& r) { r.respondJson(401, R"({"error":"unauthorized"})"); },
         MirelErrorCode::authInvalidKey, "AUTH_INVALID_KEY"},
        {"403", [](HttpResponder& r) { r.respond(403, ""); }, MirelErrorCode::authInvalidKey,
         "AUTH_INVALID_KEY"},
        {"402", [](HttpResponder& r) { r.respond(402, ""); }, MirelErrorCode::quotaExceeded,
         "QUOTA_EXCEEDED"},
        {"429", [](HttpResponder& r) { r.respond(429, ""); }, MirelErrorCode::rateLimited, "RATE_LIMITED"},
        {"503", [](HttpResponder& r) { r.respond(503, ""); }, MirelErrorCode::modelUnavailable,
         "MODEL_UNAVAILABLE"},
        {"empty balance list", [](HttpResponder& r) { r.respondJson(200, R"({"balance_infos":[]})"); },
         MirelErrorCode::invalidProtocolFrame, "INVALID_PROTOCOL_FRAME"},
        {"not JSON", [](HttpResponder& r) { r.respond(200, "<html>maintenance</html>", "text/html"); },
         MirelErrorCode::invalidProtocolFrame, "INVALID_PROTOCOL_FRAME"},
        {"connection dropped", [](HttpResponder& r) { r.close(); }, MirelErrorCode::networkTimeout,
         "transport"},
        {"stalled past the time-out", [](HttpResponder& r) { r.stall(); }, MirelErrorCode::networkTimeout,
         "transport"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server([&](const mt::HttpRequest&, HttpResponder& res) { c.answer(res); });
        auto sink = std::make_shared<InMemoryLogSink>();
        EXPECT_EQ(codeOf([&] {
                      // Only the stalled answer waits for the (shortened) time-out.
                      const auto timeout = std::string(c.reason) == "transport" ? 300ms : 30000ms;
                      TarnwellBalanceFetcher::fetch("k", {}, sink, QString::fromStdString(server.baseUrl()),
                                                    timeout);
                  }),
                  c.code);
        const auto events = sink->events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].level, "INFO");
        EXPECT_EQ(events[0].module, "settings.balance");
        EXPECT_EQ(events[0].event, "balance_failed");
        EXPECT_EQ(events[0].ts, "");
        EXPECT_EQ(events[0].fields, (LogFields{{"reason", c.reason}}));
    }
}

TEST(TarnwellBalanceFetcher, RefusesBeforeAnyRequest) {
    std::atomic<int> calls{0};
    const UrlLoader loader = [&](const UrlRequest& r) {
        ++calls;
        return UrlResponse{200, r.url, {}, R"({"balance_infos":[{}]})"};
    };
    auto sink = std::make_shared<InMemoryLogSink>();
    const std::pair<const char*, const char*> cases[] = {
        {" \n ", "https://api.example.test"},
        {"k\nX-Injected: 1", "https://api.example.test"},
        {"k", "http://api.example.test"},
        {"k", "  "},
    };
    for (const auto& [key, base] : cases) {
        SCOPED_TRACE(std::string(key) + " @ " + base);
        EXPECT_EQ(codeOf([&] { TarnwellBalanceFetcher::fetch(key, loader, sink, base); }),
                  MirelErrorCode::invalidParams);
    }
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(sink->events().empty());

    // A loader's own MirelError passes through, logged by its code.
    const UrlLoader refusing = [](const UrlRequest&) -> UrlResponse {
        throw MirelError(MirelErrorCode::runtimeCrashed);
    };
    EXPECT_EQ(codeOf([&] { TarnwellBalanceFetcher::fetch("k", refusing, sink); }),
              MirelErrorCode::runtimeCrashed);
    ASSERT_EQ(sink->events().size(), 1u);
    EXPECT_EQ(sink->events()[0].fields.at("reason"), "RUNTIME_CRASHED");
    EXPECT_EQ(TarnwellBalanceFetcher::fetch("k", loader, nullptr), AccountBalance{});
}
