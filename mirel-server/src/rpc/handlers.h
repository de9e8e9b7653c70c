#pragma once

// The runtime, roster and memory routes of the dispatcher.

#include "roster/roster.h"
#include "rpc/reply.h"

namespace mirel_server::rpc {

Routed runtime_initialize(const RouteContext& ctx);
Routed runtime_ping(const RouteContext& ctx);
Routed runtime_metrics(const RouteContext& ctx);
Routed runtime_shutdown(const RouteContext& ctx);

Routed roster_list(const RouteContext& ctx);
Routed roster_get(const RouteContext& ctx);
Routed roster_upsert(const RouteContext& ctx);
// The entry "roster/upsert" describes: texts trimmed, the handle defaulting
// to the id, "workspaceId", "isGroup" and "memberIds" taken before their
// snake_case spellings.
roster::BotEntry read_bot_entry(const json& params);
Routed roster_delete(const RouteContext& ctx);

// Every memory method: the memory service builds the whole response; a
// change it reports goes to this connection only, right after the response.
Routed memory_method(const RouteContext& ctx);

} // namespace mirel_server::rpc
