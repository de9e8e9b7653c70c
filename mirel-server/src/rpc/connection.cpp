#include "rpc/connection.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "json_text.h"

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

Connection::~Connection() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::expected<void, std::string> Connection::write_json(const json& value) {
    std::string line = json_text::compact(value);
    line.push_back('\n');
    return write_lines(line);
}

std::expected<void, std::string> Connection::write_lines(std::string_view lines) {
    std::lock_guard lock(write_mutex_);
    const char* p = lines.data();
    size_t left = lines.size();
    while (left > 0) {
        // MSG_NOSIGNAL: a peer that has gone away is an error here, never a signal.
        ssize_t n = ::send(fd_, p, left, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(std::string(std::strerror(errno)));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return {};
}

} // namespace mirel_server::rpc
