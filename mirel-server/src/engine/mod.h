#pragma once

// The turn engine: one record per chat turn, one worker thread per turn,
// every notification of a turn recorded with its sequence number and handed
// over an unbounded channel to whoever started the turn.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_sse.h"
#include "logutil.h"
#include "memory/inject.h"
#include "tools/approval.h"

namespace mirel_server::memory {
class MemoryEngine;
}

namespace mirel_server::engine {

using http_sse::CancelFlag;
using nlohmann::json;
using tools::approval::Approver;

enum class TurnStatus { streaming, committed, interrupted, failed };
const char* turn_status_text(TurnStatus s);

// One notification of a turn. Kept as plain fields rather than a JSON
// object: a streaming reply sends many thousands of them, and the line is
// rendered straight from the fields.
struct Notification {
    enum class Kind : uint8_t { delta, tool, done, stopped, failed };
    Kind kind = Kind::delta;
    uint64_t seq = 0;
    std::string turn_id;
    std::string text; // delta: the piece; a final notification: its code
    bool has_code = false;
    std::string call_id, name, status; // tool

    // "turn.stream.delta", "turn.tool.update", "turn.done", "turn.stopped"
    // or "turn.failed".
    std::string_view method() const;
    // The params object: {"turnId", ...} as the method has it.
    json params() const;
    // One compact JSON-RPC notification, keys in byte order, no line break.
    std::string to_line() const;
};

struct ToolCallSnapshot {
    std::string callId;
    std::string name;
    std::string status;
    uint64_t seq = 0;
    json to_json() const;
};

struct TurnSnapshot {
    std::string sessionId;
    std::string turnId;
    TurnStatus turnStatus = TurnStatus::streaming;
    uint64_t snapshotSeq = 0;
    std::string accumulatedText;
    std::vector<ToolCallSnapshot> toolCalls;
    bool missedEventsTruncated = false;
    json to_json() const;
};

struct SendParams {
    std::string session_id;
    std::string text;
    std::string workspace_root;
    std::optional<std::string> bot_id;
    std::optional<std::string> group_id;
    std::optional<std::string> model;
};

// ---- the channel of one turn ----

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
    // overtake the turn's earlier notifications.
    void wait_delivered(std::chrono::milliseconds timeout);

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
    // Moves every waiting notification into `out` (blocking until at least
    // one is there); false once the channel is closed and drained. Calling it
    // again tells the sender the previous batch has been handled.
    bool next_batch(std::vector<Notification>& out);

private:
    void drop();
    void handled();
    std::shared_ptr<detail::ChannelState> state_;
};

std::pair<NotificationSender, NotificationReceiver> make_channel();

// ---- the engine ----

class TurnEngine : public std::enable_shared_from_this<TurnEngine> {
public:
    static std::shared_ptr<TurnEngine> create(std::shared_ptr<http_sse::SseFactory> factory,
                                              std::shared_ptr<Approver> default_approver,
                                              std::shared_ptr<logutil::LogSink> log_sink);

    using Started = std::pair<std::string, NotificationReceiver>;

    // Registers the turn and starts its worker. Fails with "RUNTIME_CRASHED"
    // only when no thread can be started (the turn then ends as failed).
    std::expected<Started, std::string> send_with_approver(SendParams params,
                                                           std::shared_ptr<Approver> approver);
    void abort(const std::string& turn_id);
    // A new turn with the failed turn's inputs and approver; error code text
    // "SESSION_NOT_FOUND" or "INVALID_PARAMS".
    std::expected<Started, std::string> retry(const std::string& turn_id);
    // `last_seen_seq` is accepted and not used.
    std::optional<TurnSnapshot> snapshot(const std::string& session_id, uint64_t last_seen_seq) const;

    // ---- used by the worker ----
    struct TurnInputs {
        SendParams params;
        CancelFlag cancel;
    };
    std::optional<TurnInputs> inputs(const std::string& turn_id) const;
    // The record's approver, or the default one when the record is unknown.
    std::shared_ptr<Approver> approver_for(const std::string& turn_id) const;
    void record_delta(const std::string& turn_id, const std::string& delta, NotificationSender& sender);
    void emit_tool(const std::string& turn_id, const std::string& call_id, const std::string& name,
                   const std::string& status, NotificationSender& sender);
    void finish(const std::string& turn_id, TurnStatus status, const std::string& method,
                const std::optional<std::string>& code, NotificationSender& sender);

    http_sse::SseFactory& factory() const { return *factory_; }
    logutil::LogSink& log() const { return *log_sink_; }

    // ---- memory ----
    // Attaches the memory store (replacing any earlier one); start-up calls
    // it once when the store opened.
    void with_memory(std::shared_ptr<memory::MemoryEngine> memory);
    // The attached store, or null.
    std::shared_ptr<memory::MemoryEngine> memory() const;
    // The text a turn sends to the model: with a store attached, the memory
    // blocks for the turn's bot and group before the user's text, composed
    // under the lock over every session's memory state; without one the
    // user's text unchanged.
    std::string compose_prompt(const SendParams& params);

    // Every notification recorded for a turn, rebuilt in order.
    std::vector<Notification> notifications(const std::string& turn_id) const;
    std::optional<TurnStatus> status(const std::string& turn_id) const;

private:
    TurnEngine(std::shared_ptr<http_sse::SseFactory> factory, std::shared_ptr<Approver> default_approver,
               std::shared_ptr<logutil::LogSink> log_sink);

    // A recorded notification, kept small: a delta is a slice of the
    // accumulated text, so a long reply costs a few bytes per delta.
    struct Recorded {
        uint64_t seq = 0;
        size_t offset = 0, length = 0;       // a delta: its slice of accumulated_text
        std::unique_ptr<Notification> other; // every other notification
    };

    struct TurnRecord {
        SendParams params;
        std::string accumulated_text;
        std::vector<Recorded> notifications;
        std::vector<ToolCallSnapshot> tool_calls;
        CancelFlag cancel;
        std::shared_ptr<Approver> approver;
        TurnStatus status = TurnStatus::streaming;
        uint64_t last_seq() const { return notifications.empty() ? 0 : notifications.back().seq; }
    };

    Notification rebuild(const std::string& turn_id, const TurnRecord& rec, const Recorded& r) const;
    // Under the state lock: gives `n` the turn's next seq, lets `update`
    // change the record and say how the notification is kept, appends that.
    // False when there is no such turn.
    template <class Update> bool record(const std::string& turn_id, Notification& n, Update&& update);

    std::shared_ptr<http_sse::SseFactory> factory_;
    std::shared_ptr<Approver> default_approver_;
    std::shared_ptr<logutil::LogSink> log_sink_;

    mutable std::mutex state_mu_;
    std::map<std::string, TurnRecord> turns_;
    uint64_t turn_counter_ = 0;

    mutable std::mutex memory_mu_; // held only to copy or replace the handle
    std::shared_ptr<memory::MemoryEngine> memory_;
    // Per chat session, what earlier prompts carried; never removed. Held for
    // the whole of one prompt composition, so compositions run one at a time.
    std::mutex segments_mu_;
    std::map<std::string, memory::inject::SegmentMemoryState> segments_;
};

} // namespace mirel_server::engine
