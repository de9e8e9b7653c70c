#include "rpc/turn_routes.h"

#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/turn_engine.h"
#include "rpc/params.h"
#include "text/json_read.h"
#include "text/text_util.h"

namespace mirel_server::rpc {

namespace {

constexpr size_t kKeptLineBytes = 256u * 1024;

// Drains a turn's channel onto the connection until the turn has ended.
// Whatever has piled up goes out in one write, so a fast stream costs far
// fewer system calls than lines. A notification's line is already compact
// with sorted keys, exactly as write_json renders it. A failed write is
// dropped: the turn is never held up by a dead client.
void forward(std::shared_ptr<Connection> conn, engine::NotificationReceiver rx) {
    // The client fell so far behind that the turn's notifications were
    // dropped; it cannot follow the turn any more.
    rx.on_overflow([weak = std::weak_ptr<Connection>(conn)] {
        if (auto c = weak.lock())
            c->drop("backlogBytes=" + std::to_string(engine::kMaxQueuedBytes));
    });
    std::vector<engine::Notification> batch;
    std::string lines;
    while (rx.next_batch(batch)) {
        try {
            lines.clear();
            for (const auto& n : batch) {
                n.append_line(lines);
                lines += '\n';
            }
            (void)conn->write_lines(lines);
        } catch (const std::bad_alloc&) {
            // These lines cannot be made; a client missing some of a turn's
            // lines cannot follow it any more.
            conn->drop("outOfMemory");
        }
        batch.clear();
        // A burst of a huge reply leaves a large buffer behind; keep only
        // what an ordinary batch needs.
        if (lines.capacity() > kKeptLineBytes)
            std::string().swap(lines);
    }
}

// Answers with the new turn's id, then starts its forwarder, so that every
// notification reaches the client after the response.
Routed answer_started(const RouteContext& ctx, engine::TurnEngine::Started started) {
    if (auto w = answer(ctx, {{"turnId", started.first}}); !w)
        return w;
    try {
        std::thread(forward, ctx.connection, std::move(started.second)).detach();
    } catch (const std::system_error&) {
        // No thread: the turn runs on unwatched; the connection keeps serving.
    }
    return After::Continue;
}

Routed no_turn_engine(const RouteContext& ctx) {
    return answer_error(ctx, ErrorCode::RuntimeCrashed, "turn engine is not available");
}

} // namespace

engine::SendParams read_send_params(const RouteContext& ctx) {
    const json& p = ctx.request.params;
    engine::SendParams params;
    // "text" wins when present, even when it is not a string.
    if (p.is_object() && p.contains("text")) {
        params.text = text_param(p, "text").value_or("");
    } else {
        params.text = text_param(p, "prompt").value_or("");
    }
    params.session_id = text_param(p, "sessionId").value_or("default");
    params.workspace_root = text_param(p, "workspaceRoot").value_or(ctx.services->default_workspace_root);
    params.bot_id = text_param(p, "botId");
    params.group_id = text_param(p, "groupId");
    if (std::string model = trimmed_param(p, "model"); !model.empty())
        params.model = model;
    return params;
}

Routed start_turn(const RouteContext& ctx, engine::SendParams params) {
    if (!ctx.services->turns)
        return no_turn_engine(ctx);
    // The tools would work in the folder named before the NUL byte.
    if (text::holds_nul(params.workspace_root))
        return answer_error(ctx, ErrorCode::InvalidParams, "workspaceRoot must not contain a NUL character");
    auto started = ctx.services->turns->send_with_approver(std::move(params), ctx.connection->approver());
    if (!started)
        return answer_error(ctx, started.error(), "turn could not start");
    return answer_started(ctx, std::move(*started));
}

Routed turn_send(const RouteContext& ctx) {
    if (!ctx.services->turns)
        return no_turn_engine(ctx);
    return start_turn(ctx, read_send_params(ctx));
}

Routed turn_abort(const RouteContext& ctx) {
    auto id = text_param(ctx.request.params, "turnId");
    if (!id)
        return answer_error(ctx, ErrorCode::InvalidParams, "turnId required");
    if (ctx.services->turns)
        ctx.services->turns->abort(*id);
    return answer(ctx, {{"ok", true}});
}

Routed turn_retry(const RouteContext& ctx) {
    if (!ctx.services->turns)
        return no_turn_engine(ctx);
    std::string id = text_param(ctx.request.params, "turnId").value_or("");
    auto started = ctx.services->turns->retry(id);
    if (!started)
        return answer_error(ctx, started.error(), "retry failed");
    return answer_started(ctx, std::move(*started));
}

Routed turn_snapshot(const RouteContext& ctx) {
    const json& p = ctx.request.params;
    std::string session = text_param(p, "sessionId").value_or("default");
    uint64_t last_seen = 0;
    if (p.is_object()) {
        if (auto it = p.find("lastSeenSeq"); it != p.end())
            last_seen = json_read::as_u64(*it).value_or(0);
    }
    std::optional<engine::TurnSnapshot> snap;
    if (ctx.services->turns)
        snap = ctx.services->turns->snapshot(session, last_seen);
    if (!snap)
        return answer_error(ctx, ErrorCode::SessionNotFound, "no turn for session");
    return answer(ctx, snap->to_json());
}

} // namespace mirel_server::rpc
