#pragma once

// The writing side of one client connection and its table of the engine's
// own requests that wait for an answer.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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

} // namespace mirel_server::rpc
