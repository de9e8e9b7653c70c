#pragma once

// The engine's socket server: one Unix-domain stream socket for the owner
// only, one thread per connection.

#include <expected>
#include <string>

#include "config/config.h"

namespace mirel_server {

// Runs the server until runtime/shutdown; the error text of a failed
// start-up or accept loop otherwise.
std::expected<void, std::string> run_uds_server(ServerConfig config);

} // namespace mirel_server
