#pragma once

// The turn methods of the dispatcher: turn/send, turn/abort, turn/retry and
// turn/snapshot, and the forwarder that streams a turn's notifications to
// the connection that started it.

#include "engine/running_turn.h"
#include "rpc/reply.h"

namespace mirel_server::rpc {

Routed turn_send(const RouteContext& ctx);

// The inputs of a turn as turn/send reads them: "text" (else "prompt"),
// "sessionId" ("default"), "workspaceRoot" (the configured default),
// "botId", "groupId" and the trimmed "model".
engine::SendParams read_send_params(const RouteContext& ctx);
// Starts the turn with the connection's approver, answers {turnId} and then
// streams its notifications to the connection; a workspace root holding a
// NUL byte is refused.
Routed start_turn(const RouteContext& ctx, engine::SendParams params);
Routed turn_abort(const RouteContext& ctx);
Routed turn_retry(const RouteContext& ctx);
Routed turn_snapshot(const RouteContext& ctx);

} // namespace mirel_server::rpc
