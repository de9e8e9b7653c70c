#pragma once

// Which model endpoint a stand-in turn talks to: the turn's own model
// configuration when it sends one, else the engine's configured endpoint.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http_sse/endpoint.h"
#include "qex_base/params.h"

namespace mirel_server::qex_base {

// A provider key by the name of the variable that holds it: the engine's
// environment first, then the provider key file.
using KeyLookup = std::function<std::optional<std::string>(const std::string& name)>;
KeyLookup environment_then_key_file();

inline constexpr std::string_view kTarnwellProvider = "tarnwell";

// The endpoint of a turn/send's "modelConfig" {provider, modelId,
// apiProtocol, baseURL, apiKeyEnvName?}: its base address and model id, and
// the key the named variable holds. A Tarnwell model that names no key (the
// built-in models) runs on `configured`, the engine's own endpoint, with
// its model id; without one, on its base address with the key file's
// Tarnwell key. Absent or null: nullopt. Refused with INVALID_PARAMS when
// it is not that record, and with MODEL_UNAVAILABLE, naming the style, when
// its "apiProtocol" is none of the five wire styles (http_sse/wire_style.h). Unless the request comes from a
// `proven` connection (the application that started the engine), the base address must be a catalogue
// provider's own and a named key a catalogue key of that provider (http_sse/provider_hosts.h): else
// PERMISSION_DENIED.
std::expected<std::optional<http_sse::EndpointSettings>, Refusal>
turn_endpoint(const nlohmann::json& params, const KeyLookup& keys,
              const std::optional<http_sse::EndpointSettings>& configured, bool proven);

} // namespace mirel_server::qex_base
