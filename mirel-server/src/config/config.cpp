#include "config/config.h"

#include <cstdlib>

#include "system/secret_env.h"
#include "text/text_util.h"

namespace mirel_server {

std::optional<std::string> process_env(const char* name) {
    // Secrets left the environment at start-up; the engine holds them.
    if (secret_env::is_secret_name(name)) {
        if (auto sealed = secret_env::lookup(name)) {
            return text::is_valid_utf8(*sealed) ? sealed : std::nullopt;
        }
    }
    const char* v = std::getenv(name);
    if (v == nullptr) {
        return std::nullopt;
    }
    std::string value(v);
    if (!text::is_valid_utf8(value)) {
        return std::nullopt;
    }
    return value;
}

ServerConfig config_from_env(const EnvLookup& env) {
    const std::string home = env("HOME").value_or(".");
    const std::string engine_home = env("MIREL_HOME").value_or(home + "/.mirel");
    const std::string socket_path = env("MIREL_SOCKET_PATH").value_or(engine_home + "/runtime.sock");

    std::string log_dir;
    if (auto dir = env("MIREL_LOG_DIR")) {
        log_dir = *dir;
    } else {
        // XDG state folders must be absolute; anything else falls back to the default.
        auto state = env("XDG_STATE_HOME");
        std::string base =
            state && !state->empty() && state->front() == '/' ? *state : home + "/.local/state";
        log_dir = base + "/mirel/logs";
    }

    ServerConfig config(socket_path, log_dir + "/runtime.log", kEngineVersion);
    config.memory_root = env("MIREL_MEMORY_ROOT").value_or(engine_home + "/memory");
    config.engine_home = engine_home;
    return config;
}

} // namespace mirel_server
