#include "startup.h"

#include "memory/store/store.h"

namespace mirel_server {

std::expected<std::shared_ptr<rpc::Services>, std::string>
assemble_services(const ServerConfig& config, std::chrono::steady_clock::time_point start,
                  uint64_t cold_start_ms) {
    auto services = std::make_shared<rpc::Services>();
    services->log_path = config.log_path;
    services->engine_version = config.engine_version;
    services->default_workspace_root = config.default_workspace_root;
    services->start = start;
    services->cold_start_ms = cold_start_ms;
    services->log_sink = std::make_shared<logutil::FileLogSink>(config.log_path);
    if (config.memory_root) {
        std::shared_ptr<const memory::AccessPolicy> policy = memory::StaticPolicy::open();
        auto store = memory::MemoryEngine::open(*config.memory_root, services->log_sink, policy);
        if (!store) {
            return std::unexpected(store.error().display());
        }
        services->memory = std::move(*store);
    }
    return services;
}

} // namespace mirel_server
