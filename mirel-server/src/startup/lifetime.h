#pragma once

// How long the engine lives: it ends in order on SIGTERM and SIGINT (as
// runtime/shutdown ends it), it ends when the application that started it
// dies, and one engine home has one engine at a time.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace mirel_server {

// Before any thread starts: SIGTERM and SIGINT only note the signal; the
// action given to on_shutdown_signal then runs on a thread of its own.
void install_shutdown_signals();
// Starts the thread that runs `action` once either signal has arrived (at
// once when one came before).
void on_shutdown_signal(std::function<void()> action);

// Asks for SIGTERM when the parent process dies, then checks that the
// parent is still `parent_pid`; the reason when it is not (it died first).
std::expected<void, std::string> follow_parent(long parent_pid);

// Takes the advisory lock of `engine_home` ("engine.lock" in it), held until
// the process ends. Refused when another engine holds it; a home where no
// lock file can be made is served without one.
std::expected<void, std::string> lock_engine_home(const std::filesystem::path& engine_home);

inline constexpr const char* kEngineLockFileName = "engine.lock";

} // namespace mirel_server
