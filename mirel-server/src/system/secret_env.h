#pragma once

// Secrets the engine is started with (model and provider keys, tokens,
// passwords in its environment). Shell commands run as the engine's own
// user, so a secret left in the environment would be theirs to read, in
// their own environment or in the engine's /proc/<pid>/environ. The engine
// therefore takes them out of its environment at start-up and keeps them in
// its memory only, which it closes to other processes.

#include <optional>
#include <string>
#include <string_view>

namespace mirel_server::secret_env {

// True for the name of a variable that carries a secret, letter case aside:
// one ending in "_API_KEY", "_APIKEY" or "_TOKEN", or holding "SECRET" or
// "PASSWORD" (MIREL_LLM_API_KEY, GITHUB_TOKEN, AWS_SECRET_ACCESS_KEY,
// DB_PASSWORD, ...).
bool is_secret_name(std::string_view name);

// Run once, first thing in main and before any other thread starts: copies
// every secret-shaped variable into the engine's memory, overwrites its
// value where the process's environment block holds it (which is what
// /proc/<pid>/environ shows; unsetenv alone leaves it there), removes it
// from the environment, and marks the process not dumpable, so that
// processes of the same user can neither read its memory and /proc files
// nor attach to it.
void seal_process_environment();

// The value a secret-shaped variable had when the environment was sealed;
// nullopt when it was unset then (or before sealing).
std::optional<std::string> lookup(std::string_view name);

} // namespace mirel_server::secret_env
