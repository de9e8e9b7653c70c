#pragma once

// Vocabulary of the memory store: scopes, scope keys, entries, and the line
// grammar of a memory document with its parser and renderer.
//
// A document is plain Markdown a person may edit. The parser never rejects
// one: a line that is neither a topic marker nor an entry stays verbatim, so
// hand-written notes survive every write the engine makes.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/error.h"

namespace mirel_server::memory {

enum class MemoryScope { bot, group, team };

// "bot", "group" or "team".
const char* scope_word(MemoryScope scope);
// Exact, case-sensitive; anything else is invalid params "scope=<word>".
std::expected<MemoryScope, MemoryError> parse_scope(std::string_view word);

// Longest bot or group id or topic name: each becomes a file or folder name,
// with room for the suffixes the store adds (".md", ".tmp").
inline constexpr size_t kMaxTargetIdBytes = 128;

// A bot or group id, or a topic name: non-empty, not "." or "..", only ASCII
// letters, digits, "-", "." and "_". Error: invalid params "targetId=<text>";
// one longer than kMaxTargetIdBytes: invalid params "targetId is longer than
// 128 bytes".
std::expected<std::string, MemoryError> validate_target_id(std::string_view text);

// Names one document tree. For bot and group the target id has passed
// validate_target_id; for team it is always "team".
struct ScopeKey {
    MemoryScope scope = MemoryScope::team;
    std::string target_id = "team";

    static std::expected<ScopeKey, MemoryError> make(MemoryScope scope, std::string_view target);
    // "bots/<id>", "groups/<id>" or "team".
    std::string dir_rel() const;
    // "<scope word>:<target id>", the key of the scope's lock.
    std::string lock_key() const;

    bool operator==(const ScopeKey&) const = default;
};

// Most characters (Unicode scalar values) one entry's text may hold, white
// space at its ends aside: a whole main document's worth. Every entry goes
// into each prompt that shows its scope, so a longer text is refused rather
// than stored.
inline constexpr size_t kMaxEntryTextChars = 8000;
// Invalid params "text is longer than 8000 characters" for a text over the
// bound.
std::expected<void, MemoryError> check_entry_text(std::string_view text);

inline constexpr const char* kKnownSources[] = {"user", "bot", "undo", "idle_tidy", "auto_promote"};
bool is_known_source(std::string_view source);

struct MemoryEntry {
    std::string id; // "mem_" and at least two more bytes
    std::string source;
    std::string added; // clock text, compared as plain text
    std::string text;  // one line

    // "<text trimmed> [id: <id>; source: <source>; added: <added>]"
    std::string to_line() const;

    bool operator==(const MemoryEntry&) const = default;
};

// One line of a parsed document.
struct Line {
    enum class Kind { Topic, Entry, Other };
    Kind kind = Kind::Other;
    std::string text;  // Topic: the name; Other: the line byte for byte
    MemoryEntry entry; // Entry only

    static Line topic(std::string name) { return Line{Kind::Topic, std::move(name), {}}; }
    static Line other(std::string raw) { return Line{Kind::Other, std::move(raw), {}}; }
    static Line of_entry(MemoryEntry e) { return Line{Kind::Entry, {}, std::move(e)}; }

    bool operator==(const Line&) const = default;
};

struct ParsedDocument {
    std::vector<Line> lines;
    // The source of every entry whose source is not a known one, in document
    // order, duplicates kept.
    std::vector<std::string> unknown_sources;
};

// Reads one entry line; invalid params with the reason when it is not one.
std::expected<MemoryEntry, MemoryError> parse_entry_line(std::string_view line);
ParsedDocument parse_document(std::string_view text);
// "# Memory\n" for no lines; otherwise every line with a line feed after it,
// never a trailing empty line.
std::string render_document(const std::vector<Line>& lines);
std::vector<MemoryEntry> entries_of(const std::vector<Line>& lines);
std::vector<std::string> topics_of(const std::vector<Line>& lines);

} // namespace mirel_server::memory
