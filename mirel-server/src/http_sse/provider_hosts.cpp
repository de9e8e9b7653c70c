#include "http_sse/provider_hosts.h"

#include "http_sse/endpoint.h"
#include "text/text_util.h"

namespace mirel_server::http_sse {

namespace {

struct ProviderKey {
    std::string_view key_name;
    std::string_view base_url;
};

// The provider catalogue's key names with their providers' base addresses
// (the "custom" row shares the first row's address).
constexpr ProviderKey kProviderKeys[] = {
    {"OPENAI_API_KEY", "https://api.openai.com/v1"},
    {"ANTHROPIC_API_KEY", "https://api.anthropic.com"},
    {"TARNWELL_API_KEY", kDefaultEndpoint},
    {"GEMINI_API_KEY", "https://generativelanguage.googleapis.com/v1beta"},
    {"ANTIGRAVITY_API_KEY", "http://127.0.0.1:8045/v1"},
    {"XAI_API_KEY", "https://api.x.ai/v1"},
    {"ZAI_CODING_CN_API_KEY", "https://open.bigmodel.cn/api/coding/paas/v4"},
    {"ZAI_API_KEY", "https://api.z.ai/api/coding/paas/v4"},
    {"MOONSHOT_API_KEY", "https://api.moonshot.cn/v1"},
    {"MINIMAX_CN_API_KEY", "https://api.minimaxi.com/anthropic"},
    {"QWEN_TOKEN_PLAN_CN_API_KEY", "https://dashscope.aliyuncs.com/compatible-mode/v1"},
    {"OPENROUTER_API_KEY", "https://openrouter.ai/api/v1"},
    {"GROQ_API_KEY", "https://api.groq.com/openai/v1"},
    {"MISTRAL_API_KEY", "https://api.mistral.ai"},
    {"CUSTOM_API_KEY", "https://api.openai.com/v1"},
};

bool host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

} // namespace

std::optional<Origin> url_origin(std::string_view url) {
    const std::string lower = text::ascii_lower(text::trim(url));
    Origin o;
    std::string_view rest;
    if (lower.starts_with("https://")) {
        o.scheme = "https";
        o.port = 443;
        rest = std::string_view(lower).substr(8);
    } else if (lower.starts_with("http://")) {
        o.scheme = "http";
        o.port = 80;
        rest = std::string_view(lower).substr(7);
    } else {
        return std::nullopt;
    }
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const size_t colon = authority.find(':');
    o.host = std::string(authority.substr(0, colon));
    if (o.host.empty() || o.host.size() > 253)
        return std::nullopt;
    for (char c : o.host) {
        if (!host_char(c))
            return std::nullopt;
    }
    if (colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5)
            return std::nullopt;
        int value = 0;
        for (char c : port) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value == 0 || value > 65535)
            return std::nullopt;
        o.port = value;
    }
    return o;
}

std::optional<Origin> provider_origin_of_key(std::string_view key_name) {
    for (const auto& p : kProviderKeys) {
        if (p.key_name == key_name)
            return url_origin(p.base_url);
    }
    return std::nullopt;
}

bool is_loopback(const Origin& origin) {
    const std::string_view host = origin.host;
    return host == "localhost" || host.ends_with(".localhost") || host.starts_with("127.") ||
           host == "0.0.0.0";
}

bool is_provider_url(std::string_view url) {
    const auto origin = url_origin(url);
    if (!origin)
        return false;
    for (const auto& p : kProviderKeys) {
        if (url_origin(p.base_url) == origin)
            return true;
    }
    return false;
}

} // namespace mirel_server::http_sse
