#pragma once

// The turn engine: one record per chat turn, one worker thread per turn,
// every notification of a turn recorded with its sequence number and handed
// over the turn's channel to whoever started the turn.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/notification.h"
#include "engine/notification_channel.h"
#include "engine/running_turn.h"
#include "http_sse/stream.h"
#include "log/logutil.h"
#include "memory/inject.h"
#include "text/error_code.h"
#include "tools/approval.h"

namespace mirel_server::memory {
class DeferredStore;
class MemoryEngine;
} // namespace mirel_server::memory

namespace mirel_server::engine {

using nlohmann::json;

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

// ---- the engine ----

class TurnEngine : public std::enable_shared_from_this<TurnEngine> {
public:
    static std::shared_ptr<TurnEngine> create(std::shared_ptr<http_sse::SseFactory> factory,
                                              std::shared_ptr<Approver> default_approver,
                                              std::shared_ptr<logutil::LogSink> log_sink);

    using Started = std::pair<std::string, NotificationReceiver>;

    // Registers the turn and starts its worker on a RunningTurn. A null
    // approver means the engine's default one. Fails with RuntimeCrashed only
    // when no thread can be started (the turn then ends as failed).
    std::expected<Started, ErrorCode> send_with_approver(SendParams params,
                                                         std::shared_ptr<Approver> approver);
    void abort(const std::string& turn_id);
    // A new turn with the failed turn's inputs and approver; SessionNotFound
    // for an unknown turn, InvalidParams for one that did not fail.
    std::expected<Started, ErrorCode> retry(const std::string& turn_id);
    // `last_seen_seq` is accepted and not used.
    std::optional<TurnSnapshot> snapshot(const std::string& session_id, uint64_t last_seen_seq) const;

    // ---- memory ----
    // Attaches the memory store (replacing any earlier one); start-up calls
    // it once when the store opened.
    void with_memory(std::shared_ptr<memory::MemoryEngine> memory);
    // The attached store, or null.
    std::shared_ptr<memory::MemoryEngine> memory() const;
    // Attaches a store that opens later: memory() then waits for its open
    // (and is null if it failed). An attached store takes precedence.
    void with_deferred_memory(std::shared_ptr<memory::DeferredStore> memory);
    // The text a turn sends to the model: with a store attached, the memory
    // blocks for the turn's bot and group before the user's text, composed
    // under the lock over every session's memory state; without one the
    // user's text unchanged.
    std::string compose_prompt(const SendParams& params);

    // What is recorded of a turn's notifications, rebuilt in order: every
    // run of consecutive deltas as one delta holding the run's text (with
    // the seq of its last), every other notification as it was sent.
    std::vector<Notification> notifications(const std::string& turn_id) const;

    // Finished turns a session keeps, and all sessions together, by number
    // and by the bytes their records hold; beyond them the oldest are let
    // go. A session's latest turn, the one its snapshot answers with, is the
    // last of its turns to go.
    static constexpr size_t kFinishedTurnsPerSession = 16;
    static constexpr size_t kFinishedTurnsInAll = 512;
    static constexpr size_t kFinishedTurnBytesInAll = 64u * 1024 * 1024;
    // The memory states of sessions the engine no longer knows are let go
    // beyond this, least recently used first.
    static constexpr size_t kSegmentBytesInAll = 32u * 1024 * 1024;
    // What the memory states of all sessions hold together, about.
    size_t segment_bytes() const;
    std::optional<TurnStatus> status(const std::string& turn_id) const;

private:
    friend class RunningTurn;

    TurnEngine(std::shared_ptr<http_sse::SseFactory> factory, std::shared_ptr<Approver> default_approver,
               std::shared_ptr<logutil::LogSink> log_sink);

    // A recorded notification, kept small: consecutive deltas are one slice
    // of the accumulated text, so a long reply costs its text and no more.
    struct Recorded {
        uint64_t seq = 0;                    // for a run of deltas, its last
        size_t offset = 0, length = 0;       // a run of deltas: its slice of accumulated_text
        std::unique_ptr<Notification> other; // every other notification
    };

    struct TurnRecord {
        uint64_t number = 0; // the N of "turn_N": the order turns began in
        SendParams params;
        std::string accumulated_text;
        std::vector<Recorded> notifications;
        std::vector<ToolCallSnapshot> tool_calls;
        std::unordered_map<std::string, size_t> tool_call_at; // a call id to its entry
        CancelFlag cancel;
        std::shared_ptr<Approver> approver;
        TurnStatus status = TurnStatus::streaming;
        size_t kept_bytes = 0; // what the record holds, once it is finished
        uint64_t last_seq() const { return notifications.empty() ? 0 : notifications.back().seq; }
    };

    // Record one notification of a running turn and send it on `sender`.
    void record_delta(const std::string& turn_id, const std::string& delta, NotificationSender& sender);
    void record_tool(const std::string& turn_id, const std::string& call_id, const std::string& name,
                     const std::string& status, NotificationSender& sender);
    // The final notification: "turn.done" for committed, "turn.stopped" for
    // interrupted, "turn.failed" with `code` for failed.
    // `note`, when given, says more of a failure in the log line.
    void record_end(const std::string& turn_id, TurnStatus status, std::optional<ErrorCode> code,
                    const FailureNote* note, NotificationSender& sender);

    static size_t record_bytes(const TurnRecord& rec);
    Notification rebuild(const std::string& turn_id, const TurnRecord& rec, const Recorded& r) const;
    // Under the state lock: the record the session's snapshot answers with.
    std::map<std::string, TurnRecord>::const_iterator snapshot_turn(const std::string& session_id) const;
    // Under the state lock: lets go of the session's oldest finished turns
    // beyond kFinishedTurnsPerSession and of the oldest of all beyond
    // kFinishedTurnsInAll or kFinishedTurnBytesInAll.
    void prune_session(const std::string& session_id);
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
    std::shared_ptr<memory::DeferredStore> deferred_memory_;
    // Per chat session, what earlier prompts carried. Kept for every session
    // the engine still knows (one with a turn record); beyond
    // kSegmentBytesInAll the states of other sessions go, least recently
    // used first (such a session gets whole memory blocks again). Held for
    // the whole of one prompt composition, so compositions run one at a
    // time; state_mu_ may be taken inside it, never the other way round.
    struct Segment {
        memory::inject::SegmentMemoryState state;
        uint64_t last_use = 0;
        size_t bytes = 0;
    };
    mutable std::mutex segments_mu_;
    std::map<std::string, Segment> segments_;
    uint64_t segment_uses_ = 0;
    size_t segment_bytes_ = 0; // of every Segment together
    // Under segments_mu_: lets go of states beyond kSegmentBytesInAll.
    void trim_segments(const std::string& keep);
};

} // namespace mirel_server::engine
