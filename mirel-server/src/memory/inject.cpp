#include "memory/inject.h"

#include <vector>

#include "memory/entry.h"
#include "memory/store/store.h"
#include "text/text_util.h"

namespace mirel_server::memory::inject {

namespace {

constexpr std::string_view kTagName = "mirel-memory";

bool is_blank_byte(char c) {
    return c == ' ' || c == '\t';
}

// True when a memory tag name follows the "<" at `lt`.
bool tag_like_at(std::string_view s, size_t lt) {
    size_t j = lt + 1;
    while (j < s.size() && is_blank_byte(s[j])) {
        ++j;
    }
    if (j < s.size() && s[j] == '/') {
        ++j;
        while (j < s.size() && is_blank_byte(s[j])) {
            ++j;
        }
    }
    if (s.size() - j < kTagName.size()) {
        return false;
    }
    for (size_t k = 0; k < kTagName.size(); ++k) {
        char c = s[j + k];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kTagName[k]) {
            return false;
        }
    }
    return true;
}

struct Key {
    ScopeKey key;
    const char* word;
};

// The turn's scopes in their fixed order; ids that are no valid target are
// left out without a word.
std::vector<Key> turn_scopes(const std::optional<std::string>& bot_id,
                             const std::optional<std::string>& group_id) {
    std::vector<Key> keys;
    if (bot_id && validate_target_id(*bot_id)) {
        keys.push_back({ScopeKey{MemoryScope::bot, *bot_id}, "bot"});
    }
    if (group_id && validate_target_id(*group_id)) {
        keys.push_back({ScopeKey{MemoryScope::group, *group_id}, "group"});
    }
    keys.push_back({ScopeKey{MemoryScope::team, "team"}, "team"});
    return keys;
}

void skip_warn(logutil::LogSink& log, const char* scope, const std::string& target, const char* reason) {
    log.emit("WARN", "memory", "memory.inject_skipped",
             std::string("scope=") + scope + " targetId=" + target + " reason=" + reason);
}

// The first `n` scalar values of valid UTF-8 text.
std::string_view scalar_prefix(std::string_view s, size_t n) {
    size_t i = 0;
    while (n > 0 && i < s.size()) {
        uint32_t cp = 0;
        size_t len = text::decode_scalar(s, i, cp);
        i += len == 0 ? 1 : len;
        --n;
    }
    return s.substr(0, i);
}

void add_line(std::string& block, std::string_view line) {
    block += '\n';
    block += neutralize_line(line);
}

void build_resident(MemoryEngine& store, const std::vector<Key>& keys, const std::string& actor,
                    const std::optional<std::string>& caller, SegmentMemoryState& state,
                    logutil::LogSink& log) {
    std::string block = kResidentOpen;
    bool any = false;
    for (const auto& k : keys) {
        auto listed = store.list(k.key, actor, caller);
        if (!listed) {
            skip_warn(log, k.word, k.key.target_id, listed.error().code());
            continue;
        }
        state.seen_revs[{k.word, k.key.target_id}] = listed->rev;
        add_line(block, std::string("scope=") + k.word + " target=" + k.key.target_id +
                            " rev=" + std::to_string(listed->rev));
        for (const auto& e : listed->entries) {
            state.resident_ids.insert(e.id);
            add_line(block, e.to_line());
        }
        any = true;
    }
    if (any) {
        block += '\n';
        block += kResidentClose;
        state.resident = std::move(block);
    }
}

std::string build_delta(MemoryEngine& store, const std::vector<Key>& keys, const std::string& actor,
                        const std::optional<std::string>& caller, const SegmentMemoryState& state,
                        logutil::LogSink& log) {
    std::string block;
    for (const auto& k : keys) {
        // The revision and journal reads ask no policy question, so ask here:
        // a scope the actor may not read (the group scope for a bot that is
        // not a member, say) never reaches the prompt, snapshot or not.
        if (!store.can_read(k.key, actor, caller)) {
            continue;
        }
        auto seen_it = state.seen_revs.find({k.word, k.key.target_id});
        // A readable scope missing from the snapshot (its listing failed)
        // starts from the beginning of its history.
        const uint64_t seen = seen_it == state.seen_revs.end() ? 0 : seen_it->second;
        auto rev = store.read_meta(k.key);
        if (!rev) {
            skip_warn(log, k.word, k.key.target_id, rev.error().code());
            continue;
        }
        if (seen >= *rev) {
            continue;
        }
        // Only the journal's tail back to the snapshot is read, so a turn's
        // cost follows the changes since then, not the whole history.
        auto records = store.read_journal_after(k.key, seen, kDeltaJournalLimit);
        if (!records) {
            skip_warn(log, k.word, k.key.target_id, records.error().code());
            continue;
        }
        bool header = false;
        for (const auto& r : *records) {
            if (!header) {
                if (block.empty()) {
                    block = kDeltaOpen;
                }
                add_line(block, std::string("scope=") + k.word + " target=" + k.key.target_id +
                                    " fromRev=" + std::to_string(seen) + " toRev=" + std::to_string(*rev));
                header = true;
            }
            if (r.op == "delete") {
                add_line(block, "delete " + r.entry_id);
            } else {
                add_line(block, r.op + " " + r.entry_id + " " + r.after.value_or(""));
            }
        }
    }
    if (!block.empty()) {
        block += '\n';
        block += kDeltaClose;
    }
    return block;
}

std::string build_recall(MemoryEngine& store, std::string_view text, const std::string& actor,
                         const std::optional<std::string>& caller, SegmentMemoryState& state,
                         logutil::LogSink& log, size_t& count) {
    count = 0;
    if (text::is_blank(text)) {
        return {};
    }
    auto hits = store.search(text, std::nullopt, std::nullopt, kRecallSearchLimit, actor, caller);
    if (!hits) {
        log.emit("WARN", "memory", "memory.inject_skipped", std::string("reason=") + hits.error().code());
        return {};
    }
    std::string block;
    size_t total = 0;
    for (const auto& h : *hits) {
        if (state.resident_ids.contains(h.entry_id) || state.recalled_ids.contains(h.entry_id)) {
            continue;
        }
        // Made safe first, so the budget counts what the model is sent.
        std::string line = neutralize_line("scope=" + h.scope + " target=" + h.target_id +
                                           " topic=" + h.topic + " " + h.entry_id + " " + h.body);
        size_t chars = text::scalar_count(line);
        if (count == kRecallMaxLines || (count > 0 && total + chars > kRecallMaxChars)) {
            break;
        }
        if (count == 0 && chars > kRecallMaxChars) {
            line = std::string(scalar_prefix(line, kRecallMaxChars));
            chars = kRecallMaxChars;
        }
        if (block.empty()) {
            block = kRecallOpen;
        }
        block += '\n';
        block += line;
        total += chars;
        ++count;
        state.recalled_ids.insert(h.entry_id);
    }
    if (!block.empty()) {
        block += '\n';
        block += kRecallClose;
    }
    return block;
}

} // namespace

std::string neutralize_line(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            out += ' ';
            continue;
        }
        // U+0085, U+2028 and U+2029 break lines too.
        if (c == '\xC2' && i + 1 < line.size() && line[i + 1] == '\x85') {
            out += ' ';
            ++i;
            continue;
        }
        if (c == '\xE2' && i + 2 < line.size() && line[i + 1] == '\x80' &&
            (line[i + 2] == '\xA8' || line[i + 2] == '\xA9')) {
            out += ' ';
            i += 2;
            continue;
        }
        if (c == '<' && tag_like_at(line, i)) {
            out += "&lt;";
            continue;
        }
        out += c;
    }
    return out;
}

std::string compose_turn_prompt(MemoryEngine& store, std::string_view text,
                                const std::optional<std::string>& bot_id,
                                const std::optional<std::string>& group_id, SegmentMemoryState& state,
                                logutil::LogSink& log) {
    const auto keys = turn_scopes(bot_id, group_id);
    const std::string actor = bot_id ? "bot" : "user";
    const std::optional<std::string>& caller = bot_id;

    if (state.resident.empty()) {
        build_resident(store, keys, actor, caller, state, log);
    }
    const std::string delta = build_delta(store, keys, actor, caller, state, log);
    size_t recall_count = 0;
    const std::string recall = build_recall(store, text, actor, caller, state, log, recall_count);

    std::string prompt;
    prompt.reserve(state.resident.size() + delta.size() + recall.size() + text.size() + 3);
    for (const std::string* block :
         std::initializer_list<const std::string*>{&state.resident, &delta, &recall}) {
        if (!block->empty()) {
            prompt += *block;
            prompt += '\n';
        }
    }
    prompt += text;

    log.emit("INFO", "memory", "memory.inject",
             "residentChars=" + std::to_string(text::scalar_count(state.resident)) +
                 " deltaChars=" + std::to_string(text::scalar_count(delta)) + " recallChars=" +
                 std::to_string(text::scalar_count(recall)) + " recallCount=" + std::to_string(recall_count) +
                 " queryChars=" + std::to_string(text::scalar_count(text)));
    return prompt;
}

} // namespace mirel_server::memory::inject
