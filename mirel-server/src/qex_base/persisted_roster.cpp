#include "qex_base/persisted_roster.h"

#include <algorithm>
#include <utility>

#include "qex_base/params.h"
#include "qex_base/state_file.h"
#include "rpc/handlers.h"
#include "rpc/params.h"
#include "text/json_read.h"
#include "text/json_text.h"
#include "text/text_util.h"

namespace mirel_server::qex_base {

namespace {

using json_read::Reader;
using Outcome = std::expected<void, std::string>;

std::string trimmed(const std::string& s) {
    return std::string(text::trim(s));
}

std::string session_id() {
    return random_id("ses_", 24);
}

// Tag names trimmed, blanks and repeats dropped, order kept.
std::vector<std::string> clean_tags(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names) {
        std::string t = trimmed(n);
        if (!t.empty() && std::find(out.begin(), out.end(), t) == out.end()) {
            out.push_back(std::move(t));
        }
    }
    return out;
}

// Every tag a bot names is listed among the roster's tags.
void ensure_tags(RosterData& roster, const std::vector<std::string>& names) {
    for (const auto& n : names) {
        if (!roster.find_tag_named(n)) {
            roster.tags.push_back({random_id("tag_", 12), n});
        }
    }
}

Bot& new_bot(RosterData& roster, const std::string& id, Mutation& out) {
    Bot b;
    b.id = id;
    b.handle = id;
    b.created_at = now_epoch_ms();
    b.session_id = session_id();
    out.started_sessions.push_back(b.session_id);
    roster.bots.push_back(std::move(b));
    return roster.bots.back();
}

// Removes the bot, its member list, and its place in other groups.
bool remove_bot(RosterData& roster, const std::string& id) {
    auto before = roster.bots.size();
    std::erase_if(roster.bots, [&](const Bot& b) { return b.id == id; });
    if (roster.bots.size() == before) {
        return false;
    }
    std::erase_if(roster.groups, [&](const Group& g) { return g.group_id == id; });
    for (auto& g : roster.groups) {
        std::erase_if(g.members, [&](const GroupMember& m) { return m.bot_id == id; });
    }
    return true;
}

json deleted_result(bool deleted) {
    return {{"ok", true}, {"deleted", deleted}};
}

// ---- the nine changes of the sidebar --------------------------------------

Outcome upsert_bot(RosterData& roster, const Reader& r, Mutation& out) {
    auto id = required_text(r, "id", "id is required");
    auto name = required_text(r, "name", "name is required");
    auto kind = r.optional_string("kind");
    auto path = r.optional_string("workspacePath");
    auto color = r.optional_string("iconColor");
    auto tags = r.optional_string_array("tags");
    auto active = r.optional_i64("lastActiveAt");
    if (auto e = first_error(id, name, kind, path, color, tags, active)) {
        return std::unexpected(*e);
    }
    // "workspaceId": absent keeps the bot's workspace, null (or blank)
    // moves it to the default one, a text names its workspace.
    const json& params = r.raw();
    const auto ws = params.find("workspaceId");
    if (ws != params.end() && !ws->is_null() && !ws->is_string()) {
        return std::unexpected(std::string("workspaceId: expected a string or null"));
    }

    Bot* bot = roster.find_bot(*id);
    if (!bot) {
        bot = &new_bot(roster, *id, out);
    }
    bot->name = *name;
    if (*kind) {
        bot->kind = normalized_kind(**kind);
    }
    if (ws != params.end()) {
        std::string wid = ws->is_string() ? trimmed(ws->get<std::string>()) : std::string();
        bot->workspace_id = wid.empty() ? std::nullopt : std::optional<std::string>(wid);
    }
    if (*color) {
        bot->icon_color = **color;
    }
    if (r.has("tags")) {
        bot->tags = clean_tags(*tags);
    }
    if (*active) {
        bot->last_active_at = **active;
    }
    Bot result = *bot;
    ensure_tags(roster, result.tags);
    // A bot placed in a workspace the roster does not list yet, with the
    // folder it lives in, brings that workspace along.
    if (result.workspace_id && *path && !roster.find_workspace(*result.workspace_id)) {
        std::string folder = std::filesystem::path(**path).filename().string();
        roster.workspaces.push_back({*result.workspace_id, folder.empty() ? *result.workspace_id : folder,
                                     **path, false, now_epoch_ms()});
    }
    out.result = {{"sessionId", result.session_id}, {"bot", to_wire(result)}};
    return {};
}

Outcome delete_bot(RosterData& roster, const Reader& r, Mutation& out) {
    auto id = required_text(r, "id", "id is required");
    if (!id) {
        return std::unexpected(id.error());
    }
    out.changed = remove_bot(roster, *id);
    out.result = deleted_result(out.changed);
    return {};
}

Outcome upsert_workspace(RosterData& roster, const Reader& r, Mutation& out) {
    auto id = required_text(r, "id", "id is required");
    auto name = required_text(r, "name", "name is required");
    auto path = r.optional_string("path");
    auto is_default = r.optional_bool("isDefault");
    if (auto e = first_error(id, name, path, is_default)) {
        return std::unexpected(*e);
    }
    Workspace* w = roster.find_workspace(*id);
    if (!w) {
        roster.workspaces.push_back({*id, *name, std::nullopt, false, now_epoch_ms()});
        w = &roster.workspaces.back();
    }
    w->name = *name;
    w->path = *path;
    w->is_default = is_default->value_or(false);
    out.result = {{"workspace", to_wire(*w)}};
    return {};
}

Outcome delete_workspace(RosterData& roster, const Reader& r, Mutation& out) {
    auto id = required_text(r, "id", "id is required");
    if (!id) {
        return std::unexpected(id.error());
    }
    out.changed = std::erase_if(roster.workspaces, [&](const Workspace& w) { return w.id == *id; }) > 0;
    // Its bots go back to the default workspace.
    for (auto& b : roster.bots) {
        if (b.workspace_id == *id) {
            b.workspace_id.reset();
        }
    }
    out.result = deleted_result(out.changed);
    return {};
}

Outcome create_tag(RosterData& roster, const Reader& r, Mutation& out) {
    auto name = required_text(r, "name", "name is required");
    if (!name) {
        return std::unexpected(name.error());
    }
    out.changed = roster.find_tag_named(*name) == nullptr;
    ensure_tags(roster, {*name});
    out.result = {{"tag", to_wire(*roster.find_tag_named(*name))}};
    return {};
}

Outcome rename_tag(RosterData& roster, const Reader& r, Mutation& out) {
    auto from = required_text(r, "oldName", "oldName is required");
    auto to = required_text(r, "newName", "newName is required");
    if (auto e = first_error(from, to)) {
        return std::unexpected(*e);
    }
    if (*from != *to) {
        Tag* old_tag = roster.find_tag_named(*from);
        if (old_tag && !roster.find_tag_named(*to)) {
            old_tag->name = *to;
        } else {
            // Renaming onto a tag that exists merges the two.
            std::erase_if(roster.tags, [&](const Tag& t) { return t.name == *from; });
        }
        for (auto& b : roster.bots) {
            std::replace(b.tags.begin(), b.tags.end(), *from, *to);
            b.tags = clean_tags(b.tags);
        }
    }
    ensure_tags(roster, {*to});
    out.result = {{"tag", to_wire(*roster.find_tag_named(*to))}};
    return {};
}

Outcome delete_tag(RosterData& roster, const Reader& r, Mutation& out) {
    auto name = required_text(r, "name", "name is required");
    if (!name) {
        return std::unexpected(name.error());
    }
    const bool deleted = std::erase_if(roster.tags, [&](const Tag& t) { return t.name == *name; }) > 0;
    bool changed = deleted;
    for (auto& b : roster.bots) {
        changed |= std::erase(b.tags, *name) > 0;
    }
    out.changed = changed;
    out.result = deleted_result(deleted);
    return {};
}

Outcome set_bot_tags(RosterData& roster, const Reader& r, Mutation& out) {
    auto id = required_text(r, "botId", "botId is required");
    auto tags = r.has("tags")
                    ? r.optional_string_array("tags")
                    : std::expected<std::vector<std::string>, std::string>(std::unexpected("tags: missing"));
    if (auto e = first_error(id, tags)) {
        return std::unexpected(*e);
    }
    Bot* bot = roster.find_bot(*id);
    if (!bot) {
        return std::unexpected("no bot with id " + *id);
    }
    bot->tags = clean_tags(*tags);
    const std::vector<std::string> now = bot->tags;
    ensure_tags(roster, now);
    out.result = {{"botId", *id}, {"tags", now}};
    return {};
}

Outcome set_group_members(RosterData& roster, const Reader& r, Mutation& out) {
    auto id = required_text(r, "groupId", "groupId is required");
    auto members = read_members(r);
    auto mode = r.optional_string("replyMode");
    if (auto e = first_error(id, members, mode)) {
        return std::unexpected(*e);
    }
    const Bot* group = roster.find_bot(*id);
    if (!group || !group->is_group()) {
        return std::unexpected("no group bot with id " + *id);
    }
    std::erase_if(roster.groups, [&](const Group& g) { return g.group_id == *id; });
    roster.groups.push_back({*id, std::move(*members), *mode});
    out.result = {{"groupId", *id}};
    return {};
}

// ---- the plain roster methods over the same roster ------------------------

// "roster/upsert" reads its params as the plain kind does and answers its
// record; it keeps what that record does not carry (colour, times, session).
Outcome upsert_entry(RosterData& roster, const Reader& r, Mutation& out) {
    const roster::BotEntry entry = rpc::read_bot_entry(r.raw());
    if (auto why = roster::refusal(entry)) {
        return std::unexpected(*why);
    }
    Bot* bot = roster.find_bot(entry.id);
    if (!bot) {
        bot = &new_bot(roster, entry.id, out);
    }
    bot->name = entry.name;
    bot->handle = entry.handle;
    bot->model = entry.model;
    bot->tags = entry.tags;
    bot->workspace_id =
        entry.workspace_id.empty() ? std::nullopt : std::optional<std::string>(entry.workspace_id);
    bot->kind = entry.is_group ? kGroupKind : kSingleKind;
    ensure_tags(roster, clean_tags(entry.tags));
    std::erase_if(roster.groups, [&](const Group& g) { return g.group_id == entry.id; });
    if (entry.is_group) {
        Group g{entry.id, {}, std::nullopt};
        for (const auto& m : entry.member_ids) {
            g.members.push_back({m, std::nullopt, std::nullopt, std::nullopt});
        }
        roster.groups.push_back(std::move(g));
    }
    out.result = roster::to_json(to_entry(*roster.find_bot(entry.id), roster));
    return {};
}

Outcome delete_entry(RosterData& roster, const Reader& r, Mutation& out) {
    const std::string id = rpc::trimmed_param(r.raw(), "id");
    if (id.empty()) {
        return std::unexpected(std::string("id is required"));
    }
    out.changed = remove_bot(roster, id);
    out.result = out.changed;
    return {};
}

struct NamedChange {
    std::string_view method;
    MutationFn fn;
};

constexpr NamedChange kChanges[] = {
    {"roster/upsertBot", upsert_bot},
    {"roster/deleteBot", delete_bot},
    {"roster/upsertWorkspace", upsert_workspace},
    {"roster/deleteWorkspace", delete_workspace},
    {"roster/createTag", create_tag},
    {"roster/renameTag", rename_tag},
    {"roster/deleteTag", delete_tag},
    {"roster/setBotTags", set_bot_tags},
    {"roster/setGroupMembers", set_group_members},
    {"roster/upsert", upsert_entry},
    {"roster/delete", delete_entry},
};

std::expected<void, std::string> check_file(const json& value) {
    auto r = from_file(value);
    if (!r) {
        return std::unexpected(r.error());
    }
    return {};
}

} // namespace

MutationFn mutation_for(std::string_view method) {
    for (const auto& c : kChanges) {
        if (c.method == method) {
            return c.fn;
        }
    }
    return nullptr;
}

PersistedRoster::PersistedRoster(std::filesystem::path file, std::shared_ptr<logutil::LogSink> log,
                                 RosterData data, bool writable)
    : file_(std::move(file)), log_(std::move(log)), writable_(writable),
      pending_(std::make_shared<const RosterData>(std::move(data))), data_(pending_) {}

std::shared_ptr<PersistedRoster> PersistedRoster::open(std::filesystem::path file,
                                                       std::shared_ptr<logutil::LogSink> log) {
    StateFileRead read = read_state_file(file, check_file, *log, kRosterModule);
    RosterData data;
    if (read.value) {
        data = std::move(*from_file(*read.value));
    }
    log->emit(
        "INFO", kRosterModule, "roster.loaded",
        "bots=" + std::to_string(data.bots.size()) + " workspaces=" + std::to_string(data.workspaces.size()) +
            " tags=" + std::to_string(data.tags.size()) + " groups=" + std::to_string(data.groups.size()));
    return std::shared_ptr<PersistedRoster>(
        new PersistedRoster(std::move(file), std::move(log), std::move(data), read.writable));
}

std::shared_ptr<const RosterData> PersistedRoster::snapshot() const {
    std::lock_guard lock(read_mu_);
    return data_;
}

std::shared_ptr<const std::string> PersistedRoster::list_text() const {
    std::lock_guard lock(read_mu_);
    if (!list_text_) {
        list_text_ = std::make_shared<const std::string>(json_text::compact(list_result(*data_)));
    }
    return list_text_;
}

void PersistedRoster::publish(std::shared_ptr<const RosterData> data) {
    // The list is rendered here, by the writer, so that readers of the new
    // roster find it ready and nobody renders it under the read lock.
    auto text = std::make_shared<const std::string>(json_text::compact(list_result(*data)));
    std::lock_guard lock(read_mu_);
    data_ = std::move(data);
    list_text_ = std::move(text);
}

std::expected<Mutation, Refusal> PersistedRoster::apply(MutationFn change, const json& params) {
    auto reader = params_reader(params);
    if (!reader) {
        return std::unexpected(Refusal{ErrorCode::InvalidParams, reader.error()});
    }
    if (auto why = beyond_bounds(params)) {
        return std::unexpected(Refusal{ErrorCode::InvalidParams, *why});
    }
    std::unique_lock lock(change_mu_);
    RosterData next = *pending_;
    Mutation m;
    if (auto r = change(next, *reader, m); !r) {
        return std::unexpected(Refusal{ErrorCode::InvalidParams, r.error()});
    }
    if (!m.changed) {
        return m;
    }
    const auto grew = [](size_t now, size_t before) { return now > before && now > kMaxRosterItems; };
    if (grew(next.bots.size(), pending_->bots.size()) ||
        grew(next.workspaces.size(), pending_->workspaces.size()) ||
        grew(next.tags.size(), pending_->tags.size()) || grew(next.groups.size(), pending_->groups.size())) {
        return std::unexpected(
            Refusal{ErrorCode::InvalidParams, "the roster holds at most " + std::to_string(kMaxRosterItems) +
                                                  " bots, workspaces, tags and groups each"});
    }
    if (!writable_) {
        return std::unexpected(
            Refusal{ErrorCode::RuntimeCrashed, "the roster file could not be set aside; not changed"});
    }
    pending_ = std::make_shared<const RosterData>(std::move(next));
    const uint64_t mine = ++applied_;

    // Whoever finds no write under way writes everything applied so far; the
    // others wait for the write that carries their change.
    for (;;) {
        if (saved_ >= mine) {
            return m;
        }
        if (failed_ >= mine) {
            return std::unexpected(
                Refusal{ErrorCode::RuntimeCrashed, "the roster could not be saved: " + failure_});
        }
        if (writing_) {
            saved_cv_.wait(lock);
            continue;
        }
        writing_ = true;
        const auto batch = pending_;
        const uint64_t upto = applied_;
        lock.unlock();
        auto w = write_state_file(file_, to_file(*batch));
        if (w) {
            publish(batch);
        } else {
            log_->emit("ERROR", kRosterModule, "roster.save_failed", w.error());
        }
        lock.lock();
        writing_ = false;
        if (w) {
            saved_ = upto;
        } else {
            // Changes made on top of the lost ones go with them: the roster
            // returns to what the file holds.
            failed_ = applied_;
            failure_ = w.error();
            pending_ = snapshot();
        }
        saved_cv_.notify_all();
    }
}

std::optional<Bot> PersistedRoster::bot_for_session(const std::string& session_id) const {
    auto data = snapshot();
    for (const auto& b : data->bots) {
        if (b.session_id == session_id) {
            return b;
        }
    }
    return std::nullopt;
}

} // namespace mirel_server::qex_base
