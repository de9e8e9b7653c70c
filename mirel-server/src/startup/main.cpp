// mirel-server: the headless engine. Reads its paths from the environment,
// serves the engine protocol on its Unix-domain socket until a client asks
// it to shut down, and reports a failed start on standard error. Started
// with "--qex-base" it serves the qex-base kind; it reads no other argument.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "config/config.h"
#include "startup/socket_server.h"
#include "system/secret_env.h"
#include "tools/process_groups.h"

int main(int argc, char** argv) {
    // Before any thread exists: keys and tokens leave the environment, where
    // shell commands of the same user could read them.
    mirel_server::secret_env::seal_process_environment();
    // A client that vanishes mid-write must surface as a write error on that
    // connection, never end the process.
    std::signal(SIGPIPE, SIG_IGN);

    auto config = mirel_server::config_from_env(mirel_server::process_env);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], mirel_server::kQexBaseArgument) == 0)
            config.qex_base = true;
    }
    auto result = mirel_server::run_uds_server(std::move(config));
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
