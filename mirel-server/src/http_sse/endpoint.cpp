#include "http_sse/endpoint.h"

#include "config/config.h"
#include "http_sse/key_file.h"
#include "text/text_util.h"

namespace mirel_server::http_sse {

std::string endpoint_url(std::string_view base, std::string_view path, std::string_view kept) {
    std::string_view b = text::trim(base);
    while (!b.empty() && b.back() == '/')
        b.remove_suffix(1);
    if (b.size() > path.size() && b.ends_with(kept))
        return std::string(b);
    if (b.ends_with("/v1"))
        return std::string(b) + std::string(path);
    return std::string(b) + "/v1" + std::string(path);
}

std::string completions_url(std::string_view base) {
    return endpoint_url(base, "/chat/completions", "/chat/completions");
}

namespace {

// "v" and a digit, then letters and digits ("v1", "v4", "v1beta"), as the
// last segment of the address's path (not its host).
bool ends_in_version(std::string_view b) {
    const size_t scheme = b.find("://");
    const size_t path = b.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    const size_t slash = b.rfind('/');
    if (path == std::string_view::npos || slash == std::string_view::npos || slash < path)
        return false;
    std::string_view segment = b.substr(slash + 1);
    if (segment.size() < 2 || segment[0] != 'v' || segment[1] < '0' || segment[1] > '9')
        return false;
    for (char c : segment) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

} // namespace

std::string api_url(std::string_view base, std::string_view path, std::string_view kept) {
    std::string_view b = text::trim(base);
    while (!b.empty() && b.back() == '/')
        b.remove_suffix(1);
    if (!(b.size() > path.size() && b.ends_with(kept)) && ends_in_version(b))
        return std::string(b) + std::string(path);
    return endpoint_url(base, path, kept);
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
    std::string model = process_env("MIREL_LLM_MODEL").value_or(std::string(kDefaultModel));
    if (auto base = process_env("MIREL_LLM_BASE_URL"); base && !text::is_blank(*base)) {
        std::string b(text::trim(*base));
        std::string key = process_env("MIREL_LLM_API_KEY").value_or("");
        if (b.starts_with("https://") && text::is_blank(key))
            return std::nullopt;
        return EndpointSettings{b, key, model};
    }
    auto key = key_from_file(kKeyFileEntry, folder);
    if (!key)
        return std::nullopt;
    return EndpointSettings{std::string(kDefaultEndpoint), *key, model};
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
