#include "Chat/RosterBotProjector.h"

#include <map>

#include "Protocol/JsonReader.h"
#include "Protocol/NDJSONCodec.h"
#include "Protocol/RpcMethods.h"
#include "Foundation/TextRules.h"
#include "Transport/PersistentUDSClient.h"

namespace mirel {

using nlohmann::json;

namespace {

void putOptional(json& j, const char* key, const std::optional<QString>& v) {
    if (v) {
        j[key] = *v;
    }
}

template <typename T> std::vector<T> recordArray(const json& array) {
    std::vector<T> out;
    for (const auto& item : array) {
        out.push_back(T::fromJson(item));
    }
    return out;
}

template <typename T> json encodeArray(const std::vector<T>& items) {
    json out = json::array();
    for (const auto& item : items) {
        out.push_back(item.toJson());
    }
    return out;
}

QString trimmed(const QString& s) {
    return text::trimmedWhitespaceAndNewlines(s);
}

// One bot row of the list result; every field optional.
struct BotRow {
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> kind;
    std::optional<QString> workspaceId;
    std::optional<QString> iconColor;
    std::optional<std::vector<QString>> tags;
    std::optional<int64_t> lastActiveAt;
    std::optional<int64_t> createdAt;
    std::optional<QString> currentSessionId;

    json toJson() const {
        json j = json::object();
        putOptional(j, "id", id);
        putOptional(j, "name", name);
        putOptional(j, "kind", kind);
        putOptional(j, "workspaceId", workspaceId);
        putOptional(j, "iconColor", iconColor);
        if (tags) {
            j["tags"] = *tags;
        }
        if (lastActiveAt) {
            j["lastActiveAt"] = *lastActiveAt;
        }
        if (createdAt) {
            j["createdAt"] = *createdAt;
        }
        putOptional(j, "currentSessionId", currentSessionId);
        return j;
    }
    static BotRow fromJson(const json& value) {
        JsonReader r(value, "bots[]");
        BotRow row;
        row.id = r.optionalString("id");
        row.name = r.optionalString("name");
        row.kind = r.optionalString("kind");
        row.workspaceId = r.optionalString("workspaceId");
        row.iconColor = r.optionalString("iconColor");
        row.tags = r.optionalStringArray("tags");
        row.lastActiveAt = r.optionalInt64("lastActiveAt");
        row.createdAt = r.optionalInt64("createdAt");
        row.currentSessionId = r.optionalString("currentSessionId");
        return row;
    }
};

struct ListResponse {
    std::optional<std::vector<RosterWorkspaceWire>> workspaces;
    std::vector<BotRow> bots;
    std::optional<std::vector<RosterTagWire>> tags;
    std::optional<std::vector<RosterGroupWire>> groups;

    json toJson() const {
        json j = json::object();
        if (workspaces) {
            j["workspaces"] = encodeArray(*workspaces);
        }
        j["bots"] = encodeArray(bots);
        if (tags) {
            j["tags"] = encodeArray(*tags);
        }
        if (groups) {
            j["groups"] = encodeArray(*groups);
        }
        return j;
    }
    static ListResponse fromJson(const json& value) {
        JsonReader r(value, "result");
        ListResponse out;
        if (const auto* a = r.optionalArray("workspaces")) {
            out.workspaces = recordArray<RosterWorkspaceWire>(*a);
        }
        out.bots = recordArray<BotRow>(r.requiredArray("bots"));
        if (const auto* a = r.optionalArray("tags")) {
            out.tags = recordArray<RosterTagWire>(*a);
        }
        if (const auto* a = r.optionalArray("groups")) {
            out.groups = recordArray<RosterGroupWire>(*a);
        }
        return out;
    }
};

ListResponse readList(const std::string& bytes) {
    return ListResponse::fromJson(parseJsonStrict(bytes));
}

// The narrower reading of the session rows: only "bots" with "id" and
// "currentSessionId".
struct SessionRow {
    std::optional<QString> id;
    std::optional<QString> currentSessionId;
};

} // namespace

json RosterWorkspaceWire::toJson() const {
    json j{{"id", id}, {"name", name}, {"isDefault", isDefault}};
    putOptional(j, "path", path);
    if (createdAt) {
        j["createdAt"] = *createdAt;
    }
    return j;
}

RosterWorkspaceWire RosterWorkspaceWire::fromJson(const json& value) {
    JsonReader r(value, "workspace");
    return RosterWorkspaceWire{r.requiredString("id"), r.requiredString("name"), r.optionalString("path"),
                               r.requiredBool("isDefault"), r.optionalInt64("createdAt")};
}

json RosterTagWire::toJson() const {
    return json{{"id", id}, {"name", name}};
}

RosterTagWire RosterTagWire::fromJson(const json& value) {
    JsonReader r(value, "tag");
    return RosterTagWire{r.requiredString("id"), r.requiredString("name")};
}

json RosterGroupMemberWire::toJson() const {
    json j{{"botId", botId}};
    putOptional(j, "name", name);
    putOptional(j, "kind", kind);
    putOptional(j, "role", role);
    return j;
}

RosterGroupMemberWire RosterGroupMemberWire::fromJson(const json& value) {
    JsonReader r(value, "member");
    return RosterGroupMemberWire{r.requiredString("botId"), r.optionalString("name"),
                                 r.optionalString("kind"), r.optionalString("role")};
}

json RosterGroupWire::toJson() const {
    json j{{"groupId", groupId}, {"members", encodeArray(members)}};
    putOptional(j, "replyMode", replyMode);
    return j;
}

RosterGroupWire RosterGroupWire::fromJson(const json& value) {
    JsonReader r(value, "group");
    return RosterGroupWire{r.requiredString("groupId"),
                           recordArray<RosterGroupMemberWire>(r.requiredArray("members")),
                           r.optionalString("replyMode")};
}

namespace RosterBotProjector {

bool isGroupKind(const QString& kind) {
    return trimmed(kind).toLower() == groupKind;
}

std::string fetchListPayload(PersistentUDSClient& uds) {
    uds.connect();
    const auto list =
        uds.request<json, ListResponse>(QString::fromLatin1(RpcMethods::rosterList), json::object());
    return NDJSONCodec::serializeJson(list.toJson());
}

namespace {

RosterSnapshot snapshotOf(ListResponse list) {
    RosterSnapshot snap;
    snap.workspaces = std::move(list.workspaces).value_or(std::vector<RosterWorkspaceWire>{});
    snap.tags = std::move(list.tags).value_or(std::vector<RosterTagWire>{});
    snap.groups = std::move(list.groups).value_or(std::vector<RosterGroupWire>{});
    snap.bots.reserve(list.bots.size());
    // One row per id; with duplicates the first listed one names it.
    std::map<QString, const RosterWorkspaceWire*> byId;
    for (const auto& w : snap.workspaces) {
        byId.emplace(w.id, &w);
    }
    for (auto& row : list.bots) {
        const QString id = trimmed(row.id.value_or(QString()));
        if (id.isEmpty()) {
            continue;
        }
        RosterBotSidebarItem item;
        item.id = id;
        const QString name = trimmed(row.name.value_or(QString()));
        item.name = name.isEmpty() ? id : name;
        item.isGroup = isGroupKind(row.kind.value_or(defaultKind));
        const QString wsId = trimmed(row.workspaceId.value_or(QString()));
        if (!wsId.isEmpty()) {
            auto it = byId.find(wsId);
            if (it == byId.end()) {
                item.workspace = wsId;
            } else if (!it->second->isDefault) {
                item.workspace = it->second->name;
            }
        }
        const QString color = trimmed(row.iconColor.value_or(QString()));
        item.iconColorHex = color.isEmpty() ? defaultIconColor : color;
        item.tags = std::move(row.tags).value_or(std::vector<QString>{});
        item.lastActiveAtMs = row.lastActiveAt;
        item.createdAtMs = row.createdAt;
        snap.bots.push_back(std::move(item));
    }
    return snap;
}

} // namespace

RosterSnapshot fetchSnapshot(PersistentUDSClient& uds) {
    uds.connect();
    return snapshotOf(
        uds.request<json, ListResponse>(QString::fromLatin1(RpcMethods::rosterList), json::object()));
}

RosterSnapshot parseSnapshot(const std::string& bytes) {
    return snapshotOf(readList(bytes));
}

std::vector<Entry> parseEntries(const std::string& bytes) {
    const ListResponse list = readList(bytes);
    std::vector<Entry> out;
    for (const auto& row : list.bots) {
        const QString id = trimmed(row.id.value_or(QString()));
        if (id.isEmpty()) {
            continue;
        }
        Entry e;
        e.id = id;
        const QString name = trimmed(row.name.value_or(QString()));
        e.name = name.isEmpty() ? id : name;
        const QString kind = trimmed(row.kind.value_or(QString()));
        e.kind = kind.isEmpty() ? defaultKind : kind;
        const QString ws = trimmed(row.workspaceId.value_or(QString()));
        if (!ws.isEmpty()) {
            e.workspaceId = ws;
        }
        e.iconColorHex = row.iconColor;
        e.tags = row.tags.value_or(std::vector<QString>{});
        e.lastActiveAtMs = row.lastActiveAt;
        e.createdAtMs = row.createdAt;
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<RosterBotSidebarItem> project(const std::vector<Entry>& entries) {
    std::vector<RosterBotSidebarItem> out;
    for (const auto& e : entries) {
        const QString id = trimmed(e.id);
        if (id.isEmpty()) {
            continue;
        }
        RosterBotSidebarItem item;
        item.id = id;
        item.name = e.name;
        item.isGroup = isGroupKind(e.kind);
        item.workspace = e.workspaceId.value_or(QString());
        const QString color = e.iconColorHex.value_or(QString());
        item.iconColorHex = trimmed(color).isEmpty() ? defaultIconColor : color;
        item.tags = e.tags;
        item.lastActiveAtMs = e.lastActiveAtMs;
        item.createdAtMs = e.createdAtMs;
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<RosterBotSessionRow> sessionBindingRows(const std::string& bytes) {
    const json value = parseJsonStrict(bytes);
    JsonReader r(value, "result");
    std::vector<RosterBotSessionRow> out;
    for (const auto& item : r.requiredArray("bots")) {
        JsonReader b(item, "bots[]");
        SessionRow row{b.optionalString("id"), b.optionalString("currentSessionId")};
        const QString id = trimmed(row.id.value_or(QString()));
        const QString session = trimmed(row.currentSessionId.value_or(QString()));
        if (!id.isEmpty() && !session.isEmpty()) {
            out.emplace_back(id, session);
        }
    }
    return out;
}

SidebarApplyOutcome sidebarOutcome(const std::string& bytes) {
    try {
        auto snap = parseSnapshot(bytes);
        if (snap.bots.empty()) {
            return {SidebarApplyOutcome::Kind::rosterEmpty, {}};
        }
        return {SidebarApplyOutcome::Kind::bots, std::move(snap.bots)};
    } catch (...) {
        return {SidebarApplyOutcome::Kind::decodeFailed, {}};
    }
}

namespace {

// The result records of the mutations. Each validates what it names even
// where the caller uses nothing of it.
struct UpsertBotResponse {
    std::optional<QString> sessionId;
    std::optional<std::optional<QString>> botCurrentSessionId; // outer: "bot" present

    static UpsertBotResponse fromJson(const json& value) {
        JsonReader r(value, "result");
        UpsertBotResponse out;
        out.sessionId = r.optionalString("sessionId");
        if (const auto* bot = r.optionalObject("bot")) {
            out.botCurrentSessionId = JsonReader(*bot, "bot").optionalString("currentSessionId");
        }
        return out;
    }
};

struct DeletionResponse {
    bool ok = false;
    std::optional<bool> deleted;

    static DeletionResponse fromJson(const json& value) {
        JsonReader r(value, "result");
        return DeletionResponse{r.requiredBool("ok"), r.optionalBool("deleted")};
    }
    bool answer() const { return deleted.value_or(ok); }
};

struct WorkspaceResponse {
    static WorkspaceResponse fromJson(const json& value) {
        JsonReader r(value, "result");
        if (const auto* w = r.optionalObject("workspace")) {
            (void)RosterWorkspaceWire::fromJson(*w);
        }
        return {};
    }
};

struct TagResponse {
    static TagResponse fromJson(const json& value) {
        JsonReader r(value, "result");
        if (const auto* t = r.optionalObject("tag")) {
            (void)RosterTagWire::fromJson(*t);
        }
        return {};
    }
};

struct BotTagsResponse {
    static BotTagsResponse fromJson(const json& value) {
        JsonReader r(value, "result");
        (void)r.optionalString("botId");
        (void)r.optionalStringArray("tags");
        return {};
    }
};

struct GroupMembersResponse {
    static GroupMembersResponse fromJson(const json& value) {
        JsonReader r(value, "result");
        (void)r.optionalString("groupId");
        return {};
    }
};

template <typename R> R send(PersistentUDSClient& uds, const char* method, const json& params) {
    uds.connect();
    return uds.request<json, R>(QString::fromLatin1(method), params);
}

} // namespace

std::optional<QString> upsertBot(PersistentUDSClient& uds, const QString& id, const QString& name,
                                 bool isGroup, const std::optional<QString>& workspaceId,
                                 bool includeWorkspaceId, const std::optional<QString>& workspacePath,
                                 const std::optional<QString>& iconColor,
                                 const std::optional<std::vector<QString>>& tags,
                                 std::optional<int64_t> lastActiveAt) {
    json params{{"id", id}, {"name", name}, {"kind", isGroup ? groupKind : defaultKind}};
    if (workspaceId) {
        params["workspaceId"] = *workspaceId;
    } else if (includeWorkspaceId) {
        params["workspaceId"] = nullptr; // the bot belongs to no named workspace
    }
    putOptional(params, "workspacePath", workspacePath);
    putOptional(params, "iconColor", iconColor);
    if (tags) {
        params["tags"] = *tags;
    }
    if (lastActiveAt) {
        params["lastActiveAt"] = *lastActiveAt;
    }
    const auto response = send<UpsertBotResponse>(uds, RpcMethods::rosterUpsertBot, params);
    std::optional<QString> taken = response.sessionId;
    if (!taken && response.botCurrentSessionId) {
        taken = *response.botCurrentSessionId;
    }
    if (!taken) {
        return std::nullopt;
    }
    const QString session = trimmed(*taken);
    return session.isEmpty() ? std::nullopt : std::optional<QString>(session);
}

bool deleteBot(PersistentUDSClient& uds, const QString& id) {
    return send<DeletionResponse>(uds, RpcMethods::rosterDeleteBot, json{{"id", id}}).answer();
}

void upsertWorkspace(PersistentUDSClient& uds, const QString& id, const QString& name,
                     const std::optional<QString>& path, bool isDefault) {
    json params{{"id", id}, {"name", name}, {"isDefault", isDefault}};
    putOptional(params, "path", path);
    (void)send<WorkspaceResponse>(uds, RpcMethods::rosterUpsertWorkspace, params);
}

bool deleteWorkspace(PersistentUDSClient& uds, const QString& id) {
    return send<DeletionResponse>(uds, RpcMethods::rosterDeleteWorkspace, json{{"id", id}}).answer();
}

void createTag(PersistentUDSClient& uds, const QString& name) {
    (void)send<TagResponse>(uds, RpcMethods::rosterCreateTag, json{{"name", name}});
}

void renameTag(PersistentUDSClient& uds, const QString& oldName, const QString& newName) {
    (void)send<TagResponse>(uds, RpcMethods::rosterRenameTag,
                            json{{"oldName", oldName}, {"newName", newName}});
}

bool deleteTag(PersistentUDSClient& uds, const QString& name) {
    return send<DeletionResponse>(uds, RpcMethods::rosterDeleteTag, json{{"name", name}}).answer();
}

void setBotTags(PersistentUDSClient& uds, const QString& botId, const std::vector<QString>& tags) {
    (void)send<BotTagsResponse>(uds, RpcMethods::rosterSetBotTags, json{{"botId", botId}, {"tags", tags}});
}

void setGroupMembers(PersistentUDSClient& uds, const QString& groupId,
                     const std::vector<RosterGroupMemberWire>& members, const QString& replyMode) {
    (void)send<GroupMembersResponse>(
        uds, RpcMethods::rosterSetGroupMembers,
        json{{"groupId", groupId}, {"members", encodeArray(members)}, {"replyMode", replyMode}});
}

} // namespace RosterBotProjector

} // namespace mirel
