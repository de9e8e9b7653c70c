#include "qex_base/kind.h"

#include "http_sse/model_names.h"
#include "qex_base/agent_turn.h"
#include "qex_base/memory_policy.h"
#include "rpc/connection.h"
#include "rpc/handlers.h"
#include "rpc/params.h"
#include "rpc/turn_routes.h"
#include "text/json_text.h"
#include "text/text_util.h"

namespace mirel_server::qex_base {

namespace {

constexpr const char* kTurnModule = "qex.turn";

} // namespace

std::shared_ptr<QexBaseKind> QexBaseKind::open(const ServerConfig& config,
                                               std::shared_ptr<logutil::LogSink> log) {
    auto kind = std::shared_ptr<QexBaseKind>(new QexBaseKind());
    kind->log_ = log;
    kind->roster_ = PersistedRoster::open(config.engine_home / kRosterFileName, log);
    kind->settings_ = RuntimeSettings::open(config.engine_home, *log);
    kind->default_endpoint_ = http_sse::endpoint_from_env(std::nullopt);
    kind->keys_ = environment_then_key_file();
    return kind;
}

std::shared_ptr<const memory::AccessPolicy> QexBaseKind::memory_policy() const {
    return std::make_shared<RosterAccessPolicy>(roster_);
}

std::vector<std::string> QexBaseKind::capabilities() {
    return {"chat.core", "tools.basic", "memory.basic", "plugins.qex"};
}

void QexBaseKind::connection_opened(const std::shared_ptr<rpc::Connection>& connection) {
    listeners_->opened(connection);
}

std::optional<rpc::Routed> QexBaseKind::serve(const rpc::RouteContext& ctx) {
    const std::string& method = ctx.request.method;
    MutationFn change = mutation_for(method);
    // Any other request sees, and is answered after, the changes this
    // connection sent before it.
    if (!change && holds_answers(*ctx.connection)) {
        if (auto w = settle(ctx.connection); !w) {
            return std::unexpected(w.error());
        }
    }
    listeners_->request(ctx.connection, method);
    if (method == "runtime/initialize") {
        // The plain engine's handshake, after which a connection that proved
        // the launch token starts listening.
        auto answered = rpc::runtime_initialize(ctx);
        listeners_->handshake_answered(ctx.connection);
        return answered;
    }
    if (method == "roster/list") {
        return roster_list(ctx);
    }
    if (method == "roster/get") {
        return roster_get(ctx);
    }
    if (change) {
        return roster_change(ctx, change);
    }
    if (method == "turn/send") {
        return turn_send(ctx);
    }
    if (method == "remote.settings.mutate") {
        return settings_mutate(ctx);
    }
    if (method == "plugin/toggle") {
        return plugin_toggle(ctx);
    }
    return std::nullopt;
}

rpc::Routed QexBaseKind::refuse(const rpc::RouteContext& ctx, const Refusal& refusal) {
    return rpc::answer_error(ctx, refusal.code, refusal.message);
}

rpc::Routed QexBaseKind::roster_list(const rpc::RouteContext& ctx) {
    // The result is rendered once per roster state; only the envelope is new.
    auto result = roster_->list_text();
    std::string line = "{\"id\":";
    json_text::append_string(line, ctx.request.id);
    line += ",\"jsonrpc\":\"2.0\",\"result\":";
    line += *result;
    line += "}\n";
    if (auto w = ctx.connection->write_lines(line); !w) {
        return std::unexpected(w.error());
    }
    return rpc::After::Continue;
}

rpc::Routed QexBaseKind::roster_get(const rpc::RouteContext& ctx) {
    const std::string id = rpc::trimmed_param(ctx.request.params, "id");
    if (id.empty()) {
        return rpc::answer_error(ctx, ErrorCode::InvalidParams, "id is required");
    }
    auto roster = roster_->snapshot();
    const Bot* bot = roster->find_bot(id);
    return rpc::answer(ctx, bot ? roster::to_json(to_entry(*bot, *roster)) : json(nullptr));
}

rpc::Routed QexBaseKind::roster_change(const rpc::RouteContext& ctx, MutationFn change) {
    auto staged = roster_->stage(change, ctx.request.params);
    HeldAnswer held;
    held.id = ctx.request.id;
    if (staged) {
        held.ticket = staged->ticket;
        held.line = json_text::compact(rpc::result_resp(ctx.request.id, std::move(staged->mutation.result)));
        held.started_sessions = std::move(staged->mutation.started_sessions);
    } else {
        held.line =
            json_text::compact(rpc::error_resp(ctx.request.id, staged.error().code, staged.error().message));
    }
    held.line.push_back('\n');
    size_t holding;
    {
        std::lock_guard lock(held_mu_);
        auto& answers = held_[ctx.connection.get()];
        answers.push_back(std::move(held));
        holding = answers.size();
    }
    // Answered once saved: by the read loop when this connection has sent
    // nothing more for now, by its next request of another kind, or here
    // when it has sent a great many changes without a pause.
    if (holding >= kMaxHeldAnswers) {
        if (auto w = settle(ctx.connection); !w) {
            return std::unexpected(w.error());
        }
    }
    return rpc::After::Continue;
}

bool QexBaseKind::holds_answers(const rpc::Connection& connection) {
    std::lock_guard lock(held_mu_);
    return held_.contains(&connection);
}

std::expected<void, std::string> QexBaseKind::settle(const std::shared_ptr<rpc::Connection>& connection) {
    std::vector<HeldAnswer> answers;
    {
        std::lock_guard lock(held_mu_);
        auto it = held_.find(connection.get());
        if (it == held_.end()) {
            return {};
        }
        answers = std::move(it->second);
        held_.erase(it);
    }
    // The first wait writes every change made so far; the others find
    // theirs saved (or lost with a failed write).
    std::string lines;
    std::vector<std::string> started;
    for (auto& a : answers) {
        if (a.ticket > 0) {
            if (auto saved = roster_->wait_saved(a.ticket); !saved) {
                a.line = json_text::compact(rpc::error_resp(a.id, saved.error().code, saved.error().message));
                a.line.push_back('\n');
                a.started_sessions.clear();
            }
        }
        lines += a.line;
        started.insert(started.end(), a.started_sessions.begin(), a.started_sessions.end());
    }
    auto w = connection->write_lines(lines);
    announce_sessions(started);
    return w;
}

void QexBaseKind::announce_sessions(const std::vector<std::string>& session_ids) {
    for (const auto& id : session_ids) {
        log_->emit("INFO", kRosterModule, "session.started", "sessionId=" + id);
        listeners_->broadcast(json_text::compact(
            {{"jsonrpc", "2.0"}, {"method", "session.updated"}, {"params", {{"sessionId", id}}}}));
    }
}

rpc::Routed QexBaseKind::turn_send(const rpc::RouteContext& ctx) {
    const json& p = ctx.request.params;
    engine::SendParams params = rpc::read_send_params(ctx);

    auto chosen = turn_endpoint(p, keys_, default_endpoint_, ctx.connection->proven());
    if (!chosen) {
        if (chosen.error().code == ErrorCode::ModelUnavailable) {
            log_->emit("WARN", kTurnModule, "model.style_unsupported", chosen.error().message);
        }
        return refuse(ctx, chosen.error());
    }
    AgentTurnSettings settings;
    if (*chosen) {
        settings.endpoint = **chosen;
    } else if (default_endpoint_) {
        settings.endpoint = *default_endpoint_;
        settings.endpoint->model = http_sse::resolve_api_model(params.model, default_endpoint_->model);
    }
    settings.reasoning_effort = rpc::text_param(p, "reasoningEffort");

    // A session of a known bot runs as that bot, in its workspace.
    if (auto bot = roster_->bot_for_session(params.session_id)) {
        if (!params.bot_id) {
            params.bot_id = bot->id;
        }
        if (bot->is_group() && !params.group_id) {
            params.group_id = bot->id;
        }
        auto roster = roster_->snapshot();
        if (bot->workspace_id) {
            if (const Workspace* ws = roster->find_workspace(*bot->workspace_id);
                ws && ws->path && !text::is_blank(*ws->path)) {
                params.workspace_root = *ws->path;
            }
        }
    }
    settings.memory_tools = params.bot_id.has_value() && ctx.services->memory != nullptr;
    settings.histories = histories_;
    params.plan = std::make_shared<AgentTurnPlan>(std::move(settings));
    return rpc::start_turn(ctx, std::move(params));
}

rpc::Routed QexBaseKind::settings_mutate(const rpc::RouteContext& ctx) {
    auto done = settings_->mutate(ctx.request.params);
    if (!done) {
        return refuse(ctx, done.error());
    }
    return rpc::answer(ctx, std::move(*done));
}

rpc::Routed QexBaseKind::plugin_toggle(const rpc::RouteContext& ctx) {
    auto done = settings_->toggle_plugin(ctx.request.params);
    if (!done) {
        return refuse(ctx, done.error());
    }
    return rpc::answer(ctx, std::move(*done));
}

} // namespace mirel_server::qex_base
