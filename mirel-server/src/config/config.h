#pragma once

// The engine's configuration: every path comes from the environment, and no
// configuration file of its own is read. Its arguments (startup/arguments.h)
// select the qex-base kind and carry what the application that started it
// hands over: a launch token through a descriptor, its own process id.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace mirel_server {

inline constexpr const char* kEngineVersion = "0.1.0";

struct ServerConfig {
    ServerConfig(std::filesystem::path socket_path, std::filesystem::path log_path,
                 std::string engine_version)
        : socket_path(std::move(socket_path)), log_path(std::move(log_path)),
          engine_version(std::move(engine_version)) {}

    std::filesystem::path socket_path;
    std::filesystem::path log_path;
    std::string engine_version;
    // Workspace of a turn that names none.
    std::string default_workspace_root = ".";
    // Root of the memory store; absent means the engine runs without one.
    std::optional<std::filesystem::path> memory_root;
    // The engine's home (the stand-in keeps its roster and settings there).
    std::filesystem::path engine_home;
    // Serve the qex-base kind (started with "--qex-base").
    bool qex_base = false;
    // The launch token of the application that started the engine, if it
    // handed one over ("--launch-token-fd").
    std::optional<std::string> launch_token;
    // The process the engine must not outlive ("--parent-pid").
    std::optional<long> parent_pid;
    // The process that started the engine (its parent at start).
    long started_by = 0;
};

// The argument that selects the qex-base kind.
inline constexpr const char* kQexBaseArgument = "--qex-base";

// Reads one variable; nullopt when unset. A value that is not valid UTF-8
// counts as unset; an empty value is a value.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment under the rule above; a secret-shaped variable
// is answered from what the engine sealed away at start-up (system/secret_env.h).
std::optional<std::string> process_env(const char* name);

// Builds the configuration from `env`:
//   home         HOME, else "."
//   engine home  MIREL_HOME, else home + "/.mirel"
//   socket       MIREL_SOCKET_PATH, else engine home + "/runtime.sock"
//   log folder   MIREL_LOG_DIR, else $XDG_STATE_HOME/mirel/logs when that is an
//                absolute path, else home + "/.local/state/mirel/logs"
//   log file     log folder + "/runtime.log"
//   memory root  MIREL_MEMORY_ROOT, else engine home + "/memory"
// Values are taken as text: no trimming, no normalisation, no existence check.
ServerConfig config_from_env(const EnvLookup& env);

} // namespace mirel_server
