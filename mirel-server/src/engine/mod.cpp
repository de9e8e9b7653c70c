#include "engine/mod.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "engine/turn.h"
#include "text_util.h"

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

namespace {

// A JSON string exactly as nlohmann's compact dump writes it (no ASCII
// escaping; control characters as \b \f \n \r \t or \u00xx).
void append_json_string(std::string& out, std::string_view s) {
    if (!text::is_valid_utf8(s)) {
        out += json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
        return;
    }
    static const char* hex = "0123456789abcdef";
    out += '"';
    size_t run = 0; // start of the bytes copied as they are
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

} // namespace

std::string_view Notification::method() const {
    switch (kind) {
    case Kind::delta:
        return "turn.stream.delta";
    case Kind::tool:
        return "turn.tool.update";
    case Kind::done:
        return "turn.done";
    case Kind::stopped:
        return "turn.stopped";
    case Kind::failed:
        return "turn.failed";
    }
    return "turn.failed";
}

json Notification::params() const {
    switch (kind) {
    case Kind::delta:
        return {{"delta", text}, {"turnId", turn_id}};
    case Kind::tool:
        return {{"callId", call_id}, {"name", name}, {"status", status}, {"turnId", turn_id}};
    default: {
        json p = {{"turnId", turn_id}};
        if (has_code)
            p["code"] = text;
        return p;
    }
    }
}

std::string Notification::to_line() const {
    // Every object's keys in byte order: "jsonrpc", "method", "params", "seq",
    // and inside params "callId", "code", "delta", "name", "status", "turnId".
    std::string line;
    line.reserve(96 + text.size() + call_id.size() + name.size());
    line += R"({"jsonrpc":"2.0","method":")";
    line += method();
    line += R"(","params":{)";
    switch (kind) {
    case Kind::delta:
        line += R"("delta":)";
        append_json_string(line, text);
        line += ',';
        break;
    case Kind::tool:
        line += R"("callId":)";
        append_json_string(line, call_id);
        line += R"(,"name":)";
        append_json_string(line, name);
        line += R"(,"status":)";
        append_json_string(line, status);
        line += ',';
        break;
    default:
        if (has_code) {
            line += R"("code":)";
            append_json_string(line, text);
            line += ',';
        }
    }
    line += R"("turnId":)";
    append_json_string(line, turn_id);
    line += R"(},"seq":)";
    line += std::to_string(seq);
    line += '}';
    return line;
}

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

// ---- channel ----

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

std::expected<TurnEngine::Started, std::string>
TurnEngine::send_with_approver(SendParams params, std::shared_ptr<Approver> approver) {
    auto [sender, receiver] = make_channel();
    std::string turn_id;
    size_t chars = text::scalar_count(params.text);
    {
        std::lock_guard lk(state_mu_);
        ++turn_counter_;
        turn_id = "turn_" + std::to_string(turn_counter_);
        TurnRecord rec;
        rec.params = std::move(params);
        rec.cancel = std::make_shared<std::atomic<bool>>(false);
        rec.approver = std::move(approver);
        turns_.emplace(turn_id, std::move(rec));
    }
    log_sink_->emit("INFO", "turn", "turn.send_requested",
                    "turnId=" + turn_id + " chars=" + std::to_string(chars));
    auto self = shared_from_this();
    auto shared_sender = std::make_shared<NotificationSender>(std::move(sender));
    try {
        std::thread([self, turn_id, shared_sender] {
            NotificationSender s = std::move(*shared_sender);
            run_turn(self, turn_id, s);
        }).detach();
    } catch (const std::system_error&) {
        // The record exists already; end it so that it never looks alive.
        finish(turn_id, TurnStatus::failed, "turn.failed", std::string("RUNTIME_CRASHED"), *shared_sender);
        return std::unexpected(std::string("RUNTIME_CRASHED"));
    }
    return Started{turn_id, std::move(receiver)};
}

void TurnEngine::abort(const std::string& turn_id) {
    std::lock_guard lk(state_mu_);
    auto it = turns_.find(turn_id);
    if (it != turns_.end())
        it->second.cancel->store(true);
}

std::expected<TurnEngine::Started, std::string> TurnEngine::retry(const std::string& turn_id) {
    SendParams params;
    std::shared_ptr<Approver> approver;
    {
        std::lock_guard lk(state_mu_);
        auto it = turns_.find(turn_id);
        if (it == turns_.end())
            return std::unexpected(std::string("SESSION_NOT_FOUND"));
        if (it->second.status != TurnStatus::failed)
            return std::unexpected(std::string("INVALID_PARAMS"));
        params = it->second.params;
        approver = it->second.approver;
    }
    return send_with_approver(std::move(params), std::move(approver));
}

std::optional<TurnSnapshot> TurnEngine::snapshot(const std::string& session_id, uint64_t) const {
    std::lock_guard lk(state_mu_);
    const std::pair<const std::string, TurnRecord>* best = nullptr;
    for (const auto& entry : turns_) {
        if (entry.second.params.session_id != session_id)
            continue;
        if (!best || entry.second.last_seq() > best->second.last_seq())
            best = &entry;
    }
    if (!best)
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

std::optional<TurnEngine::TurnInputs> TurnEngine::inputs(const std::string& turn_id) const {
    std::lock_guard lk(state_mu_);
    auto it = turns_.find(turn_id);
    if (it == turns_.end())
        return std::nullopt;
    return TurnInputs{it->second.params, it->second.cancel};
}

std::shared_ptr<Approver> TurnEngine::approver_for(const std::string& turn_id) const {
    std::lock_guard lk(state_mu_);
    auto it = turns_.find(turn_id);
    if (it == turns_.end() || !it->second.approver)
        return default_approver_;
    return it->second.approver;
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
    bool known = record(turn_id, n, [&](TurnRecord& rec, Recorded& r) {
        r.offset = rec.accumulated_text.size();
        r.length = delta.size();
        rec.accumulated_text += delta;
    });
    if (known)
        sender.send(std::move(n));
}

void TurnEngine::emit_tool(const std::string& turn_id, const std::string& call_id, const std::string& name,
                           const std::string& status, NotificationSender& sender) {
    Notification n;
    n.kind = Notification::Kind::tool;
    n.turn_id = turn_id;
    n.call_id = call_id;
    n.name = name;
    n.status = status;
    bool known = record(turn_id, n, [&](TurnRecord& rec, Recorded& r) {
        auto call = std::find_if(rec.tool_calls.begin(), rec.tool_calls.end(),
                                 [&](const ToolCallSnapshot& c) { return c.callId == call_id; });
        // A new call is listed with the seq of the notification before its
        // first update, and keeps it.
        if (call == rec.tool_calls.end())
            rec.tool_calls.push_back({call_id, name, status, n.seq - 1});
        else
            call->status = status;
        r.other = std::make_unique<Notification>(n);
    });
    if (known)
        sender.send(std::move(n));
}

void TurnEngine::finish(const std::string& turn_id, TurnStatus status, const std::string& method,
                        const std::optional<std::string>& code, NotificationSender& sender) {
    Notification n;
    n.kind = method == "turn.done"      ? Notification::Kind::done
             : method == "turn.stopped" ? Notification::Kind::stopped
                                        : Notification::Kind::failed;
    n.turn_id = turn_id;
    if (code) {
        n.text = *code;
        n.has_code = true;
    }
    bool known = record(turn_id, n, [&](TurnRecord& rec, Recorded& r) {
        rec.status = status;
        r.other = std::make_unique<Notification>(n);
    });
    if (!known)
        return;
    const char* word = status == TurnStatus::committed     ? "done"
                       : status == TurnStatus::interrupted ? "stopped"
                                                           : "failed";
    std::string extra = "turnId=" + turn_id + " status=" + word;
    if (status == TurnStatus::failed) {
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
