#include "qex_base/roster_records.h"

#include <algorithm>

#include "qex_base/params.h"
#include "qex_base/state_file.h"
#include "text/json_read.h"
#include "text/text_util.h"

namespace mirel_server::qex_base {

namespace {

using json_read::Reader;

template <class T, class F> const T* find_in(const std::vector<T>& list, F&& match) {
    auto it = std::find_if(list.begin(), list.end(), match);
    return it == list.end() ? nullptr : &*it;
}

void put_optional(json& out, const char* key, const std::optional<std::string>& v) {
    if (v) {
        out[key] = *v;
    }
}

void put_optional(json& out, const char* key, const std::optional<int64_t>& v) {
    if (v) {
        out[key] = *v;
    }
}

// Reads every element of the array under `key` with `read`, prefixing a
// failure with where it happened.
template <class T, class F>
std::expected<std::vector<T>, std::string> read_list(const Reader& r, const char* key, F&& read) {
    auto arr = r.required_array(key);
    if (!arr) {
        return std::unexpected(arr.error());
    }
    std::vector<T> out;
    out.reserve((*arr)->size());
    size_t i = 0;
    for (const auto& el : **arr) {
        auto reader = Reader::of(el);
        auto item = reader ? read(*reader) : std::expected<T, std::string>(std::unexpected(reader.error()));
        if (!item) {
            return std::unexpected(std::string(key) + "[" + std::to_string(i) + "]." + item.error());
        }
        out.push_back(std::move(*item));
        ++i;
    }
    return out;
}

std::expected<Workspace, std::string> read_workspace(const Reader& r) {
    Workspace w;
    auto id = r.required_string("id");
    auto name = r.required_string("name");
    auto path = r.optional_string("path");
    auto is_default = r.required_bool("isDefault");
    auto created = r.optional_i64("createdAt");
    if (auto e = first_error(id, name, path, is_default, created)) {
        return std::unexpected(*e);
    }
    w.id = *id;
    w.name = *name;
    w.path = *path;
    w.is_default = *is_default;
    w.created_at = *created;
    return w;
}

std::expected<Tag, std::string> read_tag(const Reader& r) {
    auto id = r.required_string("id");
    auto name = r.required_string("name");
    if (auto e = first_error(id, name)) {
        return std::unexpected(*e);
    }
    return Tag{*id, *name};
}

} // namespace

std::expected<GroupMember, std::string> read_member(const Reader& r) {
    auto bot = required_text(r, "botId", "botId is required");
    auto name = r.optional_string("name");
    auto kind = r.optional_string("kind");
    auto role = r.optional_string("role");
    if (auto e = first_error(bot, name, kind, role)) {
        return std::unexpected(*e);
    }
    return GroupMember{*bot, *name, *kind, *role};
}

std::expected<std::vector<GroupMember>, std::string> read_members(const Reader& r) {
    return read_list<GroupMember>(r, "members", read_member);
}

namespace {

std::expected<Group, std::string> read_group(const Reader& r) {
    auto id = r.required_string("groupId");
    if (!id) {
        return std::unexpected(id.error());
    }
    auto members = read_members(r);
    if (!members) {
        return std::unexpected(members.error());
    }
    auto mode = r.optional_string("replyMode");
    if (!mode) {
        return std::unexpected(mode.error());
    }
    return Group{*id, std::move(*members), *mode};
}

std::expected<Bot, std::string> read_bot(const Reader& r) {
    Bot b;
    auto id = r.required_string("id");
    auto name = r.required_string("name");
    auto kind = r.required_string("kind");
    auto ws = r.optional_string("workspaceId");
    auto color = r.optional_string("iconColor");
    auto tags = r.optional_string_array("tags");
    auto active = r.optional_i64("lastActiveAt");
    auto created = r.optional_i64("createdAt");
    auto session = r.required_string("currentSessionId");
    auto handle = r.required_string("handle");
    auto model = r.required_string("model");
    if (auto e = first_error(id, name, kind, ws, color, tags, active, created, session, handle, model)) {
        return std::unexpected(*e);
    }
    b.id = *id;
    b.name = *name;
    b.kind = normalized_kind(*kind);
    b.workspace_id = *ws;
    b.icon_color = *color;
    b.tags = std::move(*tags);
    b.last_active_at = *active;
    b.created_at = *created;
    b.session_id = *session;
    b.handle = *handle;
    b.model = *model;
    return b;
}

} // namespace

Bot* RosterData::find_bot(const std::string& id) {
    return const_cast<Bot*>(std::as_const(*this).find_bot(id));
}
const Bot* RosterData::find_bot(const std::string& id) const {
    return find_in(bots, [&](const Bot& b) { return b.id == id; });
}
Workspace* RosterData::find_workspace(const std::string& id) {
    return const_cast<Workspace*>(std::as_const(*this).find_workspace(id));
}
const Workspace* RosterData::find_workspace(const std::string& id) const {
    return find_in(workspaces, [&](const Workspace& w) { return w.id == id; });
}
Tag* RosterData::find_tag_named(const std::string& name) {
    return const_cast<Tag*>(find_in(tags, [&](const Tag& t) { return t.name == name; }));
}
Group* RosterData::find_group(const std::string& group_id) {
    return const_cast<Group*>(std::as_const(*this).find_group(group_id));
}
const Group* RosterData::find_group(const std::string& group_id) const {
    return find_in(groups, [&](const Group& g) { return g.group_id == group_id; });
}

std::string normalized_kind(const std::string& kind) {
    return text::ascii_lower(text::trim(kind)) == kGroupKind ? kGroupKind : kSingleKind;
}

json to_wire(const Workspace& w) {
    json out = {{"id", w.id}, {"name", w.name}, {"isDefault", w.is_default}};
    put_optional(out, "path", w.path);
    put_optional(out, "createdAt", w.created_at);
    return out;
}

json to_wire(const Tag& t) {
    return {{"id", t.id}, {"name", t.name}};
}

json to_wire(const GroupMember& m) {
    json out = {{"botId", m.bot_id}};
    put_optional(out, "name", m.name);
    put_optional(out, "kind", m.kind);
    put_optional(out, "role", m.role);
    return out;
}

json to_wire(const Group& g) {
    json members = json::array();
    for (const auto& m : g.members) {
        members.push_back(to_wire(m));
    }
    json out = {{"groupId", g.group_id}, {"members", std::move(members)}};
    put_optional(out, "replyMode", g.reply_mode);
    return out;
}

json to_wire(const Bot& b) {
    json out = {{"id", b.id},
                {"name", b.name},
                {"kind", b.kind},
                {"tags", b.tags},
                {"currentSessionId", b.session_id}};
    put_optional(out, "workspaceId", b.workspace_id);
    put_optional(out, "iconColor", b.icon_color);
    put_optional(out, "lastActiveAt", b.last_active_at);
    put_optional(out, "createdAt", b.created_at);
    return out;
}

json list_result(const RosterData& roster) {
    json workspaces = json::array(), bots = json::array(), tags = json::array(), groups = json::array();
    for (const auto& w : roster.workspaces) {
        workspaces.push_back(to_wire(w));
    }
    for (const auto& b : roster.bots) {
        bots.push_back(to_wire(b));
    }
    for (const auto& t : roster.tags) {
        tags.push_back(to_wire(t));
    }
    for (const auto& g : roster.groups) {
        groups.push_back(to_wire(g));
    }
    return {{"workspaces", std::move(workspaces)},
            {"bots", std::move(bots)},
            {"tags", std::move(tags)},
            {"groups", std::move(groups)}};
}

namespace {

// A bot as the file holds it: its row and the keys only the engine keeps.
json file_record(const Bot& b) {
    json out = to_wire(b);
    out["handle"] = b.handle;
    out["model"] = b.model;
    return out;
}

// How write_state_file renders a value.
size_t rendered_bytes(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace).size();
}

template <class T> size_t list_bytes(const std::vector<T>& items) {
    size_t total = items.empty() ? 0 : items.size() - 1; // the commas
    for (const auto& item : items) {
        total += file_bytes(item);
    }
    return total;
}

} // namespace

json to_file(const RosterData& roster) {
    json out = list_result(roster);
    auto& bots = out["bots"];
    for (size_t i = 0; i < roster.bots.size(); ++i) {
        bots[i] = file_record(roster.bots[i]);
    }
    out["schemaVersion"] = 1;
    return out;
}

size_t file_bytes(const Workspace& w) {
    return rendered_bytes(to_wire(w));
}
size_t file_bytes(const Bot& b) {
    return rendered_bytes(file_record(b));
}
size_t file_bytes(const Tag& t) {
    return rendered_bytes(to_wire(t));
}
size_t file_bytes(const Group& g) {
    return rendered_bytes(to_wire(g));
}

size_t empty_file_bytes() {
    static const size_t bytes = rendered_bytes(to_file(RosterData{})) + 1; // and its line feed
    return bytes;
}

size_t file_bytes(const RosterData& roster) {
    return empty_file_bytes() + list_bytes(roster.workspaces) + list_bytes(roster.bots) +
           list_bytes(roster.tags) + list_bytes(roster.groups);
}

std::expected<RosterData, std::string> from_file(const json& value) {
    auto r = schema_1_reader(value);
    if (!r) {
        return std::unexpected(r.error());
    }
    RosterData out;
    auto workspaces = read_list<Workspace>(*r, "workspaces", read_workspace);
    if (!workspaces) {
        return std::unexpected(workspaces.error());
    }
    auto bots = read_list<Bot>(*r, "bots", read_bot);
    if (!bots) {
        return std::unexpected(bots.error());
    }
    auto tags = read_list<Tag>(*r, "tags", read_tag);
    if (!tags) {
        return std::unexpected(tags.error());
    }
    auto groups = read_list<Group>(*r, "groups", read_group);
    if (!groups) {
        return std::unexpected(groups.error());
    }
    out.workspaces = std::move(*workspaces);
    out.bots = std::move(*bots);
    out.tags = std::move(*tags);
    out.groups = std::move(*groups);
    return out;
}

roster::BotEntry to_entry(const Bot& bot, const RosterData& roster) {
    roster::BotEntry e{
        bot.id, bot.name, bot.handle, bot.model, bot.tags, bot.workspace_id.value_or(""), bot.is_group(), {}};
    if (const Group* g = roster.find_group(bot.id)) {
        for (const auto& m : g->members) {
            e.member_ids.push_back(m.bot_id);
        }
    }
    return e;
}

} // namespace mirel_server::qex_base
