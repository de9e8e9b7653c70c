#pragma once

// The process-wide services every connection reaches.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log/logutil.h"
#include "system/stop_flag.h"

namespace mirel_server::engine {
class TurnEngine;
}
namespace mirel_server::memory {
class DeferredStore;
}
namespace mirel_server::tools::approval {
class GrantSet;
}

namespace mirel_server::rpc {

class KindExtension;
class LaunchProof;

// The process-wide services a connection reaches. Built once after the
// socket listens; optional handles stay empty when their service is absent.
struct Services {
    std::filesystem::path log_path;
    std::string engine_version;
    std::string default_workspace_root = ".";
    std::chrono::steady_clock::time_point start{};
    uint64_t cold_start_ms = 0;
    // Raised by runtime/shutdown; the accept loop wakes on it at once.
    std::shared_ptr<StopFlag> shutdown = std::make_shared<StopFlag>();
    std::shared_ptr<logutil::LogSink> log_sink;
    std::shared_ptr<engine::TurnEngine> turns; // the one turn engine, when built
    // The memory store when one is configured; it opens after the first
    // handshake, at first use, or once the engine has been idle a moment.
    std::shared_ptr<memory::DeferredStore> memory;
    // Remembered "always" approvals, one set for all connections.
    std::shared_ptr<tools::approval::GrantSet> grants;
    // How long an approval request waits for the client's answer.
    std::chrono::milliseconds approval_timeout{120000};
    // How long a client may take none of the engine's bytes before it is
    // dropped as too slow.
    std::chrono::milliseconds write_stall_limit{150000};
    // How long a request line may take from its first byte to its line
    // feed before the connection is closed: no client holds the room of an
    // unfinished line for good.
    std::chrono::milliseconds line_time_limit{30000};
    // The engine kind the handshake and the metrics report, and what it announces.
    std::string engine_kind = "mirel-server";
    std::vector<std::string> capabilities = {"chat.core", "tools.basic", "memory.basic"};
    // The token the application that started the engine handed it (read
    // from a descriptor at start, never from the environment) and that
    // application's process; absent when no token was given, and then no
    // connection is proven.
    std::shared_ptr<const LaunchProof> launch_proof;
    // What the kind adds to the protocol; none for the plain engine.
    std::shared_ptr<KindExtension> kind;

    // Whole milliseconds since the server began.
    uint64_t uptime_ms() const;
};

} // namespace mirel_server::rpc
