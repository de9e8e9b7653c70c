#pragma once

// What a route is given and how it answers: the request as the dispatcher
// read it, the response objects, and writing them to the connection.

#include <expected>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "rpc/connection.h"
#include "rpc/services.h"
#include "text/error_code.h"

namespace mirel_server::rpc {

using json = nlohmann::json;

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

// A route's outcome: what the loop does next, or the text of a failed write.
using Routed = std::expected<After, std::string>;
using Route = Routed (*)(const RouteContext&);

// {"error": {"code", "message", "retryable": false}, "id", "jsonrpc": "2.0"}
json error_resp(const std::string& id, ErrorCode code, const std::string& message);
// {"error": body, "id", "jsonrpc": "2.0"} for a component that builds its own
// error body.
json error_resp(const std::string& id, json body);
// {"id", "jsonrpc": "2.0", "result"}
json result_resp(const std::string& id, json result);

// Writes `value` to the request's connection and goes on.
Routed send(const RouteContext& ctx, const json& value);
// Writes the result response to the request and goes on.
Routed answer(const RouteContext& ctx, json result);
// Writes an error response to the request and goes on.
Routed answer_error(const RouteContext& ctx, ErrorCode code, const std::string& message);

} // namespace mirel_server::rpc
