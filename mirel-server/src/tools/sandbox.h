#pragma once

// The workspace tools a model may call (read_file, write_file, bash) and the
// sandbox that keeps them inside the turn's workspace root.
//
// Paths are checked twice: lexically (".." cannot climb out, absolute paths
// must lie under the canonical root) and against the real file system: every
// folder on the way is opened without following links, a link is taken only
// when its real target lies inside the root, and the final component is
// opened with O_NOFOLLOW. A root whose canonical form is "/" is refused.

#include <sys/types.h>

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "logutil.h"

namespace mirel_server::tools::sandbox {

enum class ToolError { SandboxDenied, InvalidParams, NotApproved, Aborted, Io };

const char* tool_error_name(ToolError e);

struct ToolArguments {
    std::string preview; // what an approval request shows
    std::string input;   // the content, text, query or entry id
};

// Validates the arguments text (a JSON object; invalid JSON counts as {}).
std::expected<ToolArguments, ToolError> parse_tool_arguments(std::string_view tool,
                                                             std::string_view arguments);

// True for the six tools a model may call (exact names).
bool is_known_tool(std::string_view tool);
bool is_memory_tool(std::string_view tool);

std::filesystem::path lexical_normalize(const std::filesystem::path& path);

// The normalised path inside the root (absolute whenever the root exists).
std::expected<std::filesystem::path, ToolError> resolve_in_sandbox(const std::filesystem::path& root,
                                                                   std::string_view path);

std::expected<std::string, ToolError> read_file(const std::filesystem::path& root, std::string_view path,
                                                logutil::LogSink& log);

// Replaces the file atomically (temporary file in the same folder, then
// rename), keeping an existing file's permission bits.
std::expected<void, ToolError> write_file(const std::filesystem::path& root, std::string_view path,
                                          std::string_view content, bool approved, logutil::LogSink& log);

struct BashResult {
    std::string stdout_text;
    int exit_status = 0; // -1 when a signal ended the shell
};

// Runs "/bin/bash -lc <command>" in the canonical root, in a process group of
// its own, with provider keys removed from its environment. An abort (the
// `cancel` flag, checked every 10 ms) ends the whole group.
std::expected<BashResult, ToolError> run_bash(const std::filesystem::path& root, std::string_view command,
                                              bool approved, const std::shared_ptr<std::atomic<bool>>& cancel,
                                              logutil::LogSink& log);

// SIGTERM to the group, up to 1.5 s for it to go, then SIGKILL; the child is
// always reaped.
void reap_process_group(pid_t group, pid_t child);

// Ends every process group started by run_bash that still has members.
// Called at orderly shutdown; also run at process exit and on SIGTERM, SIGINT
// and SIGHUP once the first command has been started.
void end_all_process_groups();

// True when an environment variable of that name carries a provider key and
// is kept out of shell commands.
bool is_provider_key_variable(std::string_view name);

} // namespace mirel_server::tools::sandbox
