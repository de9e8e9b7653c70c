#pragma once

// The processes the shell tool starts, and how they end.
//
// Each command runs under a keeper: a small process of the engine's that
// starts the shell and is the subreaper of everything the shell starts, so
// that a process leaving the shell's group or session (setsid, setsid -f, a
// double fork, a daemon) still stays below it. The keeper ends all of them
// (SIGTERM, up to 1.5 s, then SIGKILL, until none is left) and exits when
// the engine tells it to or when the engine is gone, however it died (the
// keeper sees its end of a pipe close, which SIGKILL of the engine does as
// well). It spares nothing by name: the only processes it keeps are its own
// descendants, and each of them ends.
//
// The engine tells a command's keeper to end when the command is aborted,
// when the turn that ran it ends, and when the engine shuts down.

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>

namespace mirel_server::tools::sandbox {

// What the shell runs with: its argument and environment vectors, its
// working folder, and the descriptors that become its standard output and
// error (its input is the null device). Everything is built before the
// keeper is forked.
struct ShellSpec {
    char** argv = nullptr;
    char** envp = nullptr;
    const char* cwd = nullptr;
    int stdout_fd = -1;
    int stderr_fd = -1;
    // The descriptor limit the shell starts with; null keeps the engine's.
    const rlimit* files = nullptr;
};

// A started command: its keeper, and the descriptor the keeper writes the
// shell's wait status to (an int) when the shell ends; the descriptor
// reaches end of file without a status when the keeper is gone first. The
// descriptor stays this module's (closing it ends the keeper's processes):
// the caller reads it until shell_returned() or end_kept_shell().
struct KeptShell {
    pid_t keeper = -1;
    int status_fd = -1;
};

// Once per process: makes the engine the subreaper of what its keepers
// leave if a keeper itself is killed, and starts the reaper of such orphans
// and of keepers that have exited.
void install_group_cleanup();

// Forks the keeper, which starts the shell of `spec`. Its processes belong
// to `owner` (the turn's identity; null for none): end_kept_processes(owner)
// ends them. nullopt when the keeper cannot be started.
std::optional<KeptShell> start_kept_shell(const ShellSpec& spec, const void* owner);

// After the shell has ended (its status read): the keeper goes on keeping
// what the shell left in the background until its owner's processes end;
// the engine no longer waits for the keeper itself (the reaper does).
void shell_returned(const KeptShell& shell);

// Aborts one command: its keeper ends everything it keeps and is waited
// for (about 1.5 s at most for processes that ignore SIGTERM).
void end_kept_shell(const KeptShell& shell);

// Tells the keepers of `owner`'s commands to end what they keep; returns at
// once (the keepers end their processes and exit on their own).
void end_kept_processes(const void* owner);

// At orderly shutdown: every keeper ends what it keeps and is waited for a
// short while, and any other child left to the engine (the processes of a
// keeper that was itself killed) is killed.
void end_all_process_groups();

} // namespace mirel_server::tools::sandbox
