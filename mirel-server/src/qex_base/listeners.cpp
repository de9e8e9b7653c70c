#include "qex_base/listeners.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>

#include "rpc/connection.h"

namespace mirel_server::qex_base {

using Clock = std::chrono::steady_clock;

bool is_one_shot_method(std::string_view method) {
    return method == "runtime/initialize" || method == "runtime/ping" || method == "runtime/metrics" ||
           method == "runtime/shutdown" || method == "plugin/toggle";
}

Listeners::Entry* Listeners::find(const std::shared_ptr<rpc::Connection>& connection) {
    for (auto& e : entries_) {
        if (!e.connection.owner_before(connection) && !connection.owner_before(e.connection)) {
            return &e;
        }
    }
    return nullptr;
}

void Listeners::opened(const std::shared_ptr<rpc::Connection>& connection) {
    std::lock_guard lock(mu_);
    std::erase_if(entries_, [](const Entry& e) { return e.connection.expired(); });
    entries_.push_back(
        {connection, Clock::now(), State::undecided, {}, false, std::make_shared<Outbox>(connection)});
}

void Listeners::request(const std::shared_ptr<rpc::Connection>& connection, std::string_view method) {
    std::vector<Delivery> out;
    {
        std::lock_guard lock(mu_);
        Entry* e = find(connection);
        if (!e || e->state != State::undecided) {
            return;
        }
        if (method == "runtime/initialize") {
            // Decided once the handshake is answered; notifications are held
            // until then.
            e->state = State::handshake;
            return;
        }
        if (is_one_shot_method(method)) {
            e->state = State::one_shot;
            e->held.clear();
            return;
        }
        e->state = State::listening;
        for (auto& line : e->held) {
            out.emplace_back(e->outbox, std::move(line));
        }
        e->held.clear();
    }
    deliver(out);
}

void Listeners::handshake_answered(const std::shared_ptr<rpc::Connection>& connection) {
    std::vector<Delivery> out;
    {
        std::lock_guard lock(mu_);
        Entry* e = find(connection);
        if (!e || e->state != State::handshake) {
            return;
        }
        if (!connection->proven()) {
            e->state = State::one_shot;
            e->held.clear();
            return;
        }
        e->state = State::listening;
        for (auto& line : e->held) {
            out.emplace_back(e->outbox, std::move(line));
        }
        e->held.clear();
    }
    deliver(out);
}

void Listeners::promote_quiet(std::vector<Delivery>& out) {
    const auto now = Clock::now();
    for (auto& e : entries_) {
        if (e.state != State::undecided || now - e.opened < kQuietBeforeListening) {
            continue;
        }
        e.state = State::listening;
        e.wake_pending = false;
        for (auto& line : e.held) {
            out.emplace_back(e.outbox, std::move(line));
        }
        e.held.clear();
    }
}

void Listeners::broadcast(const std::string& line) {
    std::vector<Delivery> out;
    std::optional<Clock::time_point> wake;
    {
        std::lock_guard lock(mu_);
        std::erase_if(entries_, [](const Entry& e) { return e.connection.expired(); });
        promote_quiet(out);
        for (auto& e : entries_) {
            if (e.state == State::listening) {
                out.emplace_back(e.outbox, line);
            } else if (e.state == State::handshake) {
                e.held.push_back(line);
            } else if (e.state == State::undecided) {
                e.held.push_back(line);
                if (!e.wake_pending) {
                    e.wake_pending = true;
                    const auto at = e.opened + kQuietBeforeListening;
                    wake = wake ? std::max(*wake, at) : at;
                }
            }
        }
    }
    deliver(out);
    if (wake) {
        wake_at(*wake);
    }
}

void Listeners::wake_at(Clock::time_point when) {
    try {
        std::thread([self = shared_from_this(), when] {
            std::this_thread::sleep_until(when);
            std::vector<Delivery> out;
            {
                std::lock_guard lock(self->mu_);
                self->promote_quiet(out);
            }
            self->deliver(out);
        }).detach();
    } catch (const std::system_error&) {
        // No thread: what is held goes out with the next notification.
    }
}

void Listeners::deliver(std::vector<Delivery>& out) {
    for (auto& [outbox, line] : out) {
        outbox->post(std::move(line));
    }
    out.clear();
}

void Outbox::post(std::string line) {
    std::shared_ptr<rpc::Connection> to_drop;
    {
        std::lock_guard lock(mu_);
        if (overflowed_) {
            return;
        }
        if (lines_.size() + 1 > kMaxLines || bytes_ + line.size() + 1 > kMaxBytes) {
            // A listener this far behind is not reading: let it go rather
            // than hold its backlog without bound.
            overflowed_ = true;
            lines_.clear();
            bytes_ = 0;
            to_drop = connection_.lock();
        } else {
            line.push_back('\n');
            bytes_ += line.size();
            lines_.push_back(std::move(line));
            if (writing_) {
                return;
            }
            writing_ = true;
        }
    }
    if (to_drop) {
        to_drop->drop("notificationQueueFull");
        return;
    }
    try {
        std::thread([self = shared_from_this()] { self->drain(); }).detach();
    } catch (const std::system_error&) {
        // No thread now: the queue stays for the next notification to try again.
        std::lock_guard lock(mu_);
        writing_ = false;
    }
}

void Outbox::drain() {
    for (;;) {
        std::string line;
        {
            std::lock_guard lock(mu_);
            if (lines_.empty()) {
                writing_ = false;
                return;
            }
            line = std::move(lines_.front());
            lines_.pop_front();
            bytes_ -= line.size();
        }
        auto connection = connection_.lock();
        if (!connection || !connection->write_lines(line)) {
            // Gone or dropped: nothing queued for it can go out any more.
            std::lock_guard lock(mu_);
            overflowed_ = true;
            lines_.clear();
            bytes_ = 0;
            writing_ = false;
            return;
        }
    }
}

} // namespace mirel_server::qex_base
