#pragma once

// The connections that hear the stand-in's own notifications
// ("session.updated"). A one-shot connection carries one request and reads
// exactly one line back, so it must never be sent anything else: a
// connection whose first request is one of the one-shot methods never
// hears a notification. The exception is the application's own persistent
// connection, which opens with "runtime/initialize" presenting the launch
// token: once the handshake proved it, it listens. One that has sent
// nothing yet hears them once it has been quiet for a moment (a one-shot
// client writes its request as soon as it has connected); until then they
// are held for it.

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace mirel_server::rpc {
class Connection;
}

namespace mirel_server::qex_base {

// The methods the application sends on one-shot connections.
bool is_one_shot_method(std::string_view method);

// The notifications waiting to go out to one listening connection, written
// by a thread of their own, so that a request never waits for another
// client to read. A listener that lets more pile up than the bounds below
// is dropped.
class Outbox : public std::enable_shared_from_this<Outbox> {
public:
    static constexpr size_t kMaxLines = 512;
    static constexpr size_t kMaxBytes = 1u << 20;

    explicit Outbox(std::weak_ptr<rpc::Connection> connection) : connection_(std::move(connection)) {}
    // Queues `line` (one rendered notification, no line feed).
    void post(std::string line);

private:
    void drain();

    std::weak_ptr<rpc::Connection> connection_;
    std::mutex mu_;
    std::deque<std::string> lines_;
    size_t bytes_ = 0;
    bool writing_ = false;    // a thread is draining the queue
    bool overflowed_ = false; // dropped: nothing more is queued
};

class Listeners : public std::enable_shared_from_this<Listeners> {
public:
    // How long a connection that has sent nothing stays undecided.
    static constexpr std::chrono::milliseconds kQuietBeforeListening{250};

    void opened(const std::shared_ptr<rpc::Connection>& connection);
    // A request arrived on `connection`; its first one decides.
    void request(const std::shared_ptr<rpc::Connection>& connection, std::string_view method);
    // The handshake on `connection` was answered. When it opened the
    // connection and proved the launch token, the connection listens from
    // now on (what was held meanwhile goes out after the answer).
    void handshake_answered(const std::shared_ptr<rpc::Connection>& connection);
    // Queues `line` (one rendered notification, no line feed) for every
    // connection that listens; never waits for any of them to read it.
    void broadcast(const std::string& line);

private:
    // `handshake`: opened with "runtime/initialize", not yet answered; it
    // listens once the answer proved the launch token, else is one-shot.
    enum class State { undecided, handshake, listening, one_shot };
    struct Entry {
        std::weak_ptr<rpc::Connection> connection;
        std::chrono::steady_clock::time_point opened;
        State state = State::undecided;
        std::vector<std::string> held;
        bool wake_pending = false;
        std::shared_ptr<Outbox> outbox;
    };
    using Delivery = std::pair<std::shared_ptr<Outbox>, std::string>;

    Entry* find(const std::shared_ptr<rpc::Connection>& connection);
    // Under the lock: connections quiet long enough start listening, and
    // what was held for them is taken for delivery.
    void promote_quiet(std::vector<Delivery>& out);
    void deliver(std::vector<Delivery>& out);
    // Delivers what is held for young connections once they have been quiet long enough.
    void wake_at(std::chrono::steady_clock::time_point when);

    std::mutex mu_;
    std::vector<Entry> entries_;
};

} // namespace mirel_server::qex_base
