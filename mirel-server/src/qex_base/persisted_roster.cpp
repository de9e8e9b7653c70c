#include "qex_base/persisted_roster.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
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

// Every tag a bot names is listed among the roster's tags, new ones in the
// order named. The names are looked up in one pass over the roster's tags,
// not one pass per name: a bot names up to kMaxListItems tags and a roster
// may hold a great many.
void ensure_tags(RosterData& roster, const std::vector<std::string>& names) {
    if (names.empty()) {
        return;
    }
    std::unordered_map<std::string_view, bool> listed; // name -> among the roster's tags
    listed.reserve(names.size());
    for (const auto& n : names) {
        listed.emplace(n, false);
    }
    for (const auto& t : roster.tags) {
        if (auto it = listed.find(t.name); it != listed.end()) {
            it->second = true;
        }
    }
    for (const auto& n : names) {
        bool& is_listed = listed.find(n)->second;
        if (!is_listed) {
            roster.tags.push_back({random_id("tag_", 12), n});
            is_listed = true;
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

// What a change may touch, so that it can be measured and undone without
// a copy of the whole roster.
enum class Reach {
    // The bot, workspace and group whose id is the `key` param (changed,
    // added, removed or moved to the end), and records appended at the end
    // of any list; nothing else.
    Local,
    // Only removes records or values: the file can only get smaller.
    Shrinks,
    // Anything (renaming a tag renames it in every bot).
    Wide,
};

struct NamedChange {
    std::string_view method;
    MutationFn fn;
    Reach reach;
    const char* key; // for Local: the param naming the record; null for none
};

constexpr NamedChange kChanges[] = {
    {"roster/upsertBot", upsert_bot, Reach::Local, "id"},
    {"roster/deleteBot", delete_bot, Reach::Shrinks, nullptr},
    {"roster/upsertWorkspace", upsert_workspace, Reach::Local, "id"},
    {"roster/deleteWorkspace", delete_workspace, Reach::Shrinks, nullptr},
    {"roster/createTag", create_tag, Reach::Local, nullptr},
    {"roster/renameTag", rename_tag, Reach::Wide, nullptr},
    {"roster/deleteTag", delete_tag, Reach::Shrinks, nullptr},
    {"roster/setBotTags", set_bot_tags, Reach::Local, "botId"},
    {"roster/setGroupMembers", set_group_members, Reach::Local, "groupId"},
    {"roster/upsert", upsert_entry, Reach::Local, "id"},
    {"roster/delete", delete_entry, Reach::Shrinks, nullptr},
};

const NamedChange* named_change(MutationFn fn) {
    for (const auto& c : kChanges) {
        if (c.fn == fn) {
            return &c;
        }
    }
    return nullptr;
}

const std::string& id_of(const Workspace& w) {
    return w.id;
}
const std::string& id_of(const Bot& b) {
    return b.id;
}
const std::string& id_of(const Group& g) {
    return g.group_id;
}

// One list as a local change found it: its length, and the record whose id
// is the change's key with its place, if there was one.
template <class T> struct ListBefore {
    size_t size = 0;
    std::optional<std::pair<size_t, T>> keyed;
};

template <class T> ListBefore<T> before(const std::vector<T>& list, const std::string* key) {
    ListBefore<T> out{list.size(), std::nullopt};
    if (key) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (id_of(list[i]) == *key) {
                out.keyed.emplace(i, list[i]);
                break;
            }
        }
    }
    return out;
}

size_t commas(size_t n) {
    return n == 0 ? 0 : n - 1;
}

// The file's bytes after a local change, given its bytes before: the keyed
// record's old bytes go, its new ones (wherever it is now) and those of the
// records appended come. nullopt when the list changed in a way a local
// change does not (the caller measures the whole roster instead).
template <class T>
std::optional<size_t> bytes_after(const std::vector<T>& list, const ListBefore<T>& was,
                                  const std::string* key, size_t bytes) {
    const size_t others_before = was.size - (was.keyed ? 1 : 0);
    size_t keyed_now = 0;
    size_t keyed_bytes = 0;
    if (key) {
        for (const auto& item : list) {
            if (id_of(item) == *key) {
                ++keyed_now;
                keyed_bytes += file_bytes(item);
            }
        }
    }
    if (keyed_now > 1 || list.size() < others_before + keyed_now) {
        return std::nullopt;
    }
    size_t appended = list.size() - keyed_now - others_before;
    bytes -= commas(was.size);
    if (was.keyed) {
        bytes -= file_bytes(was.keyed->second);
    }
    bytes += commas(list.size()) + keyed_bytes;
    for (size_t i = list.size(); appended > 0 && i-- > 0;) {
        if (key && id_of(list[i]) == *key) {
            continue;
        }
        bytes += file_bytes(list[i]);
        --appended;
    }
    return bytes;
}

// Puts a list back as a local change found it.
template <class T> void undo(std::vector<T>& list, ListBefore<T>& was, const std::string* key) {
    if (key) {
        std::erase_if(list, [&](const T& item) { return id_of(item) == *key; });
    }
    list.resize(was.size - (was.keyed ? 1 : 0));
    if (was.keyed) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(was.keyed->first),
                    std::move(was.keyed->second));
    }
}

// Tags have no key: a local change only appends to them.
size_t tag_bytes_after(const std::vector<Tag>& tags, size_t size_before, size_t bytes) {
    bytes += commas(tags.size()) - commas(size_before);
    for (size_t i = size_before; i < tags.size(); ++i) {
        bytes += file_bytes(tags[i]);
    }
    return bytes;
}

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
                                 RosterData data, bool writable, size_t max_file_bytes)
    : file_(std::move(file)), log_(std::move(log)), writable_(writable), max_file_bytes_(max_file_bytes),
      pending_(data), pending_bytes_(file_bytes(data)),
      data_(std::make_shared<const RosterData>(std::move(data))) {}

std::shared_ptr<PersistedRoster> PersistedRoster::open(std::filesystem::path file,
                                                       std::shared_ptr<logutil::LogSink> log,
                                                       size_t max_file_bytes) {
    StateFileRead read = read_state_file(file, check_file, *log, kRosterModule, max_file_bytes);
    RosterData data;
    if (read.value) {
        data = std::move(*from_file(*read.value));
    }
    log->emit(
        "INFO", kRosterModule, "roster.loaded",
        "bots=" + std::to_string(data.bots.size()) + " workspaces=" + std::to_string(data.workspaces.size()) +
            " tags=" + std::to_string(data.tags.size()) + " groups=" + std::to_string(data.groups.size()));
    return std::shared_ptr<PersistedRoster>(
        new PersistedRoster(std::move(file), std::move(log), std::move(data), read.writable, max_file_bytes));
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

bool PersistedRoster::lost_locked(uint64_t ticket) const {
    return std::any_of(lost_.begin(), lost_.end(),
                       [&](const auto& range) { return ticket > range.first && ticket <= range.second; });
}

std::expected<PersistedRoster::Staged, Refusal> PersistedRoster::stage(MutationFn change,
                                                                       const json& params) {
    auto reader = params_reader(params);
    if (!reader) {
        return std::unexpected(Refusal{ErrorCode::InvalidParams, reader.error()});
    }
    if (auto why = beyond_bounds(params)) {
        return std::unexpected(Refusal{ErrorCode::InvalidParams, *why});
    }
    const NamedChange* named = named_change(change);
    const Reach reach = named ? named->reach : Reach::Wide;
    std::optional<std::string> key;
    if (reach == Reach::Local && named->key) {
        // Read as the changes read their ids; one without it is refused by
        // the change itself before it touches anything.
        key = rpc::trimmed_param(params, named->key);
    }
    const std::string* k = key ? &*key : nullptr;

    std::lock_guard lock(change_mu_);
    const size_t counts[] = {pending_.bots.size(), pending_.workspaces.size(), pending_.tags.size(),
                             pending_.groups.size()};
    // What undoes the change: a copy of the whole roster only for a change
    // that may touch all of it; for a local one, the records it may touch.
    std::optional<RosterData> whole;
    if (reach == Reach::Wide || !writable_) {
        whole = pending_;
    }
    ListBefore<Bot> bots;
    ListBefore<Workspace> workspaces;
    ListBefore<Group> groups;
    if (reach == Reach::Local) {
        bots = before(pending_.bots, k);
        workspaces = before(pending_.workspaces, k);
        groups = before(pending_.groups, k);
    }
    const auto undo_change = [&] {
        if (whole) {
            pending_ = std::move(*whole);
            return;
        }
        undo(pending_.bots, bots, k);
        undo(pending_.workspaces, workspaces, k);
        undo(pending_.groups, groups, k);
        pending_.tags.resize(counts[2]);
    };

    // Every change refuses its params before it touches the roster.
    Mutation m;
    if (auto r = change(pending_, *reader, m); !r) {
        return std::unexpected(Refusal{ErrorCode::InvalidParams, r.error()});
    }
    if (!m.changed) {
        // Its answer rests on the changes made so far: it waits for them.
        return Staged{std::move(m), applied_};
    }
    if (!writable_) {
        undo_change();
        return std::unexpected(
            Refusal{ErrorCode::RuntimeCrashed, "the roster file could not be set aside; not changed"});
    }
    const size_t now[] = {pending_.bots.size(), pending_.workspaces.size(), pending_.tags.size(),
                          pending_.groups.size()};
    for (size_t i = 0; i < 4; ++i) {
        if (now[i] > counts[i] && now[i] > kMaxRosterItems) {
            undo_change();
            return std::unexpected(Refusal{ErrorCode::InvalidParams,
                                           "the roster holds at most " + std::to_string(kMaxRosterItems) +
                                               " bots, workspaces, tags and groups each"});
        }
    }

    // The file it makes, measured by what it touched where it can be.
    std::optional<size_t> bytes;
    bool exact = bytes_exact_;
    switch (reach) {
    case Reach::Local:
        bytes = bytes_after(pending_.bots, bots, k, pending_bytes_);
        if (bytes) {
            bytes = bytes_after(pending_.workspaces, workspaces, k, *bytes);
        }
        if (bytes) {
            bytes = bytes_after(pending_.groups, groups, k, *bytes);
        }
        if (bytes && pending_.tags.size() >= counts[2]) {
            bytes = tag_bytes_after(pending_.tags, counts[2], *bytes);
        } else {
            bytes.reset();
        }
        break;
    case Reach::Shrinks:
        // Smaller than before: the old size bounds it.
        bytes = pending_bytes_;
        exact = false;
        break;
    case Reach::Wide:
        break;
    }
    if (!bytes || (*bytes > max_file_bytes_ && !exact)) {
        bytes = file_bytes(pending_);
        exact = true;
    }
    if (*bytes > max_file_bytes_) {
        undo_change();
        return std::unexpected(Refusal{ErrorCode::InvalidParams, "the roster file would be larger than " +
                                                                     std::to_string(max_file_bytes_) +
                                                                     " bytes, the most it reads"});
    }
    pending_bytes_ = *bytes;
    bytes_exact_ = exact;
    return Staged{std::move(m), ++applied_};
}

std::expected<void, Refusal> PersistedRoster::wait_saved(uint64_t ticket) {
    std::unique_lock lock(change_mu_);
    // Whoever finds no write under way writes everything made so far; the
    // others wait for the write that carries their change.
    for (;;) {
        if (lost_locked(ticket)) {
            return std::unexpected(
                Refusal{ErrorCode::RuntimeCrashed, "the roster could not be saved: " + failure_});
        }
        if (saved_ >= ticket) {
            return {};
        }
        if (writing_) {
            saved_cv_.wait(lock);
            continue;
        }
        writing_ = true;
        const auto batch = std::make_shared<const RosterData>(pending_);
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
        if (!w) {
            // Changes made on top of the lost ones go with them: the roster
            // returns to what the file holds.
            lost_.emplace_back(saved_, applied_);
            failure_ = w.error();
            pending_ = *snapshot();
            pending_bytes_ = file_bytes(pending_);
            bytes_exact_ = true;
            saved_ = applied_;
        } else {
            saved_ = upto;
        }
        saved_cv_.notify_all();
    }
}

std::expected<Mutation, Refusal> PersistedRoster::apply(MutationFn change, const json& params) {
    auto staged = stage(change, params);
    if (!staged) {
        return std::unexpected(staged.error());
    }
    if (auto saved = wait_saved(staged->ticket); !saved) {
        return std::unexpected(saved.error());
    }
    return std::move(staged->mutation);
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
