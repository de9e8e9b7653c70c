#pragma once

// What one data payload of a chat-completions stream means: a piece of the
// reply, a tool call, the end, or nothing the engine uses.

#include <string>
#include <string_view>
#include <variant>

namespace mirel_server::http_sse {

// What one data payload means.
struct TextDelta {
    std::string text;
};
struct ToolCall {
    std::string call_id;
    std::string name;
    std::string arguments;
};
struct Done {};
struct Skip {};
using Payload = std::variant<Skip, TextDelta, ToolCall, Done>;

// Reads one payload in a single pass without building a document; a payload
// whose members are ambiguous (a key given twice) is read on its document.
Payload parse_openai_sse_data(std::string_view payload);

} // namespace mirel_server::http_sse
