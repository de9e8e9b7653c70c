#pragma once

// Which model endpoint the engine talks to and with which key: the
// environment's endpoint or the provider key file (http_sse/key_file.h),
// the request address, and when a key may not be sent.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "http_sse/wire_style_id.h"

namespace mirel_server::http_sse {

// The built-in endpoint used with a key from the provider key file: the
// Tarnwell model service's base address.
inline constexpr std::string_view kDefaultEndpoint = "https://api.tarnwell.com";
inline constexpr std::string_view kDefaultModel = "tarnwell-chat";
inline constexpr std::string_view kKeyFileEntry = "TARNWELL_API_KEY";
inline constexpr std::chrono::milliseconds kStreamDeadline{30000};

// "{base}/v1{path}" with the base's own "/v1" kept, and the base kept whole
// when it already ends in `kept` (the path, or "/v1" and the path) with
// something before the path.
std::string endpoint_url(std::string_view base, std::string_view path, std::string_view kept);
// "{base}/v1/chat/completions" with the base's own "/v1" or full path kept.
std::string completions_url(std::string_view base);
// As endpoint_url, and a base whose last path segment names an API version
// ("/v1", "/api/coding/paas/v4", "/v1beta", "/api/v3") gets the path right
// after it: a model's base address ends in its provider's version.
std::string api_url(std::string_view base, std::string_view path, std::string_view kept);
// True for "localhost", 127.0.0.0/8 and ::1 as the host of `url`.
bool is_loopback_url(std::string_view url);

struct EndpointSettings {
    std::string base_url;
    std::string api_key;
    std::string model; // the default model
    WireStyleId style = WireStyleId::openai_completions;
};

// MIREL_LLM_BASE_URL with MIREL_LLM_API_KEY (an https address needs a key),
// or else the default endpoint with the key from ".credentials.yaml" in
// `folder`, or else in QEX_HOME, MIREL_QEX_HOME or ~/.qex (a blank value
// means ~/.qex); the model from MIREL_LLM_MODEL or the default. Nullopt
// when neither gives an endpoint.
std::optional<EndpointSettings> endpoint_from_env(const std::optional<std::filesystem::path>& folder);

// Why a request to `base_url` carrying `api_key` must not go out (an https
// address without a key, or a key over plain HTTP to another machine), or
// nullopt when it may.
std::optional<std::string> credential_refusal(std::string_view base_url, std::string_view api_key);

} // namespace mirel_server::http_sse
