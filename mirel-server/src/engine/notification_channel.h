#pragma once

// The channel of one turn: a queue of notifications from the turn's worker
// to whoever started the turn, which also tells the worker how far the
// receiver has got. A receiver that falls more than kMaxQueuedBytes behind
// (its client has stopped reading) loses the channel: the queue is dropped
// and later sends are refused, so a fast stream cannot pile up in memory.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/notification.h"
#include "http_sse/bounds.h"

namespace mirel_server::engine {

inline constexpr size_t kMaxQueuedBytes = 16u * 1024 * 1024;
// A turn's whole reply fits the queue with room to spare, so one large delta
// never costs a client that keeps reading its connection: it always gets the
// turn's end.
static_assert(http_sse::bounds::kMaxReplyBytes * 3 / 2 <= kMaxQueuedBytes);
inline constexpr size_t kMaxBatch = 1024;
// A receiver that finds only a few notifications waits up to kGatherWindow
// for kGatherBatch of them, so that a stream goes out in a few large writes
// rather than a write (and a wake-up of the client) per notification.
inline constexpr size_t kGatherBatch = 64;
inline constexpr std::chrono::microseconds kGatherWindow{100};

namespace detail {
struct ChannelState {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Notification> items;
    bool closed = false;        // the sender is gone
    bool receiver_gone = false; // sends are pointless
    uint64_t pushed = 0;        // notifications sent
    uint64_t finished = 0;      // notifications the receiver is done with
    size_t in_hand = 0;         // taken by the receiver, still being handled
    size_t queued_bytes = 0;    // about what the queued notifications hold
    bool overflowed = false;    // the receiver fell too far behind; all dropped
    int waiting = 0;            // threads asleep on cv: only they need a notify
    // A send wakes a sleeping receiver only once this many are queued: 1,
    // except while the receiver gathers a batch.
    size_t wake_at = 1;
    // Copies of `pushed` and of closed-or-overflowed that a receiver about
    // to sleep watches without the lock for a moment.
    std::atomic<uint64_t> pushed_seen{0};
    std::atomic<bool> ended{false};
    std::function<void()> on_overflow;
};
} // namespace detail

// The sending end, owned by the turn's worker; dropping it ends the channel.
class NotificationSender {
public:
    NotificationSender() = default;
    explicit NotificationSender(std::shared_ptr<detail::ChannelState> s) : state_(std::move(s)) {}
    NotificationSender(NotificationSender&&) noexcept = default;
    NotificationSender& operator=(NotificationSender&& o) noexcept;
    ~NotificationSender();
    // False when the receiver is gone; the notification is dropped.
    bool send(Notification n);
    // Waits (up to `timeout`) until the receiver has handled everything sent
    // so far, so that a line written to the client by another path cannot
    // overtake the turn's earlier notifications. Ends early once `aborted`
    // is set.
    void wait_delivered(std::chrono::milliseconds timeout, const std::atomic<bool>* aborted = nullptr);

private:
    void close();
    std::shared_ptr<detail::ChannelState> state_;
};

// The receiving end, for the forwarder (or a test).
class NotificationReceiver {
public:
    NotificationReceiver() = default;
    explicit NotificationReceiver(std::shared_ptr<detail::ChannelState> s) : state_(std::move(s)) {}
    NotificationReceiver(NotificationReceiver&&) noexcept = default;
    NotificationReceiver& operator=(NotificationReceiver&& o) noexcept;
    ~NotificationReceiver();
    // The next notification; nullopt once the sender is gone and all are read.
    // Calling it again tells the sender the previous one has been handled.
    std::optional<Notification> next();
    // Moves the waiting notifications, up to kMaxBatch of them, into `out`
    // (blocking until at least one is there); false once the channel is
    // closed and drained. Calling it again tells the sender the previous
    // batch has been handled. What is not taken stays queued, where it
    // counts against the channel's bound.
    bool next_batch(std::vector<Notification>& out);
    // True once the channel was dropped because this receiver fell too far
    // behind.
    bool overflowed() const;
    // Called once, on the sender's thread, when that happens (the receiver
    // may be stuck handing its last batch to a client that reads nothing).
    void on_overflow(std::function<void()> hook);

private:
    void drop();
    void handled();
    void wait_for_items(std::unique_lock<std::mutex>& lk);
    void gather(std::unique_lock<std::mutex>& lk);
    std::shared_ptr<detail::ChannelState> state_;
};

std::pair<NotificationSender, NotificationReceiver> make_channel();

} // namespace mirel_server::engine
