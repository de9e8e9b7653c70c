#pragma once

// The engine's socket server: one Unix-domain stream socket for the owner
// only, one thread per connection.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "config.h"

namespace mirel_server::rpc {

// Resident memory of this process in bytes; 0 when it cannot be read.
uint64_t rss_bytes();
// The resident figure from the text of /proc/self/statm (second field, in
// pages, times `page_size`); 0 for anything unreadable; saturating.
uint64_t rss_from_statm(std::string_view statm, long page_size);

// Runs the server until runtime/shutdown; the error text of a failed
// start-up or accept loop otherwise.
std::expected<void, std::string> run_uds_server(ServerConfig config);

} // namespace mirel_server::rpc
