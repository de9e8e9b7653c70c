#include <set>
#include <thread>
#include <vector>

#include <QUrl>
#include <gtest/gtest.h>

#include "Protocol/JsonReader.h"
#include "Settings/Defaults.h"
#include "Settings/QexProviderCatalog.h"
#include "Settings/TarnwellService.h"

using namespace mirel;

TEST(ModelAPIProtocol, RawValuesMatchExactlyAndListInOrder) {
    ASSERT_EQ(allCases<ModelAPIProtocol>().size(), 5u);
    EXPECT_EQ(allCases<ModelAPIProtocol>().front(), ModelAPIProtocol::openaiCompletions);
    EXPECT_EQ(allCases<ModelAPIProtocol>().back(), ModelAPIProtocol::mistralConversations);

    const std::pair<ModelAPIProtocol, const char*> table[] = {
        {ModelAPIProtocol::openaiCompletions, "openai-completions"},
        {ModelAPIProtocol::openaiResponses, "openai-responses"},
        {ModelAPIProtocol::anthropicMessages, "anthropic-messages"},
        {ModelAPIProtocol::googleGenerativeAI, "google-generative-ai"},
        {ModelAPIProtocol::mistralConversations, "mistral-conversations"},
    };
    for (const auto& [protocol, raw] : table) {
        EXPECT_EQ(rawValue(protocol), raw);
        EXPECT_EQ(fromRawValue<ModelAPIProtocol>(raw), protocol);
        nlohmann::json j = protocol;
        EXPECT_EQ(j, raw);
        EXPECT_EQ(j.get<ModelAPIProtocol>(), protocol);
    }
    for (const char* bad :
         {"OpenAI-Completions", " openai-completions", "openai-completions ", "", "openai"}) {
        EXPECT_FALSE(fromRawValue<ModelAPIProtocol>(bad).has_value()) << bad;
        EXPECT_THROW(nlohmann::json(bad).get<ModelAPIProtocol>(), JsonReadError) << bad;
    }
    EXPECT_THROW(nlohmann::json(3).get<ModelAPIProtocol>(), JsonReadError);
    EXPECT_EQ(ModelAPIProtocols::displayName(ModelAPIProtocol::googleGenerativeAI), "Google Gemini");
    EXPECT_EQ(ModelAPIProtocols::displayName(ModelAPIProtocol::openaiCompletions), "OpenAI Chat Completions");
}

TEST(QexProviderCatalog, FifteenRowsWithUsableDefaults) {
    const auto& all = QexProviderCatalog::all();
    ASSERT_EQ(all.size(), 15u);
    EXPECT_EQ(all.front().id, "openai");
    EXPECT_EQ(all.back().id, "custom");
    EXPECT_TRUE(all.back().suggestedModels.empty());
    EXPECT_EQ(all.front().defaultBaseURL, all.back().defaultBaseURL);

    std::set<QString> ids;
    for (const auto& row : all) {
        SCOPED_TRACE(row.id.toStdString());
        EXPECT_TRUE(ids.insert(row.id).second) << "duplicate id";
        const QUrl url(row.defaultBaseURL, QUrl::StrictMode);
        EXPECT_TRUE(url.isValid());
        EXPECT_FALSE(row.defaultBaseURL.endsWith('/'));
        // Every row but the local gateway is reached over TLS.
        if (row.id == "antigravity") {
            EXPECT_EQ(url.scheme(), "http");
            EXPECT_EQ(url.host(), "127.0.0.1");
            EXPECT_EQ(url.port(), 8045);
            EXPECT_EQ(url.path(), "/v1");
        } else {
            EXPECT_EQ(url.scheme(), "https");
        }
        EXPECT_FALSE(row.apiKeyEnvName.isEmpty());
        EXPECT_EQ(QexProviderCatalog::find(row.id), &row);
    }
    EXPECT_EQ(QexProviderCatalog::find("nope"), nullptr);

    const auto* anthropic = QexProviderCatalog::find("anthropic");
    ASSERT_NE(anthropic, nullptr);
    EXPECT_EQ(anthropic->defaultProtocol, ModelAPIProtocol::anthropicMessages);
    EXPECT_EQ(QUrl(anthropic->defaultBaseURL).path(), "");
    EXPECT_EQ(QUrl(QexProviderCatalog::find("google")->defaultBaseURL).path(), "/v1beta");
    EXPECT_EQ(QUrl(QexProviderCatalog::find("minimax-cn")->defaultBaseURL).path(), "/anthropic");

    const auto* tarnwell = QexProviderCatalog::find("tarnwell");
    ASSERT_NE(tarnwell, nullptr);
    EXPECT_EQ(tarnwell->defaultBaseURL, TarnwellService::defaultBaseURL());
    EXPECT_EQ(tarnwell->apiKeyEnvName, "TARNWELL_API_KEY");
    EXPECT_EQ(tarnwell->suggestedModels,
              (std::vector<QexSuggestedModel>{{"Tarnwell-M5.1-Lite", "tarnwell-lite"},
                                              {"Tarnwell-M5-Pro", "tarnwell-m5-pro"}}));
}

TEST(QexProviderCatalog, BuiltOnceAndSharedAcrossThreads) {
    std::vector<const void*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &QexProviderCatalog::all(); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const void* p : seen) {
        EXPECT_EQ(p, &QexProviderCatalog::all());
    }
    EXPECT_EQ(QexProviderCatalog::all(), QexProviderCatalog::all());
}

TEST(QexSuggestedModel, IdentityIsModelIdEqualityIsBothFields) {
    const QexSuggestedModel a{"One", "m-1"};
    const QexSuggestedModel b{"Other", "m-1"};
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
}

TEST(TarnwellService, BaseAddressIsASettingWithThePublicDefault) {
    InMemoryDefaults defaults;
    EXPECT_EQ(TarnwellService::baseURL(defaults), TarnwellService::defaultBaseURL());
    defaults.setValue(TarnwellService::baseURLKey, "   ");
    EXPECT_EQ(TarnwellService::baseURL(defaults), TarnwellService::defaultBaseURL());
    defaults.setValue(TarnwellService::baseURLKey, " http://127.0.0.1:8123// ");
    EXPECT_EQ(TarnwellService::baseURL(defaults), "http://127.0.0.1:8123");
}
