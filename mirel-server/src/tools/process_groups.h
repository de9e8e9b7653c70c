#pragma once

// The process groups the shell tool starts: every group is listed while it
// has members, so that an abort, shutdown or a fatal signal can end it.
//
// Commands may leave processes behind in the background. The engine is the
// subreaper of its shells, so such orphans stay its children (and are
// reaped when they end) instead of passing to init; and a small guardian
// process, told of every listed group, ends those groups when the engine
// dies by any means, SIGKILL included, which no code of the engine's own
// can see.

#include <sys/types.h>

namespace mirel_server::tools::sandbox {

// Lists a new group (dropping listed groups that have no member left).
void register_group(pid_t group);
void unregister_group(pid_t group);

// Once per process: ends the listed groups at exit and on SIGTERM, SIGINT
// and SIGHUP where no other handler is installed, makes the engine the
// subreaper of its shells, starts the reaper of orphans and the guardian.
void install_group_cleanup();

// fork(2) for a shell the caller will wait for itself: until shell_reaped,
// the reaper of orphans leaves that child's exit status alone. In the child
// it returns 0 as fork does (only async-signal-safe calls may follow).
pid_t fork_awaited_child();
void awaited_child_reaped(pid_t pid);

// SIGTERM to the group, up to 1.5 s for it to go, then SIGKILL; the child is
// always reaped.
void reap_process_group(pid_t group, pid_t child);

// Ends every process group started by run_bash that still has members, and
// every other child left to the engine (orphans that left their group).
// Called at orderly shutdown; the groups alone are also ended at process
// exit and on SIGTERM, SIGINT and SIGHUP once the first command has been
// started, and by the guardian when the engine is gone.
void end_all_process_groups();

} // namespace mirel_server::tools::sandbox
