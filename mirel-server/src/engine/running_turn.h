#pragma once

// One turn while its worker runs: what it was started with (id, inputs,
// cancel flag, approver), the sending end of its channel, and the one way
// to record its notifications and to end it.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "engine/notification_channel.h"
#include "http_sse/stream.h"
#include "log/logutil.h"
#include "text/error_code.h"
#include "tools/approval.h"

namespace mirel_server::memory {
class MemoryEngine;
}

namespace mirel_server::engine {

using http_sse::CancelFlag;
using tools::approval::Approver;

enum class TurnStatus { streaming, committed, interrupted, failed };
const char* turn_status_text(TurnStatus s);

class RunningTurn;

// Why a turn failed, for the engine's log line: the kind of failure ("auth",
// "network", "too_large", ...), the model service's HTTP status when it
// answered, and the reason in words (the service's own message, or what the
// engine saw). Never a key: the model stream scrubs the service's message.
struct FailureNote {
    std::string kind;
    long http_status = 0;
    std::string reason;
};

// How a turn runs when it is more than the one model request of run_turn
// (the worker calls `run` in its place). Shared by a turn and its retries.
class TurnPlan {
public:
    virtual ~TurnPlan() = default;
    virtual void run(RunningTurn& turn) const = 0;
};

struct SendParams {
    std::string session_id;
    std::string text;
    std::string workspace_root;
    std::optional<std::string> bot_id;
    std::optional<std::string> group_id;
    std::optional<std::string> model;
    std::shared_ptr<const TurnPlan> plan; // none: run_turn
};

class TurnEngine;

// Owned by the turn's worker. Every notification goes through it, numbered
// and recorded by the engine before it is sent. The turn ends exactly once:
// the first of done(), stopped() and failed() ends it and every later call
// is ignored; a turn dropped without an end fails with "RUNTIME_CRASHED".
class RunningTurn {
public:
    RunningTurn(std::shared_ptr<TurnEngine> engine, std::string id, SendParams params, CancelFlag cancel,
                std::shared_ptr<Approver> approver, NotificationSender sender);
    ~RunningTurn();
    RunningTurn(const RunningTurn&) = delete;
    RunningTurn& operator=(const RunningTurn&) = delete;

    const std::string& id() const { return id_; }
    const SendParams& params() const { return params_; }
    const CancelFlag& cancel() const { return cancel_; }
    bool cancelled() const { return cancel_->load(); }
    Approver& approver() const { return *approver_; }
    logutil::LogSink& log() const;
    http_sse::SseFactory& models() const;
    // The memory store attached to the engine, or null.
    std::shared_ptr<memory::MemoryEngine> memory() const;
    // The text sent to the model for this turn's inputs.
    std::string compose_prompt() const;

    // Streams a piece of the reply. False when the turn has ended, also
    // when this piece would take its reply past bounds::kMaxReplyBytes (the
    // turn then fails): the caller stops reading the model.
    bool delta(const std::string& text);
    void tool(const std::string& call_id, const std::string& name, const std::string& status);
    // Waits (up to `timeout`, and no longer than the turn is not aborted)
    // until the receiver has handled every notification sent so far.
    void wait_delivered(std::chrono::milliseconds timeout) { sender_.wait_delivered(timeout, cancel_.get()); }

    void done();
    void stopped();
    void failed(ErrorCode code, FailureNote note = {});
    bool ended() const { return ended_; }

private:
    void end(TurnStatus status, std::optional<ErrorCode> code, const FailureNote* note = nullptr);

    std::shared_ptr<TurnEngine> engine_;
    std::string id_;
    SendParams params_;
    CancelFlag cancel_;
    std::shared_ptr<Approver> approver_;
    NotificationSender sender_;
    bool ended_ = false;
    size_t reply_bytes_ = 0; // of every delta so far
};

} // namespace mirel_server::engine
