#pragma once

// Assembly of the engine's long-lived services, run by the socket server
// once its socket listens and before the first connection is accepted.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "config/config.h"
#include "rpc/services.h"

namespace mirel_server {

// Builds the log sink, the turn engine and the memory store for `config`.
// An error (the memory store's display text) ends start-up.
std::expected<std::shared_ptr<rpc::Services>, std::string>
assemble_services(const ServerConfig& config, std::chrono::steady_clock::time_point start,
                  uint64_t cold_start_ms);

} // namespace mirel_server
