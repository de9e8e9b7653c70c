#include "startup/service_assembly.h"

#include <cstdlib>
#include <optional>

#include "engine/turn_engine.h"
#include "http_sse/stream.h"
#include "memory/deferred_store.h"
#include "memory/store/store.h"
#include "qex_base/kind.h"
#include "tools/approval.h"

namespace mirel_server {

std::expected<std::shared_ptr<rpc::Services>, std::string>
assemble_services(const ServerConfig& config, std::chrono::steady_clock::time_point start,
                  uint64_t cold_start_ms, std::function<void(const memory::MemoryError&)> memory_failed) {
    auto services = std::make_shared<rpc::Services>();
    services->log_path = config.log_path;
    services->engine_version = config.engine_version;
    services->default_workspace_root = config.default_workspace_root;
    services->start = start;
    services->cold_start_ms = cold_start_ms;
    services->log_sink = std::make_shared<logutil::FileLogSink>(config.log_path);

    // The stand-by factory when no endpoint can be built: every turn then
    // fails with the auth code, and start-up goes on.
    std::shared_ptr<http_sse::SseFactory> factory = http_sse::EndpointSseFactory::from_env();
    if (!factory)
        factory = std::make_shared<http_sse::UnavailableSseFactory>();
    auto default_approver =
        std::make_shared<tools::approval::StaticApprover>(tools::approval::Decision::Deny);
    services->turns = engine::TurnEngine::create(factory, default_approver, services->log_sink);
    services->grants = std::make_shared<tools::approval::GrantSet>();
    // Tests shorten these waits; anything but a positive whole number of
    // milliseconds keeps the standard one.
    auto millis = [](const char* name) -> std::optional<std::chrono::milliseconds> {
        auto v = process_env(name);
        if (!v)
            return std::nullopt;
        char* end = nullptr;
        long long ms = std::strtoll(v->c_str(), &end, 10);
        if (v->empty() || !end || *end != '\0' || ms <= 0)
            return std::nullopt;
        return std::chrono::milliseconds(ms);
    };
    if (auto ms = millis("MIREL_APPROVAL_TIMEOUT_MS"))
        services->approval_timeout = *ms;
    // A client reads nothing while its user decides on an approval, so its
    // writes may stall that long without the client being lost.
    services->write_stall_limit = millis("MIREL_CLIENT_WRITE_TIMEOUT_MS")
                                      .value_or(services->approval_timeout + std::chrono::seconds(30));
    if (auto ms = millis("MIREL_LINE_TIMEOUT_MS"))
        services->line_time_limit = *ms;
    // The qex-base kind: its roster, settings and routes on top of the plain engine.
    std::shared_ptr<qex_base::QexBaseKind> qex;
    if (config.qex_base) {
        qex = qex_base::QexBaseKind::open(config, services->log_sink);
        services->engine_kind = qex_base::kKindName;
        services->capabilities = qex_base::QexBaseKind::capabilities();
        services->kind = qex;
    }
    if (config.memory_root) {
        std::shared_ptr<const memory::AccessPolicy> policy =
            qex ? qex->memory_policy() : memory::StaticPolicy::open();
        services->memory = memory::DeferredStore::make(
            [root = *config.memory_root, sink = services->log_sink, policy] {
                return memory::MemoryEngine::prepare(root, sink, policy);
            },
            std::move(memory_failed));
        services->turns->with_deferred_memory(services->memory);
    }
    return services;
}

} // namespace mirel_server
