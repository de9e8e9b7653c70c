#include "rpc/reply.h"

namespace mirel_server::rpc {

json error_resp(const std::string& id, ErrorCode code, const std::string& message) {
    return error_resp(id, {{"code", code_text(code)}, {"message", message}, {"retryable", false}});
}

json error_resp(const std::string& id, json body) {
    return {{"error", std::move(body)}, {"id", id}, {"jsonrpc", "2.0"}};
}

json result_resp(const std::string& id, json result) {
    return {{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

Routed send(const RouteContext& ctx, const json& value) {
    if (auto w = ctx.connection->write_json(value); !w) {
        return std::unexpected(w.error());
    }
    return After::Continue;
}

Routed answer(const RouteContext& ctx, json result) {
    return send(ctx, result_resp(ctx.request.id, std::move(result)));
}

Routed answer_error(const RouteContext& ctx, ErrorCode code, const std::string& message) {
    return send(ctx, error_resp(ctx.request.id, code, message));
}

} // namespace mirel_server::rpc
