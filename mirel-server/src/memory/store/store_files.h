#pragma once

// File helpers of the memory store: where a scope's files lie, reading a
// file that may be missing, and the durable replacement of one file.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "memory/entry.h"
#include "memory/error.h"

namespace mirel_server::memory::files {

// Root-relative, "/"-separated paths of one document and of its scope's
// revision file.
struct ScopePaths {
    std::string final_path;      // e.g. "bots/b1/MEMORY.md"
    std::string meta_final_path; // e.g. "bots/b1/meta.json"
};
// A topic must pass validate_target_id.
std::expected<ScopePaths, MemoryError> scope_paths(const ScopeKey& key,
                                                   const std::optional<std::string>& topic);

std::expected<std::filesystem::path, MemoryError>
md_path(const std::filesystem::path& root, const ScopeKey& key, const std::optional<std::string>& topic);
std::filesystem::path meta_path(const std::filesystem::path& root, const ScopeKey& key);

// The whole file; nullopt when it cannot be stat-ed; io error when it exists
// but cannot be read.
std::expected<std::optional<std::string>, MemoryError> read_if_present(const std::filesystem::path& path);
// Reads a file whole; io error when it cannot be read.
std::expected<std::string, MemoryError> read_whole(const std::filesystem::path& path);

// The parsed document; a missing file is the one line "# Memory".
std::expected<ParsedDocument, MemoryError> load_document(const std::filesystem::path& root,
                                                         const ScopeKey& key,
                                                         const std::optional<std::string>& topic);

// Creates the parent folders, then replaces `path` through "<path>.tmp":
// written, fsync-ed, renamed, folder fsync-ed.
std::expected<void, MemoryError> replace_file(const std::filesystem::path& path, std::string_view bytes);

// The two halves of replacing a file from the store's writer, so that the
// writer can stage a scope's files without holding the scope. stage_file
// writes "<path>.tmp" as a new file (creating the parent folders) and syncs
// it; publish_file renames it over `path`; sync_folder then makes the new
// names durable. The version `path` named before is never emptied or
// changed: until the rename it is the only copy, and afterwards a hard link
// or an open reader still sees its bytes.
// With Sync::Later the caller syncs "<path>.tmp" itself before publish_file
// (the store's writer syncs many staged files at once).
enum class Sync { Now, Later };
std::expected<void, MemoryError> stage_file(const std::filesystem::path& path, std::string_view bytes,
                                            Sync sync = Sync::Now);
std::expected<void, MemoryError> publish_file(const std::filesystem::path& path);
std::expected<void, MemoryError> sync_folder(const std::filesystem::path& dir);
// Removes "<path>.tmp", if any.
void drop_staged(const std::filesystem::path& path);

} // namespace mirel_server::memory::files
