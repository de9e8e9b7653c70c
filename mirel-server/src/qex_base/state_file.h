#pragma once

// The stand-in's small JSON state files in the engine's home (the roster,
// the remote settings, the plug-in switches): read once at start-up, replaced
// atomically with mode 0600 after every change. A file that cannot be read
// as its record is never overwritten: it is renamed aside and logged, and
// the store starts empty.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "log/logutil.h"
#include "text/json_read.h"

namespace mirel_server::qex_base {

using nlohmann::json;

// What reading a state file found.
struct StateFileRead {
    // The file's value when it exists and passed the record's check.
    std::optional<json> value;
    // False when a bad file could not be set aside: the store must then not
    // write, or it would destroy the only copy.
    bool writable = true;
};

// Checks a parsed file against its record; the reason it does not fit.
using StateCheck = std::function<std::expected<void, std::string>(const json&)>;

// Largest state file the engine reads.
inline constexpr size_t kMaxStateFileBytes = 64u * 1024 * 1024;

// Reads `path`, opened without blocking and read only as a regular file.
// Missing: no value. Not a regular file (a FIFO, a device, a folder, a
// dangling link or a loop of links in its place), larger than `max_bytes`,
// not UTF-8, not JSON, or refused by `check`: the file is renamed to
// "<name>.corrupt-<UTC stamp>" beside it and a WARN `module`
// "state.file_unreadable" line names both paths and the reason. One the
// system will not let the engine read stays in place, unwritable.
StateFileRead read_state_file(const std::filesystem::path& path, const StateCheck& check,
                              logutil::LogSink& log, std::string_view module,
                              size_t max_bytes = kMaxStateFileBytes);

// The file's object when it is one and carries "schemaVersion": 1 (the
// version every state file of the stand-in is written with).
std::expected<json_read::Reader, std::string> schema_1_reader(const json& value);

// Writes `value` compactly to `path` (temporary file created 0600, synced,
// renamed into place), creating the folder 0700 when missing.
std::expected<void, std::string> write_state_file(const std::filesystem::path& path, const json& value);

// Milliseconds since 1970-01-01 00:00 UTC.
int64_t now_epoch_ms();

// `prefix` followed by `hex_digits` random lower-case hex digits.
std::string random_id(std::string_view prefix, size_t hex_digits);

} // namespace mirel_server::qex_base
