#include "http_sse/endpoint.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/config.h"
#include "text/text_util.h"

namespace mirel_server::http_sse {

namespace {

// An environment value, or nullopt when unset or not valid UTF-8; the model
// key comes from where start-up sealed it.
std::optional<std::string> env_text(const char* name) {
    return process_env(name);
}

} // namespace

std::string completions_url(std::string_view base) {
    std::string_view b = text::trim(base);
    while (!b.empty() && b.back() == '/')
        b.remove_suffix(1);
    constexpr std::string_view suffix = "/chat/completions";
    if (b.size() > suffix.size() && b.ends_with(suffix))
        return std::string(b);
    if (b.ends_with("/v1"))
        return std::string(b) + std::string(suffix);
    return std::string(b) + "/v1" + std::string(suffix);
}

std::string resolve_api_model(const std::optional<std::string>& requested, std::string_view default_model) {
    if (!requested || text::is_blank(*requested))
        return std::string(default_model);
    std::string trimmed(text::trim(*requested));
    std::string lower = text::ascii_lower(trimmed);
    if (lower == "tarnwell-m5-pro")
        return "tarnwell-reasoner";
    if (lower == "tarnwell-m5.1-lite" || lower == "tarnwell-lite")
        return "tarnwell-chat";
    return trimmed;
}

std::optional<std::string> parse_qex_credentials_yaml(std::string_view content, std::string_view name) {
    if (name.empty())
        return std::nullopt;
    bool in_section = false;
    size_t start = 0;
    while (start <= content.size()) {
        size_t nl = content.find('\n', start);
        std::string_view line;
        if (nl == std::string_view::npos) {
            line = content.substr(start);
        } else {
            line = content.substr(start, nl - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
        }
        start = nl == std::string_view::npos ? content.size() + 1 : nl + 1;

        std::string_view t = text::trim_end(line);
        if (t == "refs:" || (t.starts_with("refs:") && text::trim(t.substr(5)).starts_with("#"))) {
            in_section = true;
            continue;
        }
        if (!in_section)
            continue;
        if (!line.empty() && line[0] != '#' && text::trim_start(line).size() == line.size()) {
            // A line starting in the first column ends the section.
            in_section = false;
            continue;
        }
        std::string_view trimmed = text::trim(line);
        size_t colon = trimmed.find(':');
        if (colon == std::string_view::npos || colon == 0)
            continue;
        if (text::trim(trimmed.substr(0, colon)) != name)
            continue;
        std::string_view value = text::trim(trimmed.substr(colon + 1));
        if (value.empty() || value[0] == '#')
            return std::nullopt;
        if (text::scalar_count(value) > 1 && (value[0] == '"' || value[0] == '\'') &&
            value.back() == value[0]) {
            std::string_view inside = text::trim(value.substr(1, value.size() - 2));
            if (inside.empty())
                return std::nullopt;
            return std::string(inside);
        }
        return std::string(value);
    }
    return std::nullopt;
}

bool is_loopback_url(std::string_view url) {
    auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return false;
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    std::string host;
    if (!rest.empty() && rest[0] == '[') {
        auto close = rest.find(']');
        if (close == std::string_view::npos)
            return false;
        host = std::string(rest.substr(1, close - 1));
    } else {
        host = std::string(rest.substr(0, rest.find(':')));
    }
    host = text::ascii_lower(host);
    if (host == "localhost" || host == "::1")
        return true;
    // 127.0.0.0/8 written as a dotted quad.
    if (!host.starts_with("127."))
        return false;
    int parts = 0;
    size_t i = 0;
    while (i <= host.size()) {
        size_t dot = host.find('.', i);
        std::string_view p =
            std::string_view(host).substr(i, dot == std::string::npos ? std::string::npos : dot - i);
        if (p.empty() || p.size() > 3)
            return false;
        for (char c : p) {
            if (c < '0' || c > '9')
                return false;
        }
        if (std::stoi(std::string(p)) > 255)
            return false;
        ++parts;
        if (dot == std::string::npos)
            break;
        i = dot + 1;
    }
    return parts == 4;
}

std::optional<EndpointSettings> endpoint_from_env(const std::optional<std::filesystem::path>& folder) {
    std::string model = env_text("MIREL_LLM_MODEL").value_or(std::string(kDefaultModel));
    if (auto base = env_text("MIREL_LLM_BASE_URL"); base && !text::is_blank(*base)) {
        std::string b(text::trim(*base));
        std::string key = env_text("MIREL_LLM_API_KEY").value_or("");
        if (b.starts_with("https://") && text::is_blank(key))
            return std::nullopt;
        return EndpointSettings{b, key, model};
    }
    auto key = key_from_file(kKeyFileEntry, folder);
    if (!key)
        return std::nullopt;
    return EndpointSettings{std::string(kDefaultEndpoint), *key, model};
}

std::filesystem::path key_file_folder() {
    const char* home_raw = std::getenv("HOME");
    std::string home = home_raw ? home_raw : ".";
    std::filesystem::path home_qex = std::filesystem::path(home) / ".qex";
    if (auto q = env_text("QEX_HOME"))
        return text::is_blank(*q) ? home_qex : std::filesystem::path(std::string(text::trim(*q)));
    if (auto m = env_text("MIREL_QEX_HOME"))
        return text::is_blank(*m) ? home_qex : std::filesystem::path(std::string(text::trim(*m)));
    return home_qex;
}

std::optional<std::string> key_from_file(std::string_view name,
                                         const std::optional<std::filesystem::path>& folder) {
    std::ifstream in((folder ? *folder : key_file_folder()) / ".credentials.yaml", std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    std::string content = ss.str();
    if (!text::is_valid_utf8(content))
        return std::nullopt;
    return parse_qex_credentials_yaml(content, name);
}

std::optional<std::string> credential_refusal(std::string_view base_url, std::string_view api_key) {
    if (base_url.starts_with("https://") && text::is_blank(api_key))
        return "no API key";
    // A key travels in the clear only to this machine.
    bool secure_scheme = text::ascii_lower(base_url).starts_with("https://");
    if (!secure_scheme && !api_key.empty() && !is_loopback_url(base_url))
        return "refusing to send the key over plain HTTP";
    return std::nullopt;
}

} // namespace mirel_server::http_sse
