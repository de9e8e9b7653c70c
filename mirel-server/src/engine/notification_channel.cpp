#include "engine/notification_channel.h"

namespace mirel_server::engine {

NotificationSender& NotificationSender::operator=(NotificationSender&& o) noexcept {
    if (this != &o) {
        close();
        state_ = std::move(o.state_);
    }
    return *this;
}

NotificationSender::~NotificationSender() {
    close();
}

void NotificationSender::close() {
    if (!state_)
        return;
    {
        std::lock_guard lk(state_->mu);
        state_->closed = true;
    }
    state_->cv.notify_all();
    state_.reset();
}

bool NotificationSender::send(Notification n) {
    if (!state_)
        return false;
    {
        std::lock_guard lk(state_->mu);
        if (state_->receiver_gone)
            return false;
        state_->items.push_back(std::move(n));
        ++state_->pushed;
    }
    state_->cv.notify_all();
    return true;
}

void NotificationSender::wait_delivered(std::chrono::milliseconds timeout) {
    if (!state_)
        return;
    std::unique_lock lk(state_->mu);
    state_->cv.wait_for(lk, timeout,
                        [&] { return state_->receiver_gone || state_->finished == state_->pushed; });
}

NotificationReceiver& NotificationReceiver::operator=(NotificationReceiver&& o) noexcept {
    if (this != &o) {
        drop();
        state_ = std::move(o.state_);
    }
    return *this;
}

NotificationReceiver::~NotificationReceiver() {
    drop();
}

void NotificationReceiver::drop() {
    if (!state_)
        return;
    {
        std::lock_guard lk(state_->mu);
        state_->receiver_gone = true;
        state_->items.clear();
    }
    state_->cv.notify_all();
    state_.reset();
}

// Under the channel's lock: what was taken last time has been handled.
void NotificationReceiver::handled() {
    if (state_->in_hand == 0)
        return;
    state_->finished += state_->in_hand;
    state_->in_hand = 0;
    state_->cv.notify_all();
}

std::optional<Notification> NotificationReceiver::next() {
    if (!state_)
        return std::nullopt;
    std::unique_lock lk(state_->mu);
    handled();
    state_->cv.wait(lk, [&] { return !state_->items.empty() || state_->closed; });
    if (state_->items.empty())
        return std::nullopt;
    Notification n = std::move(state_->items.front());
    state_->items.pop_front();
    state_->in_hand = 1;
    return n;
}

bool NotificationReceiver::next_batch(std::vector<Notification>& out) {
    if (!state_)
        return false;
    std::unique_lock lk(state_->mu);
    handled();
    state_->cv.wait(lk, [&] { return !state_->items.empty() || state_->closed; });
    if (state_->items.empty())
        return false;
    for (auto& n : state_->items)
        out.push_back(std::move(n));
    state_->in_hand = state_->items.size();
    state_->items.clear();
    return true;
}

std::pair<NotificationSender, NotificationReceiver> make_channel() {
    auto s = std::make_shared<detail::ChannelState>();
    return {NotificationSender(s), NotificationReceiver(s)};
}

} // namespace mirel_server::engine
