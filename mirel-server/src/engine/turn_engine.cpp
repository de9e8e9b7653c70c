#include "engine/turn_engine.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>

#include "engine/turn_worker.h"
#include "text/text_util.h"

namespace mirel_server::engine {

json ToolCallSnapshot::to_json() const {
    return {{"callId", callId}, {"name", name}, {"status", status}, {"seq", seq}};
}

json TurnSnapshot::to_json() const {
    json calls = json::array();
    for (const auto& c : toolCalls)
        calls.push_back(c.to_json());
    return {{"sessionId", sessionId},
            {"turnId", turnId},
            {"turnStatus", turn_status_text(turnStatus)},
            {"snapshotSeq", snapshotSeq},
            {"accumulatedText", accumulatedText},
            {"toolCalls", calls},
            {"missedEventsTruncated", missedEventsTruncated}};
}

// ---- engine ----

TurnEngine::TurnEngine(std::shared_ptr<http_sse::SseFactory> factory,
                       std::shared_ptr<Approver> default_approver, std::shared_ptr<logutil::LogSink> log_sink)
    : factory_(std::move(factory)), default_approver_(std::move(default_approver)),
      log_sink_(std::move(log_sink)) {}

std::shared_ptr<TurnEngine> TurnEngine::create(std::shared_ptr<http_sse::SseFactory> factory,
                                               std::shared_ptr<Approver> default_approver,
                                               std::shared_ptr<logutil::LogSink> log_sink) {
    return std::shared_ptr<TurnEngine>(
        new TurnEngine(std::move(factory), std::move(default_approver), std::move(log_sink)));
}

std::expected<TurnEngine::Started, ErrorCode>
TurnEngine::send_with_approver(SendParams params, std::shared_ptr<Approver> approver) {
    auto [sender, receiver] = make_channel();
    std::string turn_id;
    size_t chars = text::scalar_count(params.text);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lk(state_mu_);
        ++turn_counter_;
        turn_id = "turn_" + std::to_string(turn_counter_);
        TurnRecord rec;
        rec.number = turn_counter_;
        rec.params = params;
        rec.cancel = cancel;
        rec.approver = approver;
        turns_.emplace(turn_id, std::move(rec));
    }
    log_sink_->emit("INFO", "turn", "turn.send_requested",
                    "turnId=" + turn_id + " chars=" + std::to_string(chars));
    auto turn =
        std::make_shared<RunningTurn>(shared_from_this(), turn_id, std::move(params), std::move(cancel),
                                      approver ? std::move(approver) : default_approver_, std::move(sender));
    try {
        std::thread([turn] {
            // Out of memory mid-turn: the turn fails (its RunningTurn ends
            // it when the last holder lets go), the engine goes on.
            try {
                if (const auto& plan = turn->params().plan)
                    plan->run(*turn);
                else
                    run_turn(*turn);
            } catch (const std::bad_alloc&) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // The record exists already; end it so that it never looks alive.
        turn->failed(ErrorCode::RuntimeCrashed, {"internal", 0, "no thread for the turn's worker"});
        return std::unexpected(ErrorCode::RuntimeCrashed);
    }
    return Started{turn_id, std::move(receiver)};
}

void TurnEngine::abort(const std::string& turn_id) {
    std::lock_guard lk(state_mu_);
    auto it = turns_.find(turn_id);
    if (it != turns_.end())
        it->second.cancel->store(true);
}

std::expected<TurnEngine::Started, ErrorCode> TurnEngine::retry(const std::string& turn_id) {
    SendParams params;
    std::shared_ptr<Approver> approver;
    {
        std::lock_guard lk(state_mu_);
        auto it = turns_.find(turn_id);
        if (it == turns_.end())
            return std::unexpected(ErrorCode::SessionNotFound);
        if (it->second.status != TurnStatus::failed)
            return std::unexpected(ErrorCode::InvalidParams);
        params = it->second.params;
        approver = it->second.approver;
    }
    return send_with_approver(std::move(params), std::move(approver));
}

std::map<std::string, TurnEngine::TurnRecord>::const_iterator
TurnEngine::snapshot_turn(const std::string& session_id) const {
    // The session's latest turn: the one a client resyncs its conversation to.
    auto best = turns_.end();
    for (auto it = turns_.begin(); it != turns_.end(); ++it) {
        if (it->second.params.session_id != session_id)
            continue;
        if (best == turns_.end() || it->second.number > best->second.number)
            best = it;
    }
    return best;
}

void TurnEngine::prune_session(const std::string& session_id) {
    // Oldest first, within the session and then across all sessions, so that
    // a stream of new session ids cannot grow the records without bound.
    std::vector<std::map<std::string, TurnRecord>::iterator> mine, all;
    for (auto it = turns_.begin(); it != turns_.end(); ++it) {
        if (it->second.status == TurnStatus::streaming)
            continue;
        all.push_back(it);
        if (it->second.params.session_id == session_id)
            mine.push_back(it);
    }
    const auto by_age = [](const auto& a, const auto& b) { return a->second.number < b->second.number; };
    if (mine.size() > kFinishedTurnsPerSession) {
        std::sort(mine.begin(), mine.end(), by_age);
        const size_t excess = mine.size() - kFinishedTurnsPerSession;
        for (size_t i = 0; i < excess; ++i)
            std::erase(all, mine[i]);
        for (size_t i = 0; i < excess; ++i)
            turns_.erase(mine[i]);
    }
    size_t bytes = 0;
    for (const auto& it : all)
        bytes += it->second.kept_bytes;
    if (all.size() > kFinishedTurnsInAll || bytes > kFinishedTurnBytesInAll) {
        std::sort(all.begin(), all.end(), by_age);
        size_t count = all.size();
        for (size_t i = 0; i < all.size() && (count > kFinishedTurnsInAll || bytes > kFinishedTurnBytesInAll);
             ++i, --count) {
            bytes -= all[i]->second.kept_bytes;
            turns_.erase(all[i]);
        }
    }
}

namespace {

size_t notification_bytes(const Notification& n) {
    return sizeof n + n.turn_id.size() + n.text.size() + n.call_id.size() + n.name.size() + n.status.size();
}

} // namespace

size_t TurnEngine::record_bytes(const TurnRecord& rec) {
    size_t n = sizeof rec + rec.params.session_id.size() + rec.params.text.size() +
               rec.params.workspace_root.size() + rec.accumulated_text.capacity() +
               rec.notifications.capacity() * sizeof(Recorded) +
               rec.tool_calls.capacity() * sizeof(ToolCallSnapshot);
    for (const auto& r : rec.notifications) {
        if (r.other)
            n += notification_bytes(*r.other);
    }
    for (const auto& c : rec.tool_calls)
        n += c.callId.size() * 2 + c.name.size() + c.status.size() + 64; // and its index entry
    return n;
}

std::optional<TurnSnapshot> TurnEngine::snapshot(const std::string& session_id, uint64_t) const {
    std::lock_guard lk(state_mu_);
    const auto best = snapshot_turn(session_id);
    if (best == turns_.end())
        return std::nullopt;
    const TurnRecord& rec = best->second;
    TurnSnapshot s;
    s.sessionId = session_id;
    s.turnId = best->first;
    s.turnStatus = rec.status;
    s.snapshotSeq = rec.last_seq();
    s.accumulatedText = rec.accumulated_text;
    s.toolCalls = rec.tool_calls;
    return s;
}

template <class Update>
bool TurnEngine::record(const std::string& turn_id, Notification& n, Update&& update) {
    std::lock_guard lk(state_mu_);
    auto it = turns_.find(turn_id);
    if (it == turns_.end())
        return false;
    TurnRecord& rec = it->second;
    n.seq = rec.last_seq() + 1;
    Recorded r;
    r.seq = n.seq;
    update(rec, r);
    rec.notifications.push_back(std::move(r));
    return true;
}

void TurnEngine::record_delta(const std::string& turn_id, const std::string& delta,
                              NotificationSender& sender) {
    Notification n;
    n.kind = Notification::Kind::delta;
    n.turn_id = turn_id;
    n.text = delta;
    bool known = false;
    {
        std::lock_guard lk(state_mu_);
        auto it = turns_.find(turn_id);
        if (it != turns_.end()) {
            known = true;
            TurnRecord& rec = it->second;
            n.seq = rec.last_seq() + 1;
            // A delta right after a delta extends its run.
            if (!rec.notifications.empty() && !rec.notifications.back().other) {
                Recorded& run = rec.notifications.back();
                run.length += delta.size();
                run.seq = n.seq;
            } else {
                Recorded r;
                r.seq = n.seq;
                r.offset = rec.accumulated_text.size();
                r.length = delta.size();
                rec.notifications.push_back(std::move(r));
            }
            rec.accumulated_text += delta;
        }
    }
    if (known)
        sender.send(std::move(n));
}

void TurnEngine::record_tool(const std::string& turn_id, const std::string& call_id, const std::string& name,
                             const std::string& status, NotificationSender& sender) {
    Notification n;
    n.kind = Notification::Kind::tool;
    n.turn_id = turn_id;
    n.call_id = call_id;
    n.name = name;
    n.status = status;
    bool known = record(turn_id, n, [&](TurnRecord& rec, Recorded& r) {
        // A new call is listed with the seq of the notification before its
        // first update, and keeps it.
        auto [at, added] = rec.tool_call_at.try_emplace(call_id, rec.tool_calls.size());
        if (added)
            rec.tool_calls.push_back({call_id, name, status, n.seq - 1});
        else
            rec.tool_calls[at->second].status = status;
        r.other = std::make_unique<Notification>(n);
    });
    if (known)
        sender.send(std::move(n));
}

void TurnEngine::record_end(const std::string& turn_id, TurnStatus status, std::optional<ErrorCode> code,
                            const FailureNote* note, NotificationSender& sender) {
    Notification n;
    n.kind = status == TurnStatus::committed     ? Notification::Kind::done
             : status == TurnStatus::interrupted ? Notification::Kind::stopped
                                                 : Notification::Kind::failed;
    n.turn_id = turn_id;
    if (code) {
        n.text = code_text(*code);
        n.has_code = true;
    }
    std::string session;
    bool known = record(turn_id, n, [&](TurnRecord& rec, Recorded& r) {
        rec.status = status;
        r.other = std::make_unique<Notification>(n);
        session = rec.params.session_id;
    });
    if (!known)
        return;
    {
        std::lock_guard lk(state_mu_);
        if (auto it = turns_.find(turn_id); it != turns_.end()) {
            // A finished record no longer grows: it keeps what it holds, no
            // more, and counts that against the bound of all records.
            TurnRecord& rec = it->second;
            rec.accumulated_text.shrink_to_fit();
            rec.notifications.shrink_to_fit();
            rec.kept_bytes = record_bytes(rec);
        }
        prune_session(session);
    }
    const char* word = status == TurnStatus::committed     ? "done"
                       : status == TurnStatus::interrupted ? "stopped"
                                                           : "failed";
    std::string extra = "turnId=" + turn_id + " status=" + word;
    if (status == TurnStatus::failed) {
        // What tells a refused key from a wrong address: the code, the kind
        // of failure, the service's status and the reason, which comes last
        // (it may hold spaces) and is cut like any outside value.
        if (code)
            extra += std::string(" code=") + code_text(*code);
        if (note && !note->kind.empty())
            extra += " kind=" + note->kind;
        if (note && note->http_status > 0)
            extra += " http=" + std::to_string(note->http_status);
        if (note && !note->reason.empty())
            extra += " reason=" + logutil::clip(note->reason);
        log_sink_->emit("ERROR", "turn", "turn.send_failed", extra);
    } else {
        log_sink_->emit("INFO", "turn", "turn.status_changed", extra);
    }
    sender.send(std::move(n));
}

Notification TurnEngine::rebuild(const std::string& turn_id, const TurnRecord& rec, const Recorded& r) const {
    if (r.other)
        return *r.other;
    Notification n;
    n.kind = Notification::Kind::delta;
    n.seq = r.seq;
    n.turn_id = turn_id;
    n.text = rec.accumulated_text.substr(r.offset, r.length);
    return n;
}

std::vector<Notification> TurnEngine::notifications(const std::string& turn_id) const {
    std::lock_guard lk(state_mu_);
    std::vector<Notification> out;
    auto it = turns_.find(turn_id);
    if (it == turns_.end())
        return out;
    for (const auto& r : it->second.notifications)
        out.push_back(rebuild(turn_id, it->second, r));
    return out;
}

std::optional<TurnStatus> TurnEngine::status(const std::string& turn_id) const {
    std::lock_guard lk(state_mu_);
    auto it = turns_.find(turn_id);
    if (it == turns_.end())
        return std::nullopt;
    return it->second.status;
}

} // namespace mirel_server::engine
