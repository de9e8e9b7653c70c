#include "rpc/dispatcher.h"

#include "log/logutil.h"
#include "rpc/handlers.h"
#include "rpc/kind_extension.h"
#include "rpc/memory_methods.h"
#include "rpc/turn_routes.h"

namespace mirel_server::rpc {

namespace {

constexpr const char* kModule = "runtime.uds";

// ---- everything else ----------------------------------------------------

Routed not_supported(const RouteContext& ctx) {
    logutil::append_log(ctx.services->log_path, "WARN", kModule, "method.not_supported",
                        logutil::clip(ctx.request.method));
    return answer_error(ctx, ErrorCode::NotSupported,
                        "method is not supported by this minimal engine edition: " +
                            logutil::clip(ctx.request.method));
}

struct RouteEntry {
    std::string_view method;
    Route route;
};

// Exact, case-sensitive method names. The memory methods go to the memory
// service, which holds their list; every other method (everything only the
// other engine kind serves) is answered "NOT_SUPPORTED".
constexpr RouteEntry kRoutes[] = {
    {"runtime/initialize", runtime_initialize},
    {"runtime/ping", runtime_ping},
    {"runtime/metrics", runtime_metrics},
    {"runtime/shutdown", runtime_shutdown},
    {"turn/send", turn_send},
    {"turn/abort", turn_abort},
    {"turn/retry", turn_retry},
    {"turn/snapshot", turn_snapshot},
    {"roster/list", roster_list},
    {"roster/get", roster_get},
    {"roster/upsert", roster_upsert},
    {"roster/delete", roster_delete},
};

} // namespace

Routed dispatch(const RouteContext& ctx) {
    if (ctx.services->kind) {
        if (auto served = ctx.services->kind->serve(ctx))
            return *served;
    }
    for (const auto& r : kRoutes) {
        if (r.method == ctx.request.method) {
            return r.route(ctx);
        }
    }
    if (memory::rpc::is_memory_method(ctx.request.method)) {
        return memory_method(ctx);
    }
    return not_supported(ctx);
}

} // namespace mirel_server::rpc
