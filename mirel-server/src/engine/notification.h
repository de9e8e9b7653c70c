#pragma once

// One notification of a turn, as it is recorded and as its line goes to the
// client.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mirel_server::engine {

using nlohmann::json;

// One notification of a turn. Kept as plain fields rather than a JSON
// object: a streaming reply sends many thousands of them, and the line is
// rendered straight from the fields.
struct Notification {
    enum class Kind : uint8_t { delta, tool, done, stopped, failed };
    Kind kind = Kind::delta;
    uint64_t seq = 0;
    std::string turn_id;
    std::string text; // delta: the piece; a final notification: its code
    bool has_code = false;
    std::string call_id, name, status; // tool

    // "turn.stream.delta", "turn.tool.update", "turn.done", "turn.stopped"
    // or "turn.failed".
    std::string_view method() const;
    // The params object: {"turnId", ...} as the method has it.
    json params() const;
    // One compact JSON-RPC notification, keys in byte order, no line break.
    std::string to_line() const;
    // The same text appended to `out`, so that a forwarder can render a
    // whole batch into one buffer it keeps from batch to batch.
    void append_line(std::string& out) const;
};

} // namespace mirel_server::engine
