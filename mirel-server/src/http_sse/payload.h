#pragma once

// What one data payload of a chat-completions stream means: the text of the
// chunk, the pieces of tool calls it carries, or the end. Every stream the
// engine reads goes through parse_chat_chunk; the plain turn reads each
// chunk through first_event.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "http_sse/stream.h"

namespace mirel_server::http_sse {

// One piece of a tool call: the first piece of a call carries its id and
// name, later pieces carry more of its arguments, all under the call's index.
struct ToolCallPiece {
    size_t index = 0;    // the call's "index", or its place in the array
    size_t position = 0; // its place in the chunk's "tool_calls" array
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::string arguments;
};

struct TokenUsage {
    unsigned long long input = 0;
    unsigned long long output = 0;
};

struct ChatChunk {
    std::string content; // text of this chunk; empty when it has none
    std::vector<ToolCallPiece> calls;
    bool done = false; // the "[DONE]" marker, or a style's final event
    // Reasoning text, which is not part of the reply (a chat-completions
    // chunk's "reasoning_content"); and, from the wire styles that stream
    // them (chat completions' chunks leave these empty): the reason the
    // answer stopped, the tokens counted, and a fault that ends the stream
    // (an error event, an event that cannot be read).
    std::string reasoning;
    std::optional<std::string> finish_reason;
    std::optional<TokenUsage> usage;
    std::optional<std::string> fault;
    std::string fault_message; // the service's own words about the fault
};

// Reads one payload in a single pass without building a document; a payload
// whose members are ambiguous (a key given twice) is read on its document.
// Text that is not a chunk reads as an empty chunk.
ChatChunk parse_chat_chunk(std::string_view payload);

// A service that fails after the stream began says so in a payload of its
// own: an "error" object (or text) at the top, or vLLM's "object": "error"
// with a "message". Sets the chunk's fault and the service's words; false
// for any other payload. (Read on the document: such payloads are rare, and
// only one without text or calls is asked.)
bool read_chunk_fault(std::string_view payload, ChatChunk& chunk);
// The same on a payload already read as JSON.
bool read_event_fault(const nlohmann::json& event, ChatChunk& chunk);

// What one chunk means to a turn that takes one event per payload: its text
// when it has some, else the first tool call when it is complete (an object
// at the head of the array, with a name; "call_0" stands in for a missing
// id), the end, or nothing the engine uses.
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

Payload first_event(ChatChunk chunk);
// first_event(parse_chat_chunk(payload)).
Payload parse_openai_sse_data(std::string_view payload);

struct ToolCallRequest {
    std::string id;
    std::string name;
    std::string arguments;
};

// The tool calls of one reply put together from their pieces, in the order
// of their index (calls under one index in the order they began). Every wire style's calls go through it, and
// so under the bounds of http_sse/bounds.h: a piece that would make one call larger than kMaxToolCallBytes,
// the reply's calls more than kMaxToolCallsPerRound or larger than kMaxRoundToolCallBytes together is refused
// (TooLarge) and the reply should be read no further.
class ToolCallAssembler {
public:
    std::expected<void, SseError> add(const ToolCallPiece& piece);
    bool empty() const { return calls_.empty(); }
    size_t size() const { return calls_.size(); }
    // Calls without an id get "call_<round>_<n>"; calls without a name are
    // kept with an empty name (the runner reports them as unknown tools).
    std::vector<ToolCallRequest> take(size_t round);

private:
    struct Slot {
        size_t index;
        ToolCallRequest call;
        size_t bytes() const { return call.id.size() + call.name.size() + call.arguments.size(); }
    };
    std::vector<Slot> calls_;
    std::unordered_map<size_t, size_t> by_index_; // a call's index to its (latest) slot
    size_t bytes_ = 0;                            // of every slot together
};

} // namespace mirel_server::http_sse
