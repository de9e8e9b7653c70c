#include "http_sse/model_names.h"

#include "text/text_util.h"

namespace mirel_server::http_sse {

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

} // namespace mirel_server::http_sse
