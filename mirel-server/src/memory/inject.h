#pragma once

// Memory blocks in front of a turn's user text: the resident block (a
// snapshot of the bot, group and team memory taken on the session's first
// turn and then resent unchanged), the delta block (every journalled change
// since that snapshot) and the recall block (a few entries a full-text
// search finds for the user's text).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "log/logutil.h"

namespace mirel_server::memory {
class MemoryEngine;
}

namespace mirel_server::memory::inject {

inline constexpr const char* kResidentOpen = "<mirel-memory-resident>";
inline constexpr const char* kResidentClose = "</mirel-memory-resident>";
inline constexpr const char* kDeltaOpen = "<mirel-memory-delta>";
inline constexpr const char* kDeltaClose = "</mirel-memory-delta>";
inline constexpr const char* kRecallOpen = "<mirel-memory-recall>";
inline constexpr const char* kRecallClose = "</mirel-memory-recall>";

// Bounds of the recall block: lines, characters of line text, hits asked for.
inline constexpr size_t kRecallMaxLines = 8;
inline constexpr size_t kRecallMaxChars = 640;
inline constexpr uint64_t kRecallSearchLimit = 20;
// Journal records read per scope for the delta block.
inline constexpr uint64_t kDeltaJournalLimit = 10000;

// What one chat session's earlier prompts already carried. Created empty for
// a session's first turn; only compose_turn_prompt changes it, and every
// field only grows.
struct SegmentMemoryState {
    // The whole resident block, tags included; empty until one was built.
    std::string resident;
    std::unordered_set<std::string> resident_ids;
    // (scope word, target id) -> the scope's revision when it was listed
    // into the resident block.
    std::map<std::pair<std::string, std::string>, uint64_t> seen_revs;
    std::unordered_set<std::string> recalled_ids;
};

// The prompt of one turn: the blocks that apply, each on lines of its own,
// then `text` unchanged. Never fails: a scope the store cannot serve is
// logged and left out. Not thread-safe on `state`: the caller serialises.
std::string compose_turn_prompt(MemoryEngine& store, std::string_view text,
                                const std::optional<std::string>& bot_id,
                                const std::optional<std::string>& group_id, SegmentMemoryState& state,
                                logutil::LogSink& log);

// One line of block text made safe to place between the block tags: line
// breaks become spaces (so an entry stays on its line) and the "<" of
// anything that reads like one of the memory tags ("<mirel-memory…",
// "</mirel-memory…", in any letter case, with blanks inside) becomes
// "&lt;", so stored text can neither end a block nor open a fake one.
std::string neutralize_line(std::string_view line);

} // namespace mirel_server::memory::inject
