// The model endpoint's text rules (request address, each wire style's
// address, model aliases, key file, loopback hosts) and the factory's
// choice of endpoint from the environment and the key file.
#include <gtest/gtest.h>

#include "EnvVar.h"
#include "TempDir.h"
#include "http_sse/endpoint.h"
#include "http_sse/key_file.h"
#include "http_sse/model_names.h"
#include "http_sse/stream.h"
#include "http_sse/wire_style.h"

using namespace mirel_server::http_sse;
using namespace mirel::testing;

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

// A model's base address as each wire style completes it: its own API
// version kept whatever its number, the rest as for chat completions.
TEST(StyleUrl, Table) {
    struct Case {
        WireStyleId style;
        const char* base;
        const char* url;
    } cases[] = {
        {WireStyleId::openai_completions, "https://open.bigmodel.cn/api/coding/paas/v4",
         "https://open.bigmodel.cn/api/coding/paas/v4/chat/completions"},
        {WireStyleId::openai_completions, "https://api.z.ai/api/coding/paas/v4/",
         "https://api.z.ai/api/coding/paas/v4/chat/completions"},
        {WireStyleId::openai_completions, "https://x/compatible-mode/v1",
         "https://x/compatible-mode/v1/chat/completions"},
        {WireStyleId::openai_completions, "http://127.0.0.1:8045/v1",
         "http://127.0.0.1:8045/v1/chat/completions"},
        {WireStyleId::openai_completions, "https://x/api/v3/chat/completions",
         "https://x/api/v3/chat/completions"},
        {WireStyleId::openai_completions, "https://v4", "https://v4/v1/chat/completions"},
        {WireStyleId::openai_completions, "https://x/vision", "https://x/vision/v1/chat/completions"},
        {WireStyleId::openai_responses, "https://x/api/v3", "https://x/api/v3/responses"},
        {WireStyleId::openai_responses, "https://api.example.com/v1", "https://api.example.com/v1/responses"},
        {WireStyleId::anthropic_messages, "https://api.example.com", "https://api.example.com/v1/messages"},
        {WireStyleId::anthropic_messages, "https://x/anthropic", "https://x/anthropic/v1/messages"},
        {WireStyleId::anthropic_messages, "https://x/anthropic/v1", "https://x/anthropic/v1/messages"},
        {WireStyleId::mistral_conversations, "https://api.example.com",
         "https://api.example.com/v1/conversations"},
        {WireStyleId::mistral_conversations, "https://api.example.com/v2",
         "https://api.example.com/v2/conversations"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wire_style(c.style).request(c.base, "k", Conversation{}, RequestOptions{"m"}).url, c.url)
            << wire_style_name(c.style) << " " << c.base;
    }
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
