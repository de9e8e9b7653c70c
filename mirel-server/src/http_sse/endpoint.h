#pragma once

// Which model endpoint the engine talks to and with which key: the
// environment's endpoint or the provider key file, the request address,
// the model name, and when a key may not be sent.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirel_server::http_sse {

// The built-in endpoint used with a key from the provider key file: the
// Tarnwell model service's base address.
inline constexpr std::string_view kDefaultEndpoint = "https://api.tarnwell.com";
inline constexpr std::string_view kDefaultModel = "tarnwell-chat";
inline constexpr std::string_view kKeyFileEntry = "TARNWELL_API_KEY";
inline constexpr std::chrono::milliseconds kStreamDeadline{30000};

// "{base}/v1/chat/completions" with the base's own "/v1" or full path kept.
std::string completions_url(std::string_view base);
// The model name sent: the requested one (trimmed, aliases mapped) or the default.
std::string resolve_api_model(const std::optional<std::string>& requested, std::string_view default_model);
// The value of `name` in the "refs:" section of a provider key file.
std::optional<std::string> parse_qex_credentials_yaml(std::string_view text, std::string_view name);
// True for "localhost", 127.0.0.0/8 and ::1 as the host of `url`.
bool is_loopback_url(std::string_view url);

struct EndpointSettings {
    std::string base_url;
    std::string api_key;
    std::string model; // the default model
};

// MIREL_LLM_BASE_URL with MIREL_LLM_API_KEY (an https address needs a key),
// or else the default endpoint with the key from ".credentials.yaml" in
// `folder`, or else in QEX_HOME, MIREL_QEX_HOME or ~/.qex (a blank value
// means ~/.qex); the model from MIREL_LLM_MODEL or the default. Nullopt
// when neither gives an endpoint.
std::optional<EndpointSettings> endpoint_from_env(const std::optional<std::filesystem::path>& folder);

// The folder of the provider key file: QEX_HOME, else MIREL_QEX_HOME, else
// ~/.qex (a blank value means ~/.qex).
std::filesystem::path key_file_folder();
// The entry `name` of ".credentials.yaml" in `folder` (key_file_folder()
// when none is given); nullopt when the file or the entry is missing.
std::optional<std::string> key_from_file(std::string_view name,
                                         const std::optional<std::filesystem::path>& folder = std::nullopt);

// Why a request to `base_url` carrying `api_key` must not go out (an https
// address without a key, or a key over plain HTTP to another machine), or
// nullopt when it may.
std::optional<std::string> credential_refusal(std::string_view base_url, std::string_view api_key);

} // namespace mirel_server::http_sse
