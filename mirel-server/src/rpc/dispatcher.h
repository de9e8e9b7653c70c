#pragma once

// The routes of the engine protocol: each request handed to its route by
// its exact method name.

#include <expected>
#include <memory>
#include <string>

#include "rpc/reply.h"
#include "rpc/services.h"

namespace mirel_server::rpc {

// Answers one request: writes its response (and anything that follows it)
// through the connection.
Routed dispatch(const RouteContext& ctx);

} // namespace mirel_server::rpc
