#pragma once

// Reading the request envelope of one line: the id, the method and the
// params the dispatcher works with.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "rpc/reply.h"

namespace mirel_server::rpc {

// Deepest nesting of arrays and objects a request line may have; deeper text
// is read as not JSON, so no input can exhaust the stack.
inline constexpr int kMaxJsonDepth = 512;

// Parses one trimmed request line; text that is not JSON (a NUL byte
// anywhere among it), or nests deeper than kMaxJsonDepth, gives null.
json parse_line(std::string_view line);

// The request a parsed line holds (any value: text that was not JSON reads
// as null): id the "id" member when it is a string, else "null"; method the
// "method" member when it is a string, else ""; params the "params" member,
// or an empty object.
Request request_of(json value);

// The request in `line` (trimmed, valid UTF-8) read without building the
// whole line as a JSON value, for the common envelope only: an object whose
// members are "jsonrpc", "id" and "method" with strings free of escapes,
// and "params" with any JSON value, each at most once, "method" among them.
// Every other line gives nullopt and is parsed whole; for a line it reads,
// the request is the one request_of(parse_line(line)) gives.
std::optional<Request> read_plain_request(std::string_view line);

} // namespace mirel_server::rpc
