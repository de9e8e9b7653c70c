#pragma once

// Moving a file the engine cannot use out of its way without destroying
// it: renamed beside itself to "<name>.corrupt-<UTC stamp>" (with "-2",
// "-3", ... when that name is taken), so that whatever the engine writes
// next under the name leaves the old file for a person to look at.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace mirel_server {

// The path the file now has; the system's error when it could not be renamed.
std::expected<std::filesystem::path, std::error_code> set_file_aside(const std::filesystem::path& path);

// Why the name `path` cannot be read as a regular file (a FIFO, a device,
// a folder or a socket in its place, a link to nothing, a loop of links);
// nothing when it is missing, a regular file or a link to one.
std::optional<std::string> irregular_file_reason(const std::filesystem::path& path);

} // namespace mirel_server
