#include "rpc/connection.h"

#include <sys/socket.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/logutil.h"
#include "text/json_text.h"

namespace mirel_server::rpc {

void ReplySlot::deliver(json value) {
    {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    cv_.notify_all();
}

std::optional<json> ReplySlot::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return value_.has_value(); });
    return value_;
}

std::optional<json> ReplySlot::wait_for(std::chrono::milliseconds timeout, const std::atomic<bool>& aborted) {
    // Nothing wakes this wait when the flag is set, so it waits in slices.
    constexpr auto kSlice = std::chrono::milliseconds(20);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (!value_ && !aborted.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            break;
        }
        cv_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(kSlice, deadline - now));
    }
    return aborted.load() ? std::nullopt : value_;
}

std::shared_ptr<ReplySlot> PendingReplies::expect(const std::string& id) {
    auto slot = std::make_shared<ReplySlot>();
    std::lock_guard lock(mutex_);
    slots_[id] = slot;
    return slot;
}

void PendingReplies::forget(const std::string& id) {
    std::lock_guard lock(mutex_);
    slots_.erase(id);
}

void PendingReplies::route(const std::string& id, const json& answer) {
    std::shared_ptr<ReplySlot> slot;
    {
        std::lock_guard lock(mutex_);
        auto it = slots_.find(id);
        if (it == slots_.end()) {
            return;
        }
        slot = std::move(it->second);
        slots_.erase(it);
    }
    if (answer.is_object() && answer.contains("result")) {
        slot->deliver(answer["result"]);
    } else {
        slot->deliver(answer);
    }
}

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for the gate or for room in the socket lasts before the
// limits are looked at again.
constexpr std::chrono::milliseconds kSlice{20};

bool give_up(const WriteLimits& limits) {
    return (limits.aborted && limits.aborted->load()) ||
           (limits.deadline && Clock::now() >= *limits.deadline);
}

} // namespace

Connection::~Connection() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void Connection::drop(const std::string& why) {
    if (dropped_.exchange(true)) {
        return;
    }
    ::shutdown(fd_, SHUT_RDWR);
    gate_cv_.notify_all();
    if (!log_path_.empty()) {
        logutil::append_log(log_path_, "WARN", "runtime.uds", "client.too_slow", why);
    }
}

bool Connection::acquire(const WriteLimits& limits, WriteOutcome& refused) {
    std::unique_lock lock(gate_mutex_);
    while (writing_) {
        if (dropped_) {
            refused = WriteOutcome::Failed;
            return false;
        }
        if (give_up(limits)) {
            refused = WriteOutcome::GaveUp;
            return false;
        }
        gate_cv_.wait_for(lock, kSlice);
    }
    writing_ = true;
    return true;
}

void Connection::release() {
    {
        std::lock_guard lock(gate_mutex_);
        writing_ = false;
    }
    gate_cv_.notify_one();
}

WriteOutcome Connection::write_all(std::string_view bytes, const WriteLimits& limits, std::string& error) {
    size_t sent = 0;
    auto progress = Clock::now();
    while (sent < bytes.size()) {
        if (dropped_) {
            error = "connection dropped";
            return WriteOutcome::Failed;
        }
        // MSG_NOSIGNAL: a peer that has gone away is an error here, never a
        // signal. MSG_DONTWAIT: waiting is done below, where limits apply.
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            progress = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = std::strerror(errno);
            return WriteOutcome::Failed;
        }
        const auto stalled = Clock::now() - progress;
        if (stalled >= stall_limit_) {
            drop("stalledMs=" +
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(stalled).count()));
            error = "client stopped reading";
            return WriteOutcome::Failed;
        }
        if (give_up(limits)) {
            if (sent > 0) {
                // Half a line is out; no later line could be read after it.
                drop("abandonedWrite");
            }
            error = "write abandoned";
            return WriteOutcome::GaveUp;
        }
        pollfd p{fd_, POLLOUT, 0};
        (void)::poll(&p, 1, static_cast<int>(kSlice.count()));
    }
    return WriteOutcome::Written;
}

std::expected<void, std::string> Connection::write_json(const json& value) {
    std::string line = json_text::compact(value);
    line.push_back('\n');
    return write_lines(line);
}

std::expected<void, std::string> Connection::write_lines(std::string_view lines) {
    WriteOutcome refused = WriteOutcome::Failed;
    if (!acquire({}, refused)) {
        return std::unexpected(std::string("connection dropped"));
    }
    std::string error;
    WriteOutcome out = write_all(lines, {}, error);
    release();
    if (out != WriteOutcome::Written) {
        return std::unexpected(error);
    }
    return {};
}

WriteOutcome Connection::write_json_within(const json& value, const WriteLimits& limits) {
    std::string line = json_text::compact(value);
    line.push_back('\n');
    WriteOutcome refused = WriteOutcome::Failed;
    if (!acquire(limits, refused)) {
        return refused;
    }
    std::string error;
    WriteOutcome out = write_all(line, limits, error);
    release();
    return out;
}

} // namespace mirel_server::rpc
