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

// The two halves of replacing a file from the store's writer. stage_file
// writes "<path>.tmp" (creating the parent folders); publish_file puts it
// in place of `path`, atomically; the replaced version's inode stays behind
// under the temporary name, emptied, for the next staging to reuse.
// Neither syncs: the journal holds every change, the checkpoint moves past
// a change only once the files holding it are synced, and the next open
// redoes every change after the checkpoint, so a file the system lost or
// left empty in a crash is written again from the journal.
//
// Emptying the replaced version frees its blocks, which can make the caller
// wait for the disk (on a file system mounted with discard, one request per
// freed extent, as long as a sync). With Trim::Later it is emptied by a
// worker thread instead, for a replaced version that holds no text the new
// one lacks; stage_file, drop_staged and replace_file first wait for a
// pending trim of their temporary file. A process that stops before the
// worker gets to it leaves the spare with text, which the sweep at the next
// open removes.
enum class Trim { Now, Later };
std::expected<void, MemoryError> stage_file(const std::filesystem::path& path, std::string_view bytes);
std::expected<void, MemoryError> publish_file(const std::filesystem::path& path, Trim trim = Trim::Now);
// Removes "<path>.tmp", if any.
void drop_staged(const std::filesystem::path& path);

} // namespace mirel_server::memory::files
