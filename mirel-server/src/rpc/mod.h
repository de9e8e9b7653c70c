#pragma once

// The engine's socket server: one Unix-domain stream socket for the owner
// only, one thread per connection, and the shared pieces every connection
// uses (its writer, its table of pending engine requests, the services).

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config.h"
#include "logutil.h"

namespace mirel_server::engine {
class TurnEngine;
}
namespace mirel_server::memory {
class MemoryEngine;
}
namespace mirel_server::tools::approval {
class Approver;
class GrantSet;
} // namespace mirel_server::tools::approval

namespace mirel_server::rpc {

using json = nlohmann::json;

// Longest request line the dispatcher buffers; a longer one is answered with
// an error and skipped up to its line feed.
inline constexpr size_t kMaxLineBytes = 16u * 1024 * 1024;

// The process-wide services a connection reaches. Built once after the
// socket listens; optional handles stay empty when their service is absent.
struct Services {
    std::filesystem::path log_path;
    std::string engine_version;
    std::string default_workspace_root = ".";
    std::chrono::steady_clock::time_point start{};
    uint64_t cold_start_ms = 0;
    std::shared_ptr<std::atomic<bool>> shutdown = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<logutil::LogSink> log_sink;
    std::shared_ptr<engine::TurnEngine> turns;    // the one turn engine, when built
    std::shared_ptr<memory::MemoryEngine> memory; // the memory store, when it opened
    // Remembered "always" approvals, one set for all connections.
    std::shared_ptr<tools::approval::GrantSet> grants;
    // How long an approval request waits for the client's answer.
    std::chrono::milliseconds approval_timeout{120000};

    // Whole milliseconds since the server began.
    uint64_t uptime_ms() const;
};

// One answer slot of a request the engine sent to its client.
class ReplySlot {
public:
    void deliver(json value);
    // The delivered value, or nullopt when none arrived within `timeout`.
    std::optional<json> wait_for(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<json> value_;
};

// The engine's requests to one client that wait for an answer, by id.
class PendingReplies {
public:
    // Registers `id` and returns the slot its answer will be delivered to.
    std::shared_ptr<ReplySlot> expect(const std::string& id);
    // Drops a registration that no longer waits (after a time-out).
    void forget(const std::string& id);
    // Hands an incoming answer to the request with this id: its "result"
    // member when it has one, else the whole answer. Unknown ids are ignored.
    void route(const std::string& id, const json& answer);

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<ReplySlot>> slots_;
};

// The writing side of one client connection, shared by the dispatcher, the
// connection's approver and the forwarders of its turns. Owns a duplicate
// of the connection's descriptor, closed with the last holder.
class Connection {
public:
    explicit Connection(int write_fd) : fd_(write_fd) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // One value as one compact line, keys in byte order, under the writer
    // lock; text and line feed go out under one holding of the lock.
    std::expected<void, std::string> write_json(const json& value);
    // Complete lines already rendered the way write_json renders them (each
    // ending in a line feed), written under one holding of the lock.
    std::expected<void, std::string> write_lines(std::string_view lines);

    PendingReplies& pending() { return pending_; }

    // The connection's approver, given to every turn it starts; set once
    // before the connection's first line is read.
    void set_approver(std::shared_ptr<tools::approval::Approver> approver) {
        approver_ = std::move(approver);
    }
    const std::shared_ptr<tools::approval::Approver>& approver() const { return approver_; }

private:
    std::mutex write_mutex_;
    int fd_;
    PendingReplies pending_;
    std::shared_ptr<tools::approval::Approver> approver_;
};

inline std::expected<void, std::string> write_json(Connection& writer, const json& value) {
    return writer.write_json(value);
}

// Compact JSON text with sorted keys; invalid UTF-8 is replaced, never thrown.
std::string render_json(const json& value);

// Resident memory of this process in bytes; 0 when it cannot be read.
uint64_t rss_bytes();
// The resident figure from the text of /proc/self/statm (second field, in
// pages, times `page_size`); 0 for anything unreadable; saturating.
uint64_t rss_from_statm(std::string_view statm, long page_size);

// Runs the server until runtime/shutdown; the error text of a failed
// start-up or accept loop otherwise.
std::expected<void, std::string> run_uds_server(ServerConfig config);

} // namespace mirel_server::rpc
