#include "rpc/handlers.h"

#include <algorithm>

#include "log/logutil.h"
#include "memory/deferred_store.h"
#include "roster/roster.h"
#include "rpc/connection.h"
#include "rpc/launch_proof.h"
#include "rpc/memory_methods.h"
#include "rpc/params.h"
#include "system/proc_stats.h"
#include "text/json_text.h"

namespace mirel_server::rpc {

namespace {

constexpr const char* kModule = "runtime.uds";

bool member_is_true(const json& params, const char* key) {
    auto it = params.find(key);
    return it != params.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

// ---- runtime ------------------------------------------------------------

Routed runtime_initialize(const RouteContext& ctx) {
    // A client that presents the launch token from the application's own
    // process proves it is the application that started the engine; a wrong
    // token, the right one from any other process, or one for an engine that
    // was given none is refused alike, and the connection stays as it was.
    const json& params = ctx.request.params;
    if (auto it = params.is_object() ? params.find("launchToken") : params.end();
        it != params.end() && !it->is_null()) {
        const auto& proof = ctx.services->launch_proof;
        const auto verdict = proof && it->is_string()
                                 ? proof->check(it->get_ref<const std::string&>(), ctx.connection->peer_pid())
                                 : LaunchProof::Verdict::WrongToken;
        if (verdict != LaunchProof::Verdict::Proven) {
            if (verdict == LaunchProof::Verdict::WrongPeer) {
                logutil::append_log(ctx.services->log_path, "WARN", kModule, "handshake.peer_refused",
                                    "pid=" +
                                        std::to_string(static_cast<long long>(ctx.connection->peer_pid())));
            } else {
                logutil::append_log(ctx.services->log_path, "WARN", kModule, "handshake.token_refused",
                                    "refused");
            }
            return answer_error(ctx, ErrorCode::InvalidParams, "launchToken: not this engine's launch token");
        }
        ctx.connection->mark_proven();
    }
    logutil::append_log(ctx.services->log_path, "INFO", kModule, "handshake.ok", ctx.services->engine_kind);
    auto answered =
        answer(ctx, {
                        {"protocolVersion", "1.0"},
                        {"engineKind", ctx.services->engine_kind},
                        {"engineVersion", ctx.services->engine_version},
                        {"capabilities", ctx.services->capabilities},
                        {"initialSnapshot",
                         {{"workspaces", json::array()}, {"bots", json::array()}, {"tags", json::array()}}},
                    });
    // The memory store is not opened here: it opens at the first memory
    // call, when a second client comes or after a moment without new
    // clients (the accept loop sees to those). Begun right after the
    // handshake, its writes would be under way when the launcher stops an
    // engine it has just started, and the stop would wait for them.
    return answered;
}

Routed runtime_ping(const RouteContext& ctx) {
    // The liveness ping is the most frequent request: its answer is written
    // as text, byte for byte the line result_resp and write_json give
    // ({"id","jsonrpc","result":{"ok","rssBytes","uptimeMs"}}, keys in byte
    // order), without building it as a JSON value first.
    std::string line;
    line.reserve(96 + ctx.request.id.size());
    line += R"({"id":)";
    json_text::append_string(line, ctx.request.id);
    line += R"(,"jsonrpc":"2.0","result":{"ok":true,"rssBytes":)";
    line += std::to_string(proc::recent_rss_bytes());
    line += R"(,"uptimeMs":)";
    line += std::to_string(ctx.services->uptime_ms());
    line += "}}\n";
    auto written = ctx.connection->write_lines(line);
    // The figure is refreshed once the answer is out: a later ping gets it.
    proc::refresh_recent_rss();
    if (!written) {
        return std::unexpected(written.error());
    }
    return After::Continue;
}

Routed runtime_metrics(const RouteContext& ctx) {
    return answer(ctx, {
                           {"engineKind", ctx.services->engine_kind},
                           {"coldStartMs", ctx.services->cold_start_ms},
                           {"uptimeMs", ctx.services->uptime_ms()},
                           {"rssBytes", proc::rss_bytes()},
                           {"activeTurns", 0},
                       });
}

Routed runtime_shutdown(const RouteContext& ctx) {
    // Raised once the answer is out (or could not be written): the accept
    // loop wakes on the flag at once and the process ends right after, which
    // must not overtake the answer.
    auto w = answer(ctx, {{"ok", true}});
    ctx.services->shutdown->raise();
    if (!w) {
        return w;
    }
    return After::Close;
}

// ---- roster -------------------------------------------------------------

Routed roster_list(const RouteContext& ctx) {
    json bots = json::array();
    for (const auto& e : roster::shared_roster()->list()) {
        bots.push_back(roster::to_json(e));
    }
    return answer(ctx, {{"bots", std::move(bots)}});
}

Routed roster_get(const RouteContext& ctx) {
    const std::string id = trimmed_param(ctx.request.params, "id");
    if (id.empty()) {
        return answer_error(ctx, ErrorCode::InvalidParams, "id is required");
    }
    auto entry = roster::shared_roster()->get(id);
    return answer(ctx, entry ? roster::to_json(*entry) : json(nullptr));
}

roster::BotEntry read_bot_entry(const json& p) {
    roster::BotEntry entry;
    entry.id = trimmed_param(p, "id");
    entry.name = trimmed_param(p, "name");
    entry.handle = trimmed_param(p, "handle");
    if (entry.handle.empty()) {
        entry.handle = entry.id;
    }
    entry.model = trimmed_param(p, "model");
    entry.tags = list_param(p, "tags");
    const bool is_object = p.is_object();
    entry.workspace_id =
        text_param(p, "workspaceId") ? trimmed_param(p, "workspaceId") : trimmed_param(p, "workspace_id");
    entry.is_group =
        is_object && p.contains("isGroup") ? member_is_true(p, "isGroup") : member_is_true(p, "is_group");
    entry.member_ids = is_object && p.contains("memberIds") && p["memberIds"].is_array()
                           ? list_param(p, "memberIds")
                           : list_param(p, "member_ids");
    return entry;
}

Routed roster_upsert(const RouteContext& ctx) {
    auto stored = roster::shared_roster()->upsert(read_bot_entry(ctx.request.params));
    if (!stored) {
        return answer_error(ctx, ErrorCode::InvalidParams, stored.error());
    }
    return answer(ctx, roster::to_json(*stored));
}

Routed roster_delete(const RouteContext& ctx) {
    const std::string id = trimmed_param(ctx.request.params, "id");
    if (id.empty()) {
        return answer_error(ctx, ErrorCode::InvalidParams, "id is required");
    }
    return answer(ctx, roster::shared_roster()->remove(id));
}

// ---- memory -------------------------------------------------------------

Routed memory_method(const RouteContext& ctx) {
    std::shared_ptr<memory::MemoryEngine> store =
        ctx.services->memory ? ctx.services->memory->get() : nullptr;
    if (ctx.services->memory && !store) {
        // Configured, but it could not be opened: the engine is ending.
        return answer_error(ctx, ErrorCode::RuntimeCrashed, "memory store could not be opened");
    }
    auto out = memory::rpc::dispatch(store, ctx.request.method, ctx.request.params, ctx.request.id);
    if (auto w = send(ctx, out.response); !w || !out.notification) {
        return w;
    }
    return send(ctx, *out.notification);
}

} // namespace mirel_server::rpc
