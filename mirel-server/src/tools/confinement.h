#pragma once

// Keeping the file tools inside the turn's workspace root.
//
// Paths are checked twice: lexically (".." cannot climb out, absolute paths
// must lie under the canonical root) and against the real file system: every
// folder on the way is opened without following links, a link is taken only
// when its real target lies inside the root, and the final component is
// opened with O_NOFOLLOW; every folder opened on the way is confirmed to lie
// inside the root. A root whose canonical form is "/" is refused, and so is
// a root or path holding a NUL byte, which a system call would cut short.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "log/logutil.h"
#include "tools/catalogue.h"

namespace mirel_server::tools::sandbox {

std::filesystem::path lexical_normalize(const std::filesystem::path& path);

// The path with every link resolved (realpath(3)); nullopt when it does not
// exist or cannot be resolved.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);

// The normalised path inside the root (absolute whenever the root exists).
std::expected<std::filesystem::path, ToolError> resolve_in_sandbox(const std::filesystem::path& root,
                                                                   std::string_view path);

std::expected<std::string, ToolError> read_file(const std::filesystem::path& root, std::string_view path,
                                                logutil::LogSink& log);

// Replaces the file atomically (temporary file in the same folder, then
// rename), keeping an existing file's permission bits.
std::expected<void, ToolError> write_file(const std::filesystem::path& root, std::string_view path,
                                          std::string_view content, bool approved, logutil::LogSink& log);

// Refuses, before anything is asked or opened, a tool path that no system
// call can take as written (it holds a NUL byte): InvalidParams, with the
// sandbox's refusal logged for `tool`.
std::expected<void, ToolError> check_path_text(const char* tool, std::string_view path,
                                               logutil::LogSink& log);

// Logs "tool.invoked" with whether the sandbox let the tool's path through.
void log_sandbox(logutil::LogSink& log, const char* tool, bool ok);

} // namespace mirel_server::tools::sandbox
