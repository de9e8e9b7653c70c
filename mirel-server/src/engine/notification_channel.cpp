#include "engine/notification_channel.h"

#include <algorithm>

namespace mirel_server::engine {

namespace {

// cv.wait under `lk`, counted in `waiting` so that the other side wakes the
// channel only when someone sleeps on it.
template <class Lock, class Predicate> void wait_counted(detail::ChannelState& s, Lock& lk, Predicate ready) {
    while (!ready()) {
        ++s.waiting;
        s.cv.wait(lk);
        --s.waiting;
    }
}

template <class Lock, class Duration> void wait_counted_for(detail::ChannelState& s, Lock& lk, Duration d) {
    ++s.waiting;
    s.cv.wait_for(lk, d);
    --s.waiting;
}

// How long a receiver that finds the queue empty looks again before it
// sleeps. A streaming reply sends its next piece within microseconds, and
// catching it awake saves both the sender's wake-up call and the
// receiver's trip through the scheduler; a quiet turn costs this once per
// notification.
constexpr auto kReceiverSpin = std::chrono::microseconds(40);

} // namespace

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
        state_->ended.store(true, std::memory_order_release);
    }
    state_->cv.notify_all();
    state_.reset();
}

namespace {

size_t queued_size(const Notification& n) {
    return sizeof n + n.turn_id.size() + n.text.size() + n.call_id.size() + n.name.size() + n.status.size();
}

} // namespace

bool NotificationSender::send(Notification n) {
    if (!state_)
        return false;
    bool accepted = true;
    bool wake = false;
    std::function<void()> overflow_hook;
    {
        std::lock_guard lk(state_->mu);
        if (state_->receiver_gone)
            return false;
        const size_t size = queued_size(n);
        if (state_->queued_bytes + size > kMaxQueuedBytes) {
            state_->overflowed = true;
            state_->ended.store(true, std::memory_order_release);
            state_->receiver_gone = true;
            state_->items.clear();
            state_->items.shrink_to_fit();
            state_->queued_bytes = 0;
            accepted = false;
            overflow_hook = std::move(state_->on_overflow);
        } else {
            state_->queued_bytes += size;
            state_->items.push_back(std::move(n));
            ++state_->pushed;
            state_->pushed_seen.store(state_->pushed, std::memory_order_release);
        }
        wake = state_->waiting > 0 && (!accepted || state_->items.size() >= state_->wake_at);
    }
    if (wake)
        state_->cv.notify_all();
    if (overflow_hook)
        overflow_hook();
    return accepted;
}

void NotificationSender::wait_delivered(std::chrono::milliseconds timeout, const std::atomic<bool>* aborted) {
    if (!state_)
        return;
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lk(state_->mu);
    auto delivered = [&] { return state_->receiver_gone || state_->finished == state_->pushed; };
    // The abort flag is set without a word to this channel: look at it now
    // and then.
    while (!delivered() && !(aborted && aborted->load())) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return;
        wait_counted_for(
            *state_, lk,
            std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
    }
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

// Under the channel's lock (held by `lk`): waits until there is something
// to take or nothing will come. An empty queue is first watched without the
// lock for a moment.
void NotificationReceiver::wait_for_items(std::unique_lock<std::mutex>& lk) {
    auto ready = [&] { return !state_->items.empty() || state_->closed || state_->overflowed; };
    if (ready())
        return;
    const uint64_t seen = state_->pushed;
    lk.unlock();
    const auto until = std::chrono::steady_clock::now() + kReceiverSpin;
    // The clock is read every 32 looks only: it costs more than a look.
    for (unsigned looks = 1; state_->pushed_seen.load(std::memory_order_acquire) == seen &&
                             !state_->ended.load(std::memory_order_acquire);
         ++looks) {
        if (looks % 32 == 0 && std::chrono::steady_clock::now() >= until)
            break;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    lk.lock();
    wait_counted(*state_, lk, ready);
}

// Under the channel's lock, with something queued: while only a few wait,
// gives the sender up to kGatherWindow to queue a batch's worth. Only the
// batch's size or the window's end wakes the receiver, never each send.
void NotificationReceiver::gather(std::unique_lock<std::mutex>& lk) {
    auto full = [&] { return state_->items.size() >= kGatherBatch || state_->closed || state_->overflowed; };
    if (full())
        return;
    const auto until = std::chrono::steady_clock::now() + kGatherWindow;
    state_->wake_at = kGatherBatch;
    while (!full()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            break;
        wait_counted_for(*state_, lk, until - now);
    }
    state_->wake_at = 1;
}

// Under the channel's lock: what was taken last time has been handled.
void NotificationReceiver::handled() {
    if (state_->in_hand == 0)
        return;
    state_->finished += state_->in_hand;
    state_->in_hand = 0;
    if (state_->waiting > 0)
        state_->cv.notify_all();
}

std::optional<Notification> NotificationReceiver::next() {
    if (!state_)
        return std::nullopt;
    std::unique_lock lk(state_->mu);
    handled();
    wait_for_items(lk);
    if (state_->items.empty())
        return std::nullopt;
    Notification n = std::move(state_->items.front());
    state_->items.pop_front();
    state_->queued_bytes -= std::min(state_->queued_bytes, queued_size(n));
    state_->in_hand = 1;
    return n;
}

bool NotificationReceiver::next_batch(std::vector<Notification>& out) {
    if (!state_)
        return false;
    std::unique_lock lk(state_->mu);
    handled();
    wait_for_items(lk);
    if (state_->items.empty())
        return false;
    gather(lk);
    const size_t take = std::min(state_->items.size(), kMaxBatch);
    for (size_t i = 0; i < take; ++i) {
        state_->queued_bytes -= std::min(state_->queued_bytes, queued_size(state_->items.front()));
        out.push_back(std::move(state_->items.front()));
        state_->items.pop_front();
    }
    state_->in_hand = take;
    return true;
}

void NotificationReceiver::on_overflow(std::function<void()> hook) {
    if (!state_)
        return;
    std::lock_guard lk(state_->mu);
    state_->on_overflow = std::move(hook);
}

bool NotificationReceiver::overflowed() const {
    if (!state_)
        return false;
    std::lock_guard lk(state_->mu);
    return state_->overflowed;
}

std::pair<NotificationSender, NotificationReceiver> make_channel() {
    auto s = std::make_shared<detail::ChannelState>();
    return {NotificationSender(s), NotificationReceiver(s)};
}

} // namespace mirel_server::engine
