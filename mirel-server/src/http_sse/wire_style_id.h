#pragma once

// Which wire style a model endpoint speaks (http_sse/wire_style.h).

namespace mirel_server::http_sse {

enum class WireStyleId {
    openai_completions,
    openai_responses,
    anthropic_messages,
    google_generative_ai,
    mistral_conversations
};

} // namespace mirel_server::http_sse
