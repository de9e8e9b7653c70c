#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirel_server {

// Writes `bytes` to `path` atomically: a temporary file beside it, created
// with `mode` from its first byte, written, fsync-ed and renamed over `path`,
// then the folder is fsync-ed. Returns the system's reason on failure and
// leaves no temporary file behind.
// Writes all of `bytes` to `fd`, going on after interrupted and partial
// writes; false with errno set when a write fails.
bool write_all(int fd, std::string_view bytes);

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes, mode_t mode = 0600);

// The same through the caller's own temporary path `tmp` (in the same
// folder), for stores that name their temporary files: a crash can then
// leave only that one name behind.
std::expected<void, std::string> write_file_atomically_via(const std::filesystem::path& path,
                                                           const std::filesystem::path& tmp,
                                                           std::string_view bytes, mode_t mode = 0600);

// Creates `dir` and missing parents, new folders with `mode`.
std::expected<void, std::string> ensure_dir(const std::filesystem::path& dir, mode_t mode = 0700);

} // namespace mirel_server
