#pragma once

// The writing side of one client connection and its table of the engine's
// own requests that wait for an answer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace mirel_server::tools::approval {
class Approver;
}

namespace mirel_server::rpc {

using json = nlohmann::json;

// One answer slot of a request the engine sent to its client.
class ReplySlot {
public:
    void deliver(json value);
    // The delivered value, or nullopt when none arrived within `timeout`.
    std::optional<json> wait_for(std::chrono::milliseconds timeout);
    // The same, giving up early (nullopt) once `aborted` is set: the flag is
    // looked at every few milliseconds while nothing has arrived.
    std::optional<json> wait_for(std::chrono::milliseconds timeout, const std::atomic<bool>& aborted);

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

// How long a client may leave the engine's writes without any progress
// before it counts as gone. A client that waits for its user's approval
// answer reads nothing meanwhile, so this outlasts the approval time-out.
inline constexpr std::chrono::milliseconds kDefaultWriteStallLimit{150000};

// When a write may give up before its text is out: at a deadline, or once
// an abort flag is set. Giving up mid-line drops the connection, whose
// stream of lines would otherwise be torn.
struct WriteLimits {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    const std::atomic<bool>* aborted = nullptr;
};

enum class WriteOutcome { Written, GaveUp, Failed };

// The writing side of one client connection, shared by the dispatcher, the
// connection's approver and the forwarders of its turns. Owns a duplicate
// of the connection's descriptor, closed with the last holder.
//
// Writes never block without bound: one writer at a time goes out, and a
// client that takes none of the bytes for the stall limit is dropped (its
// socket shut down, which also ends its reader) with a WARN line; every
// later write fails at once.
class Connection {
public:
    explicit Connection(int write_fd, std::chrono::milliseconds stall_limit = kDefaultWriteStallLimit,
                        std::filesystem::path log_path = {})
        : fd_(write_fd), stall_limit_(stall_limit), log_path_(std::move(log_path)) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // One value as one compact line, keys in byte order, under the writer
    // lock; text and line feed go out under one holding of the lock.
    std::expected<void, std::string> write_json(const json& value);
    // Complete lines already rendered the way write_json renders them (each
    // ending in a line feed), written under one holding of the lock.
    std::expected<void, std::string> write_lines(std::string_view lines);
    // write_json that gives up as `limits` say, waiting for its turn to
    // write included.
    WriteOutcome write_json_within(const json& value, const WriteLimits& limits);

    // Shuts the connection down for good (both directions); `why` goes into
    // the WARN line, which is written once.
    void drop(const std::string& why);
    bool dropped() const { return dropped_.load(); }

    PendingReplies& pending() { return pending_; }

    // True once the client presented the engine's launch token: it is the
    // application that started this engine.
    bool proven() const { return proven_.load(); }
    void mark_proven() { proven_.store(true); }

    // The process at the other end, as the system reported it when the
    // client connected; -1 when unknown. Set once before the first line.
    pid_t peer_pid() const { return peer_pid_; }
    void set_peer_pid(pid_t pid) { peer_pid_ = pid; }

    // The connection's approver, given to every turn it starts; set once
    // before the connection's first line is read.
    void set_approver(std::shared_ptr<tools::approval::Approver> approver) {
        approver_ = std::move(approver);
    }
    const std::shared_ptr<tools::approval::Approver>& approver() const { return approver_; }

private:
    WriteOutcome write_all(std::string_view bytes, const WriteLimits& limits, std::string& error);
    bool acquire(const WriteLimits& limits, WriteOutcome& refused);
    void release();

    std::mutex gate_mutex_;
    std::condition_variable gate_cv_;
    bool writing_ = false; // one writer at a time, so lines never interleave
    std::atomic<bool> dropped_{false};
    std::atomic<bool> proven_{false};
    pid_t peer_pid_ = -1;
    int fd_;
    std::chrono::milliseconds stall_limit_;
    std::filesystem::path log_path_;
    PendingReplies pending_;
    std::shared_ptr<tools::approval::Approver> approver_;
};

} // namespace mirel_server::rpc
