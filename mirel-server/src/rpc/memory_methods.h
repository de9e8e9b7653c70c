#pragma once

// The memory methods of the engine protocol: memory/list, memory/read,
// memory/write, memory/undo, memory/search and memory/journal. dispatch turns
// one request into exactly one response object and, after a successful write
// or undo, one "memory.updated" notification for the requesting connection.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "memory/error.h"

namespace mirel_server::memory {
class MemoryEngine;
}

namespace mirel_server::memory::rpc {

using json = nlohmann::json;

struct Dispatched {
    json response;
    std::optional<json> notification;
};

// True for exactly the six method names above, the one list the
// dispatcher routes here by.
bool is_memory_method(std::string_view method);

// Never fails: every problem becomes an error response. `store` may be
// null (the engine runs without memory); `params` that is not an object
// makes every parameter absent.
Dispatched dispatch(const std::shared_ptr<MemoryEngine>& store, std::string_view method, const json& params,
                    const std::string& id);

// {"code", "message", "retryable"} plus "details" for a revision conflict.
json error_body(const MemoryError& error);

// The memory/journal cursor: an optional "+" then decimal digits; anything
// else (a sign "-", other characters, overflow, "+" alone) reads as 0.
uint64_t parse_cursor(std::string_view text);

} // namespace mirel_server::memory::rpc
