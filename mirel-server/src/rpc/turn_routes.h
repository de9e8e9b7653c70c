#pragma once

// The turn methods of the dispatcher: turn/send, turn/abort, turn/retry and
// turn/snapshot, and the forwarder that streams a turn's notifications to
// the connection that started it.

#include "rpc/reply.h"

namespace mirel_server::rpc {

Routed turn_send(const RouteContext& ctx);
Routed turn_abort(const RouteContext& ctx);
Routed turn_retry(const RouteContext& ctx);
Routed turn_snapshot(const RouteContext& ctx);

} // namespace mirel_server::rpc
