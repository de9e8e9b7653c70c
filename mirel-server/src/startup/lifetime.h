#pragma once

// How long the engine lives: it ends in order on SIGTERM and SIGINT (as
// runtime/shutdown ends it), it ends when the application that started it
// dies, and one engine home has one engine at a time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "system/stop_flag.h"

namespace mirel_server {

// Before any thread starts: from then on SIGTERM and SIGINT raise the flag
// given to stop_on_shutdown_signal, in the handler itself (raising it is
// async-signal-safe), so no thread waits for them.
void install_shutdown_signals();
// A shutdown signal raises `stop` from now on, at once when one came
// before. The flag is kept until the process ends.
void stop_on_shutdown_signal(std::shared_ptr<StopFlag> stop);
// True once SIGTERM or SIGINT has arrived.
bool shutdown_signal_received();
// While on, a shutdown signal ends the process at once with status 0, in
// the handler itself: for start-up work that no one is waiting on and that
// an abrupt end leaves as the next start expects (opening the memory
// store, which survives a kill at any moment). On when a signal has
// already come: the process ends here.
void end_at_once_on_shutdown_signal(bool on);

// Asks for SIGTERM when the parent process dies, then checks that the
// parent is still `parent_pid`; the reason when it is not (it died first).
std::expected<void, std::string> follow_parent(long parent_pid);

// Takes the advisory lock of `engine_home` ("engine.lock" in it), held until
// the process ends. Refused when another engine holds it, and whenever no
// lock can be had: a home that cannot be made, a link or a folder at the
// lock's name, a file of another user.
std::expected<void, std::string> lock_engine_home(const std::filesystem::path& engine_home);

enum class EngineLockCheck { Held, Restored, Lost };
// Makes sure the lock's name still names the locked file. When it was
// deleted or replaced, the lock is taken again on what the name names now
// (Restored), unless another engine took it first (Lost).
EngineLockCheck recheck_engine_lock();
// How often a server rechecks the lock while it waits for clients. (A
// watch on the folder's names would notice at once, but ending a process
// that holds one takes the kernel many milliseconds.)
inline constexpr int kEngineLockRecheckMs = 1000;

// The soft limit it had before; 0 when it was not changed.
uint64_t raise_descriptor_limit();

inline constexpr const char* kEngineLockFileName = "engine.lock";

} // namespace mirel_server
