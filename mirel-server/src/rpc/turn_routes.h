#pragma once

// The turn methods of the dispatcher: turn/send, turn/abort, turn/retry and
// turn/snapshot, and the forwarder that streams a turn's notifications to
// the connection that started it.

#include <expected>
#include <string>

#include "rpc/handlers.h"

namespace mirel_server::rpc {

std::expected<After, std::string> turn_send(const RouteContext& ctx);
std::expected<After, std::string> turn_abort(const RouteContext& ctx);
std::expected<After, std::string> turn_retry(const RouteContext& ctx);
std::expected<After, std::string> turn_snapshot(const RouteContext& ctx);

// The connection's remembering approver: its own ConnectionApprover behind
// the process-wide grant set.
std::shared_ptr<tools::approval::Approver>
make_connection_approver(const std::shared_ptr<Connection>& connection, const Services& services);

} // namespace mirel_server::rpc
