#pragma once

// The per-connection loop and the method routes of the engine protocol:
// newline-delimited JSON-RPC in, one response line per request out.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rpc/mod.h"

namespace mirel_server::rpc {

// Deepest nesting of arrays and objects a request line may have; deeper text
// is read as not JSON, so no input can exhaust the stack.
inline constexpr int kMaxJsonDepth = 512;

// One request as the dispatcher reads it: id is the "id" member when it is a
// string, else "null"; method the "method" member when it is a string, else
// ""; params the "params" member (any type) or an empty object.
struct Request {
    std::string id;
    std::string method;
    json params;
};

// What the loop does after a route has answered.
enum class After { Continue, Close };

// Everything a route may use: the connection's writer (shared with the
// turns it starts), the process-wide services and the request.
struct RouteContext {
    const std::shared_ptr<Connection>& connection;
    const std::shared_ptr<const Services>& services;
    const Request& request;
};

// Serves one accepted connection until end of input, a read or write error,
// or the answer to runtime/shutdown. `fd` stays owned by the caller; the
// writer works on a duplicate.
std::expected<void, std::string> handle_connection(int fd, std::shared_ptr<const Services> services);

// Answers one request: writes its response (and anything that follows it)
// through the connection.
std::expected<After, std::string> dispatch(const RouteContext& ctx);

// Parses one trimmed request line; text that is not JSON, or nests deeper
// than kMaxJsonDepth, gives null.
json parse_line(std::string_view line);

// {"error": {"code", "message", "retryable": false}, "id", "jsonrpc": "2.0"}
json error_resp(const std::string& id, const std::string& code, const std::string& message);
// {"id", "jsonrpc": "2.0", "result"}
json result_resp(const std::string& id, json result);

// Parameter reading over a params value (anything but an object makes every
// parameter missing):
// the member's value when it is a string;
std::optional<std::string> text_param(const json& params, const char* key);
// the same, white space trimmed, "" when missing;
std::string trimmed_param(const json& params, const char* key);
// the string elements of an array, in order, unchanged; others skipped;
std::vector<std::string> strs_param(const json& value);
// strs_param of the member when it is an array, else empty.
std::vector<std::string> list_param(const json& params, const char* key);

} // namespace mirel_server::rpc
