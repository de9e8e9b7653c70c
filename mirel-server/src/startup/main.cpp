// mirel-server: the headless engine. Reads its paths from the environment
// and its few arguments (startup/arguments.h), serves the engine protocol on
// its Unix-domain socket until a client asks it to shut down, SIGTERM or
// SIGINT arrives or the application that started it dies, and reports a
// failed start on standard error.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "config/config.h"
#include "startup/arguments.h"
#include "startup/lifetime.h"
#include "startup/socket_server.h"
#include "system/secret_env.h"
#include "tools/bash.h"
#include "tools/process_groups.h"

int main(int argc, char** argv) {
    // Before any thread exists: keys and tokens leave the environment, where
    // shell commands of the same user could read them.
    mirel_server::secret_env::seal_process_environment();
    // A client that vanishes mid-write must surface as a write error on that
    // connection, never end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Under a file-size limit a write past it fails with EFBIG, which the
    // writer reports ("File too large"), instead of ending the engine.
    std::signal(SIGXFSZ, SIG_IGN);

    // SIGTERM and SIGINT end the engine in order, tool process groups
    // included, as runtime/shutdown does.
    mirel_server::install_shutdown_signals();
    // Shell commands start with the limit the engine was given.
    mirel_server::tools::sandbox::set_tool_descriptor_limit(mirel_server::raise_descriptor_limit());

    auto config = mirel_server::config_from_env(mirel_server::process_env);
    config.started_by = static_cast<long>(::getppid());
    std::expected<void, std::string> result = mirel_server::apply_arguments(argc, argv, config);
    if (result && config.parent_pid)
        result = mirel_server::follow_parent(*config.parent_pid);
    if (result)
        result = mirel_server::run_uds_server(std::move(config));
    // No shell command started by a tool outlives the engine.
    mirel_server::tools::sandbox::end_all_process_groups();
    if (!result) {
        std::string line = "mirel-server failed: " + result.error() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        ::_exit(1);
    }
    // Connection and turn threads may still run: end the process without
    // tearing down objects they could be using.
    std::fflush(stdout);
    ::_exit(0);
}
