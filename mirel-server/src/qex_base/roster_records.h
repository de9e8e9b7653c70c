#pragma once

// The records of the persisted roster: workspaces, bots (single and group),
// tags and group member lists, with their wire form (the camelCase records
// "roster/list" and the roster mutations answer) and their file form (the
// wire form plus the keys only the engine keeps).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "roster/roster.h"
#include "text/json_read.h"

namespace mirel_server::qex_base {

using nlohmann::json;

inline constexpr const char* kSingleKind = "single";
inline constexpr const char* kGroupKind = "group";

struct Workspace {
    std::string id;
    std::string name;
    std::optional<std::string> path;
    bool is_default = false;
    std::optional<int64_t> created_at;
};

struct Tag {
    std::string id;
    std::string name;
};

struct GroupMember {
    std::string bot_id;
    std::optional<std::string> name, kind, role;
};

struct Group {
    std::string group_id;
    std::vector<GroupMember> members;
    std::optional<std::string> reply_mode;
};

struct Bot {
    std::string id;
    std::string name;
    std::string kind = kSingleKind; // "single" or "group"
    std::optional<std::string> workspace_id;
    std::optional<std::string> icon_color;
    std::vector<std::string> tags; // tag names
    std::optional<int64_t> last_active_at;
    std::optional<int64_t> created_at;
    std::string session_id; // the bot's current engine session
    std::string handle;     // kept for "roster/get" and "roster/upsert"
    std::string model;

    bool is_group() const { return kind == kGroupKind; }
};

struct RosterData {
    std::vector<Workspace> workspaces;
    std::vector<Bot> bots;
    std::vector<Tag> tags;
    std::vector<Group> groups;

    Bot* find_bot(const std::string& id);
    const Bot* find_bot(const std::string& id) const;
    Workspace* find_workspace(const std::string& id);
    const Workspace* find_workspace(const std::string& id) const;
    Tag* find_tag_named(const std::string& name);
    Group* find_group(const std::string& group_id);
    const Group* find_group(const std::string& group_id) const;
};

// "group" for a kind text that trims and lower-cases to it, else "single".
std::string normalized_kind(const std::string& kind);

// Wire records: {id, name, path?, isDefault, createdAt?}, {id, name},
// {botId, name?, kind?, role?}, {groupId, members, replyMode?} and the bot
// row {id, name, kind, workspaceId?, iconColor?, tags, lastActiveAt?,
// createdAt?, currentSessionId}.
json to_wire(const Workspace& w);
json to_wire(const Tag& t);
json to_wire(const GroupMember& m);
json to_wire(const Group& g);
json to_wire(const Bot& b);

// A member record, its bot id trimmed and required; and the "members" array
// of `r` read with it ("members[<i>].<key>: <why>" for the first misfit).
std::expected<GroupMember, std::string> read_member(const json_read::Reader& r);
std::expected<std::vector<GroupMember>, std::string> read_members(const json_read::Reader& r);

// The "roster/list" result: {"bots", "groups", "tags", "workspaces"}.
json list_result(const RosterData& roster);

// The file: {"schemaVersion": 1, ...the list result, bots with "handle" and
// "model" as well}. Reading is strict: a missing or mistyped field fails the
// whole file.
json to_file(const RosterData& roster);
std::expected<RosterData, std::string> from_file(const json& value);

// The bytes each record takes in the file (its compact text there), and the
// bytes of the whole file as write_state_file writes it: the records', the
// commas between them and the rest of the file's frame.
size_t file_bytes(const Workspace& w);
size_t file_bytes(const Bot& b);
size_t file_bytes(const Tag& t);
size_t file_bytes(const Group& g);
size_t file_bytes(const RosterData& roster);
// The file's bytes without any record (its frame and empty lists).
size_t empty_file_bytes();

// The bot as the plain roster methods answer it.
roster::BotEntry to_entry(const Bot& bot, const RosterData& roster);

} // namespace mirel_server::qex_base
