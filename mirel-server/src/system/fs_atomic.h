#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirel_server {

// Writes all of `bytes` to `fd`, going on after interrupted and partial
// writes; false with errno set when a write fails.
bool write_all(int fd, std::string_view bytes);

// Writes `bytes` to `path` atomically: a temporary file beside it, created
// with `mode` from its first byte, written, fsync-ed and renamed over `path`,
// then the folder is fsync-ed. Returns the system's reason on failure and
// leaves no temporary file behind. The file `path` named before keeps its
// bytes (a hard link or an open reader still sees them).

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes, mode_t mode = 0600);

// The same through the caller's own temporary path `tmp` (in the same
// folder), for stores that name their temporary files: a crash can then
// leave only that one name behind.
std::expected<void, std::string> write_file_atomically_via(const std::filesystem::path& path,
                                                           const std::filesystem::path& tmp,
                                                           std::string_view bytes, mode_t mode = 0600);

// Creates `dir` and missing parents, new folders with `mode`. The folder
// that holds each new one is synced, so the new entry survives a power cut.
std::expected<void, std::string> ensure_dir(const std::filesystem::path& dir, mode_t mode = 0700);

// Flushes `fd` to stable storage (fdatasync, or fsync for a folder, since a
// folder's entries are its metadata); false with errno set on failure. Every
// durable write of the stores goes through these two, so that a test can see
// what was on the disk at each moment.
bool sync_fd(int fd, bool directory = false);
// Opens the folder and syncs it; false with errno set on failure.
bool sync_dir(const std::filesystem::path& dir);

// Told of every successful sync_fd, with the descriptor still open. Only
// tests set it (to model what a power cut would keep); otherwise it costs
// one load per sync.
using SyncObserver = void (*)(int fd, bool directory);
void set_sync_observer(SyncObserver observer);

} // namespace mirel_server
