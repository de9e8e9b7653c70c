#pragma once

// The model names a turn may ask for and the name each is sent as.

#include <optional>
#include <string>
#include <string_view>

namespace mirel_server::http_sse {

// The model name sent: the requested one (trimmed, aliases mapped) or the default.
std::string resolve_api_model(const std::optional<std::string>& requested, std::string_view default_model);
} // namespace mirel_server::http_sse
