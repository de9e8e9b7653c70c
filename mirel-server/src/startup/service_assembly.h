#pragma once

// Assembly of the engine's long-lived services, run by the socket server
// once its socket listens and before the first connection is accepted.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "config/config.h"
#include "memory/error.h"
#include "rpc/services.h"

namespace mirel_server {

// Builds the log sink, the turn engine and the memory store for `config`.
// The memory store opens later (see memory::DeferredStore); when it cannot,
// `memory_failed` is told, once, and start-up is to end with the error's
// display text.
std::expected<std::shared_ptr<rpc::Services>, std::string>
assemble_services(const ServerConfig& config, std::chrono::steady_clock::time_point start,
                  uint64_t cold_start_ms, std::function<void(const memory::MemoryError&)> memory_failed);

} // namespace mirel_server
