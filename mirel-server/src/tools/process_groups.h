#pragma once

// The process groups the shell tool starts: every group is listed while it
// has members, so that an abort, shutdown or a fatal signal can end it.

#include <sys/types.h>

namespace mirel_server::tools::sandbox {

// Lists a new group (dropping listed groups that have no member left).
void register_group(pid_t group);
void unregister_group(pid_t group);

// Once per process: ends the listed groups at exit and on SIGTERM, SIGINT
// and SIGHUP where no other handler is installed.
void install_group_cleanup();

// SIGTERM to the group, up to 1.5 s for it to go, then SIGKILL; the child is
// always reaped.
void reap_process_group(pid_t group, pid_t child);

// Ends every process group started by run_bash that still has members.
// Called at orderly shutdown; also run at process exit and on SIGTERM, SIGINT
// and SIGHUP once the first command has been started.
void end_all_process_groups();

} // namespace mirel_server::tools::sandbox
