#include "rpc/memory_methods.h"

#include <atomic>
#include <cmath>
#include <expected>
#include <vector>

#include "memory/entry.h"
#include "memory/store/store.h"
#include "rpc/params.h"
#include "rpc/reply.h"
#include "text/text_util.h"

namespace mirel_server::memory::rpc {

namespace {

// One process-wide sequence for every memory.updated notification, shared
// by all connections and independent of the turns' own numbering.
std::atomic<uint64_t> g_update_seq{1};

using Result = std::expected<json, MemoryError>;

// ---- parameters ---------------------------------------------------------

// Memory parameters are strings with at least one byte; anything else,
// the empty string included, is absent.
std::optional<std::string> text_param(const json& params, const char* key) {
    return mirel_server::rpc::filled_text_param(params, key);
}

using mirel_server::rpc::count_param;

// Every text parameter a memory method reads.
constexpr const char* kTextParams[] = {"scope",     "targetId", "topic", "entryOp",     "entryId",
                                       "text",      "source",   "actor", "callerBotId", "query",
                                       "journalId", "batchId",  "cursor"};

// Checked before anything else: a NUL byte fits no file name, index query or
// document line, and a target id or topic names a file, so its length is
// bounded. The message names the parameter and nothing of the file system.
std::expected<void, MemoryError> check_text_params(const json& params) {
    for (const char* key : kTextParams) {
        auto value = text_param(params, key);
        if (!value) {
            continue;
        }
        if (text::holds_nul(*value)) {
            return std::unexpected(
                MemoryError::invalid_params(std::string(key) + " must not contain a NUL character"));
        }
        const bool names_a_file = std::string_view(key) == "targetId" || std::string_view(key) == "topic";
        if (names_a_file && value->size() > kMaxTargetIdBytes) {
            return std::unexpected(MemoryError::invalid_params(std::string(key) + " is longer than " +
                                                               std::to_string(kMaxTargetIdBytes) + " bytes"));
        }
    }
    return {};
}

std::expected<ScopeKey, MemoryError> key_from(const json& params) {
    auto word = text_param(params, "scope");
    if (!word) {
        return std::unexpected(MemoryError::invalid_params("scope required"));
    }
    auto scope = parse_scope(*word);
    if (!scope) {
        return std::unexpected(scope.error());
    }
    auto target = text_param(params, "targetId");
    if (!target) {
        return std::unexpected(MemoryError::invalid_params("targetId required"));
    }
    return ScopeKey::make(*scope, *target);
}

struct ActorCaller {
    std::string actor;
    std::optional<std::string> caller;
};

// Write and undo name their actor; reads default to the user.
std::expected<ActorCaller, MemoryError> actor_caller(const json& params) {
    auto actor = text_param(params, "actor");
    if (!actor) {
        return std::unexpected(MemoryError::invalid_params("actor required"));
    }
    return ActorCaller{*actor, text_param(params, "callerBotId")};
}

ActorCaller reader(const json& params) {
    return ActorCaller{text_param(params, "actor").value_or("user"), text_param(params, "callerBotId")};
}

std::expected<std::optional<MemoryScope>, MemoryError> scope_filter(const json& params) {
    auto word = text_param(params, "scope");
    if (!word) {
        return std::optional<MemoryScope>{};
    }
    auto scope = parse_scope(*word);
    if (!scope) {
        return std::unexpected(scope.error());
    }
    return std::optional<MemoryScope>(*scope);
}

// ---- results ------------------------------------------------------------

json entry_json(const MemoryEntry& e) {
    return {{"id", e.id}, {"source", e.source}, {"added", e.added}, {"text", e.text}};
}

json entries_json(const std::vector<MemoryEntry>& entries) {
    json out = json::array();
    for (const auto& e : entries) {
        out.push_back(entry_json(e));
    }
    return out;
}

json opt(const std::optional<std::string>& v) {
    return v ? json(*v) : json(nullptr);
}

json journal_item(const JournalRecord& r) {
    return {
        {"id", r.id},
        {"batchId", opt(r.batch_id)},
        {"ts", r.ts},
        {"scope", r.scope},
        {"targetId", r.target_id},
        {"actor", r.actor},
        {"op", r.op},
        {"entryId", r.entry_id},
        {"topic", opt(r.topic)},
        {"before", opt(r.before)},
        {"after", opt(r.after)},
        {"revBefore", r.rev_before},
        {"revAfter", r.rev_after},
    };
}

json hit_json(const SearchHit& h) {
    return {
        {"entryId", h.entry_id},   {"scope", h.scope},
        {"targetId", h.target_id}, {"topic", h.topic},
        {"text", h.body},          {"score", std::isfinite(h.score) ? json(h.score) : json(nullptr)},
    };
}

json updated_notice(std::string scope, std::string target_id, uint64_t rev, std::string source,
                    std::string summary) {
    const uint64_t seq = g_update_seq.fetch_add(1);
    return {
        {"jsonrpc", "2.0"},
        {"method", "memory.updated"},
        {"seq", seq},
        {"params",
         {{"scope", std::move(scope)},
          {"targetId", std::move(target_id)},
          {"rev", rev},
          {"source", std::move(source)},
          {"summary", std::move(summary)}}},
    };
}

// ---- the six methods ----------------------------------------------------

Result list(MemoryEngine& store, const json& p) {
    auto key = key_from(p);
    if (!key) {
        return std::unexpected(key.error());
    }
    auto who = reader(p);
    auto r = store.list(*key, who.actor, who.caller);
    if (!r) {
        return std::unexpected(r.error());
    }
    return json{{"rev", r->rev},
                {"entries", entries_json(r->entries)},
                {"topics", r->topics},
                {"usedChars", r->used_chars},
                {"capChars", r->cap_chars}};
}

Result read(MemoryEngine& store, const json& p) {
    auto key = key_from(p);
    if (!key) {
        return std::unexpected(key.error());
    }
    auto topic = text_param(p, "topic");
    auto who = reader(p);
    auto r = store.read(*key, topic, who.actor, who.caller);
    if (!r) {
        return std::unexpected(r.error());
    }
    return json{
        {"rev", r->rev}, {"topic", opt(topic)}, {"body", r->text}, {"entries", entries_json(r->entries)}};
}

Result write(MemoryEngine& store, const json& p, std::optional<json>& notice) {
    auto key = key_from(p);
    if (!key) {
        return std::unexpected(key.error());
    }
    auto topic = text_param(p, "topic");
    auto op = text_param(p, "entryOp");
    if (!op) {
        return std::unexpected(MemoryError::invalid_params("entryOp required"));
    }
    auto entry_id = text_param(p, "entryId");
    auto text = text_param(p, "text");
    auto source = text_param(p, "source");
    if (!source) {
        return std::unexpected(MemoryError::invalid_params("source required"));
    }
    auto expected_rev = count_param(p, "expectedRev");
    if (!expected_rev) {
        return std::unexpected(MemoryError::invalid_params("expectedRev required"));
    }
    auto who = actor_caller(p);
    if (!who) {
        return std::unexpected(who.error());
    }
    auto r = store.write({.key = *key,
                          .topic = topic,
                          .entry_op = *op,
                          .entry_id = entry_id,
                          .text = text,
                          .source = *source,
                          .expected_rev = *expected_rev,
                          .actor = who->actor,
                          .caller_bot_id = who->caller});
    if (!r) {
        return std::unexpected(r.error());
    }
    notice = updated_notice(scope_word(key->scope), key->target_id, r->rev, *source,
                            "op=" + *op + " entryId=" + r->entry_id);
    return json{{"rev", r->rev}, {"entryId", r->entry_id}, {"journalId", r->journal_id}};
}

Result undo(MemoryEngine& store, const json& p, std::optional<json>& notice) {
    auto journal_id = text_param(p, "journalId");
    auto batch_id = text_param(p, "batchId");
    auto expected_rev = count_param(p, "expectedRev");
    auto who = actor_caller(p);
    if (!who) {
        return std::unexpected(who.error());
    }
    // Copied into the notification only; they do not choose what is undone.
    auto scope = text_param(p, "scope").value_or("bot");
    auto target = text_param(p, "targetId").value_or("");
    auto r = store.undo(journal_id, batch_id, expected_rev, who->actor, who->caller);
    if (!r) {
        return std::unexpected(r.error());
    }
    notice =
        updated_notice(std::move(scope), std::move(target), r->rev, "undo", "journalId=" + r->journal_id);
    return json{{"rev", r->rev}, {"undoneIds", json::array({r->entry_id})}};
}

Result search(MemoryEngine& store, const json& p) {
    auto query = text_param(p, "query");
    if (!query) {
        return std::unexpected(MemoryError::invalid_params("query required"));
    }
    auto scope = scope_filter(p);
    if (!scope) {
        return std::unexpected(scope.error());
    }
    auto target = text_param(p, "targetId");
    auto limit = count_param(p, "limit").value_or(10);
    auto who = reader(p);
    // A search within one scope the caller may read also gives the scope's
    // revision, read before the hits: a later write made at it conflicts
    // with any change the hits do not show, so a client need not list the
    // whole scope to learn it.
    std::optional<uint64_t> rev;
    if (*scope && target) {
        if (auto key = ScopeKey::make(**scope, *target); key && store.can_read(*key, who.actor, who.caller)) {
            if (auto meta = store.read_meta(*key)) {
                rev = *meta;
            }
        }
    }
    auto hits = store.search(*query, *scope, target, limit, who.actor, who.caller);
    if (!hits) {
        return std::unexpected(hits.error());
    }
    json out = json::array();
    for (const auto& h : *hits) {
        out.push_back(hit_json(h));
    }
    json result{{"hits", std::move(out)}};
    if (rev) {
        result["rev"] = *rev;
    }
    return result;
}

Result journal(MemoryEngine& store, const json& p) {
    auto scope = scope_filter(p);
    if (!scope) {
        return std::unexpected(scope.error());
    }
    auto target = text_param(p, "targetId");
    const uint64_t limit = count_param(p, "limit").value_or(50);
    const uint64_t cursor = parse_cursor(text_param(p, "cursor").value_or(""));
    auto records = store.read_journal(*scope, target, kJournalWindow);
    if (!records) {
        return std::unexpected(records.error());
    }
    const uint64_t count = records->size();
    json items = json::array();
    if (cursor > 0 && cursor >= count) {
        return json{{"items", std::move(items)}, {"nextCursor", nullptr}};
    }
    const uint64_t remaining = count - cursor;
    const uint64_t take = remaining > limit ? limit : remaining;
    for (uint64_t i = 0; i < take; ++i) {
        items.push_back(journal_item((*records)[cursor + i]));
    }
    json next = remaining > limit ? json(cursor + limit) : json(nullptr);
    return json{{"items", std::move(items)}, {"nextCursor", std::move(next)}};
}

// The memory methods, by exact name; a change a method makes goes into
// `notice`.
struct Method {
    std::string_view name;
    Result (*run)(MemoryEngine& store, const json& params, std::optional<json>& notice);
};

constexpr Method kMethods[] = {
    {"memory/list", [](MemoryEngine& s, const json& p, std::optional<json>&) { return list(s, p); }},
    {"memory/read", [](MemoryEngine& s, const json& p, std::optional<json>&) { return read(s, p); }},
    {"memory/write", write},
    {"memory/undo", undo},
    {"memory/search", [](MemoryEngine& s, const json& p, std::optional<json>&) { return search(s, p); }},
    {"memory/journal", [](MemoryEngine& s, const json& p, std::optional<json>&) { return journal(s, p); }},
};

const Method* find_method(std::string_view name) {
    for (const auto& m : kMethods) {
        if (m.name == name) {
            return &m;
        }
    }
    return nullptr;
}

} // namespace

bool is_memory_method(std::string_view method) {
    return find_method(method) != nullptr;
}

uint64_t parse_cursor(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return 0;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            return 0;
        }
        value = value * 10 + digit;
    }
    return value;
}

json error_body(const MemoryError& error) {
    json body = {{"code", error.code()}, {"message", error.display()}, {"retryable", error.retryable()}};
    if (error.kind() == MemoryError::Kind::RevConflict) {
        body["details"] = {{"expectedRev", error.expected()}, {"currentRev", error.current()}};
    }
    return body;
}

Dispatched dispatch(const std::shared_ptr<MemoryEngine>& store, std::string_view method, const json& params,
                    const std::string& id) {
    using mirel_server::rpc::error_resp;
    if (!store) {
        return {error_resp(id, ErrorCode::InvalidParams, "memory root is not configured"), std::nullopt};
    }
    std::optional<json> notice;
    Result result = std::unexpected(MemoryError::invalid_params("method=" + std::string(method)));
    if (const Method* m = find_method(method)) {
        if (auto checked = check_text_params(params); !checked) {
            result = std::unexpected(checked.error());
        } else {
            result = m->run(*store, params, notice);
        }
    }
    if (!result) {
        return {error_resp(id, error_body(result.error())), std::nullopt};
    }
    return {mirel_server::rpc::result_resp(id, std::move(*result)), std::move(notice)};
}

} // namespace mirel_server::memory::rpc
