#include "engine/running_turn.h"

#include "engine/turn_engine.h"
#include "http_sse/bounds.h"
#include "tools/process_groups.h"

namespace mirel_server::engine {

const char* turn_status_text(TurnStatus s) {
    switch (s) {
    case TurnStatus::streaming:
        return "streaming";
    case TurnStatus::committed:
        return "committed";
    case TurnStatus::interrupted:
        return "interrupted";
    case TurnStatus::failed:
        return "failed";
    }
    return "failed";
}

RunningTurn::RunningTurn(std::shared_ptr<TurnEngine> engine, std::string id, SendParams params,
                         CancelFlag cancel, std::shared_ptr<Approver> approver, NotificationSender sender)
    : engine_(std::move(engine)), id_(std::move(id)), params_(std::move(params)), cancel_(std::move(cancel)),
      approver_(std::move(approver)), sender_(std::move(sender)) {}

RunningTurn::~RunningTurn() {
    if (!ended_) {
        const FailureNote note{"internal", 0, "the turn's worker stopped without ending it"};
        end(TurnStatus::failed, ErrorCode::RuntimeCrashed, &note);
    }
}

logutil::LogSink& RunningTurn::log() const {
    return *engine_->log_sink_;
}

http_sse::SseFactory& RunningTurn::models() const {
    return *engine_->factory_;
}

std::shared_ptr<memory::MemoryEngine> RunningTurn::memory() const {
    return engine_->memory();
}

std::string RunningTurn::compose_prompt() const {
    return engine_->compose_prompt(params_);
}

bool RunningTurn::delta(const std::string& text) {
    if (ended_)
        return false;
    if (text.size() > http_sse::bounds::kMaxReplyBytes - reply_bytes_) {
        failed(ErrorCode::NetworkTimeout,
               {"too_large", 0, http_sse::bounds::too_large("reply", http_sse::bounds::kMaxReplyBytes)});
        return false;
    }
    reply_bytes_ += text.size();
    engine_->record_delta(id_, text, sender_);
    return true;
}

void RunningTurn::tool(const std::string& call_id, const std::string& name, const std::string& status) {
    if (!ended_)
        engine_->record_tool(id_, call_id, name, status, sender_);
}

void RunningTurn::done() {
    end(TurnStatus::committed, std::nullopt);
}

void RunningTurn::stopped() {
    end(TurnStatus::interrupted, std::nullopt);
}

void RunningTurn::failed(ErrorCode code, FailureNote note) {
    end(TurnStatus::failed, code, &note);
}

void RunningTurn::end(TurnStatus status, std::optional<ErrorCode> code, const FailureNote* note) {
    if (ended_)
        return;
    ended_ = true;
    // What the turn's shell commands left running ends with the turn.
    tools::sandbox::end_kept_processes(cancel_.get());
    engine_->record_end(id_, status, code, note, sender_);
}

} // namespace mirel_server::engine
