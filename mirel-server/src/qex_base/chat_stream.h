#pragma once

// Reading a streamed chat-completions reply as an agent does: the text of
// every chunk, and tool calls put together from the pieces the stream sends
// them in (the first piece of a call carries its id and name, later pieces
// carry more of its arguments, all under the call's index).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel_server::qex_base {

struct ToolCallPiece {
    size_t index = 0;
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::string arguments;
};

struct ChatChunk {
    std::string content; // text of this chunk; empty when it has none
    std::vector<ToolCallPiece> calls;
    bool done = false; // the "[DONE]" marker
};

// One data payload of the stream. Text that is not a chunk reads as an
// empty chunk.
ChatChunk parse_chat_chunk(std::string_view payload);

struct ToolCallRequest {
    std::string id;
    std::string name;
    std::string arguments;
};

// The tool calls of one reply, in the order of their index.
class ToolCallAssembler {
public:
    void add(const ToolCallPiece& piece);
    bool empty() const { return calls_.empty(); }
    // Calls without an id get "call_<round>_<n>"; calls without a name are
    // kept with an empty name (the runner reports them as unknown tools).
    std::vector<ToolCallRequest> take(size_t round);

private:
    struct Slot {
        size_t index;
        ToolCallRequest call;
    };
    std::vector<Slot> calls_;
};

} // namespace mirel_server::qex_base
