#include "Chat/RosterBotProjector.h"

#include <map>
#include <string_view>

#include "Protocol/JsonReader.h"
#include "Protocol/JsonScanner.h"
#include "Protocol/NDJSONCodec.h"
#include "Protocol/RpcMethods.h"
#include "Seams/TextRules.h"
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

// Reads a "roster/list" answer line straight into the list records, without
// building a JSON document of every bot first: one scanner walk over the line
// whose handler keeps only the members the records name and has every other
// value checked and passed over. It takes the one shape an engine answers
// with (a "2.0" envelope with a text id and a result whose members each come
// once, with their exact types) and gives up on anything else: an error
// answer, a repeated key, a null where a value is required, a number that is
// not an integer within 64 signed bits, a wrong type, and a fault in the
// text. The caller then reads the line the general way, so the outcome for
// such a line, its error included, never differs from the general reader's.
class ListAnswerReader final {
public:
    static std::optional<ListResponse> read(std::string_view line);

    bool null() {
        Frame* f = frame();
        if (!f || f->kind == Kind::elements || f->kind == Kind::tagNames) {
            return false;
        }
        // Null is an absent optional member; a required one is not this
        // reader's case.
        const bool absent = isOptional(f->kind, f->field);
        f->field = -1;
        return absent;
    }
    bool boolean(bool value) {
        Frame* f = frame();
        if (f && f->kind == Kind::workspace && f->field == 3) {
            workspace().isDefault = value;
            return took(*f);
        }
        return false;
    }
    bool number(const JsonScanner::Number& number) {
        int64_t value = 0;
        Frame* f = frame();
        if (!f || !number.asInt64(value)) {
            return false;
        }
        if (f->kind == Kind::workspace && f->field == 4) {
            workspace().createdAt = value;
            return took(*f);
        }
        if (f->kind == Kind::bot && (f->field == 6 || f->field == 7)) {
            (f->field == 6 ? bot().lastActiveAt : bot().createdAt) = value;
            return took(*f);
        }
        return false;
    }
    bool text(std::string_view utf8) {
        Frame* f = frame();
        if (!f) {
            return false;
        }
        QString value = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        if (f->kind == Kind::tagNames) {
            bot().tags->push_back(std::move(value));
            return true;
        }
        if (f->kind == Kind::envelope && (f->field == 0 || f->field == 1)) {
            if (f->field == 0) {
                version_ = value;
            }
            return took(*f);
        }
        if (std::optional<QString>* optional = optionalText(*f)) {
            *optional = std::move(value);
            return took(*f);
        }
        if (QString* required = requiredText(*f)) {
            *required = std::move(value);
            return took(*f);
        }
        return false;
    }
    bool startObject() {
        Frame* f = frame();
        if (!f) {
            return push(Kind::envelope);
        }
        if (f->kind == Kind::elements) {
            switch (f->of) {
            case Kind::workspace:
                list_.workspaces->emplace_back();
                break;
            case Kind::bot:
                list_.bots.emplace_back();
                break;
            case Kind::tag:
                list_.tags->emplace_back();
                break;
            case Kind::group:
                list_.groups->emplace_back();
                break;
            default:
                group().members.emplace_back();
                break;
            }
            return push(f->of);
        }
        if (f->kind == Kind::envelope && f->field == 2) {
            f->field = -1;
            return push(Kind::result);
        }
        return false;
    }
    JsonScanner::MemberAction key(std::string_view name) {
        Frame& f = *frame();
        f.field = fieldOf(f.kind, name);
        if (f.field < 0) {
            return JsonScanner::MemberAction::skip;
        }
        const uint32_t bit = 1u << f.field;
        if (f.seen & bit) {
            return JsonScanner::MemberAction::stop; // a repeated member
        }
        f.seen |= bit;
        return JsonScanner::MemberAction::read;
    }
    bool endObject() {
        const Frame f = stack_.back();
        stack_.pop_back();
        // Every required member was there (a null one has already failed).
        switch (f.kind) {
        case Kind::envelope:
            done_ = (f.seen & 0b0111u) == 0b0111u && version_ == QLatin1StringView(kJsonRpcVersion);
            return done_;
        case Kind::result:
            return (f.seen & 0b0010u) != 0;
        case Kind::workspace:
            return (f.seen & 0b1011u) == 0b1011u;
        case Kind::tag:
        case Kind::group:
            return (f.seen & 0b11u) == 0b11u;
        case Kind::member:
            return (f.seen & 0b1u) != 0;
        default:
            return true;
        }
    }
    bool startArray() {
        Frame* f = frame();
        if (!f || f->kind == Kind::elements || f->kind == Kind::tagNames) {
            return false;
        }
        const int field = f->field;
        f->field = -1;
        if (f->kind == Kind::result) {
            switch (field) {
            case 0:
                list_.workspaces.emplace();
                return push(Kind::elements, Kind::workspace);
            case 1:
                return push(Kind::elements, Kind::bot);
            case 2:
                list_.tags.emplace();
                return push(Kind::elements, Kind::tag);
            case 3:
                list_.groups.emplace();
                return push(Kind::elements, Kind::group);
            }
        } else if (f->kind == Kind::bot && field == 5) {
            bot().tags.emplace();
            return push(Kind::tagNames);
        } else if (f->kind == Kind::group && field == 1) {
            return push(Kind::elements, Kind::member);
        }
        return false;
    }
    bool endArray() {
        stack_.pop_back();
        return true;
    }

private:
    // What the next member or element belongs to: a record, or an array of
    // records of kind `of`, or a bot's tag names.
    enum class Kind { envelope, result, elements, workspace, bot, tagNames, tag, group, member };
    struct Frame {
        Kind kind;
        Kind of = Kind::envelope;
        int field = -1; // the member whose value comes next
        uint32_t seen = 0;
    };
    static int fieldOf(Kind kind, std::string_view name) {
        static constexpr std::string_view envelope[] = {"jsonrpc", "id", "result", "error"};
        static constexpr std::string_view result[] = {"workspaces", "bots", "tags", "groups"};
        static constexpr std::string_view workspace[] = {"id", "name", "path", "isDefault", "createdAt"};
        static constexpr std::string_view bot[] = {"id",           "name",      "kind",
                                                   "workspaceId",  "iconColor", "tags",
                                                   "lastActiveAt", "createdAt", "currentSessionId"};
        static constexpr std::string_view tag[] = {"id", "name"};
        static constexpr std::string_view group[] = {"groupId", "members", "replyMode"};
        static constexpr std::string_view member[] = {"botId", "name", "kind", "role"};
        const auto find = [&](const auto& names) {
            for (size_t i = 0; i < std::size(names); ++i) {
                if (names[i] == name) {
                    return int(i);
                }
            }
            return -1;
        };
        switch (kind) {
        case Kind::envelope:
            return find(envelope);
        case Kind::result:
            return find(result);
        case Kind::workspace:
            return find(workspace);
        case Kind::bot:
            return find(bot);
        case Kind::tag:
            return find(tag);
        case Kind::group:
            return find(group);
        case Kind::member:
            return find(member);
        default:
            return -1;
        }
    }
    // The members that may be null (read as absent).
    static bool isOptional(Kind kind, int field) {
        switch (kind) {
        case Kind::envelope:
            return field == 3; // a null error is no error
        case Kind::result:
            return field != 1;
        case Kind::workspace:
            return field == 2 || field == 4;
        case Kind::bot:
            return true;
        case Kind::group:
            return field == 2;
        case Kind::member:
            return field != 0;
        default:
            return false;
        }
    }
    std::optional<QString>* optionalText(const Frame& f) {
        switch (f.kind) {
        case Kind::workspace:
            return f.field == 2 ? &workspace().path : nullptr;
        case Kind::bot: {
            BotRow& b = bot();
            std::optional<QString>* texts[] = {&b.id, &b.name, &b.kind, &b.workspaceId, &b.iconColor};
            return f.field >= 0 && f.field < 5 ? texts[f.field]
                   : f.field == 8              ? &b.currentSessionId
                                               : nullptr;
        }
        case Kind::group:
            return f.field == 2 ? &group().replyMode : nullptr;
        case Kind::member: {
            RosterGroupMemberWire& m = group().members.back();
            return f.field == 1 ? &m.name : f.field == 2 ? &m.kind : f.field == 3 ? &m.role : nullptr;
        }
        default:
            return nullptr;
        }
    }
    QString* requiredText(const Frame& f) {
        switch (f.kind) {
        case Kind::workspace:
            return f.field == 0 ? &workspace().id : f.field == 1 ? &workspace().name : nullptr;
        case Kind::tag:
            return f.field == 0 ? &tag().id : f.field == 1 ? &tag().name : nullptr;
        case Kind::group:
            return f.field == 0 ? &group().groupId : nullptr;
        case Kind::member:
            return f.field == 0 ? &group().members.back().botId : nullptr;
        default:
            return nullptr;
        }
    }
    static bool took(Frame& f) {
        f.field = -1;
        return true;
    }
    Frame* frame() { return stack_.empty() ? nullptr : &stack_.back(); }
    bool push(Kind kind, Kind of = Kind::envelope) {
        stack_.push_back(Frame{kind, of});
        return true;
    }
    RosterWorkspaceWire& workspace() { return list_.workspaces->back(); }
    BotRow& bot() { return list_.bots.back(); }
    RosterTagWire& tag() { return list_.tags->back(); }
    RosterGroupWire& group() { return list_.groups->back(); }

    ListResponse list_;
    std::vector<Frame> stack_;
    QString version_;
    bool done_ = false;
};

std::optional<ListResponse> ListAnswerReader::read(std::string_view line) {
    ListAnswerReader reader;
    try {
        JsonScanner scanner(line);
        if (!scanner.walk(reader)) {
            return std::nullopt;
        }
        scanner.expectEnd();
    } catch (const JsonReadError&) {
        return std::nullopt;
    }
    if (!reader.done_) {
        return std::nullopt;
    }
    return std::move(reader.list_);
}

// The narrower reading of the session rows: only "bots" with "id" and
// "currentSessionId".
struct SessionRow {
    std::optional<QString> id;
    std::optional<QString> currentSessionId;
};

// The bot rows non-empty in both their id and session, trimmed, of a result
// read the narrow way: only "bots" and, in each row, those two texts.
std::vector<RosterBotSessionRow> sessionRowsOf(const json& result) {
    JsonReader r(result, "result");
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

// A "roster/list" result as the narrow reader of the bots' sessions sees it.
struct SessionListResponse {
    std::vector<RosterBotSessionRow> sessions;
    static SessionListResponse fromJson(const json& value) { return {sessionRowsOf(value)}; }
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

namespace {

// The list result of a "roster/list" answer line: read directly when it has
// the usual shape, else the general way (with the general way's errors).
ListResponse listOfAnswer(const NDJSONCodec& codec, std::string_view line) {
    if (static_cast<int64_t>(line.size()) <= codec.maxAnswerBytes()) {
        if (std::optional<ListResponse> list = ListAnswerReader::read(line)) {
            return std::move(*list);
        }
    }
    return PersistentUDSClient::resultOf<ListResponse>(codec, QString::fromLatin1(RpcMethods::rosterList),
                                                       line);
}

ListResponse fetchList(PersistentUDSClient& uds) {
    uds.connect();
    const std::string line = uds.requestLine(QString::fromLatin1(RpcMethods::rosterList), json::object());
    return listOfAnswer(uds.codec(), line);
}

} // namespace

std::string fetchListPayload(PersistentUDSClient& uds) {
    return NDJSONCodec::serializeJson(fetchList(uds).toJson());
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
    return snapshotOf(fetchList(uds));
}

ListRead readListAnswer(const NDJSONCodec& codec, std::string_view line) {
    ListResponse list;
    try {
        list = listOfAnswer(codec, line);
    } catch (const MirelError& error) {
        // A member the whole list cannot read (a fractional time, tags as a
        // text) takes the snapshot with it, not the bots' sessions: they are
        // read the narrow way, which looks at nothing else. An answer that
        // does not read that way either fails as the whole list did.
        std::exception_ptr failure = std::current_exception();
        std::optional<SessionListResponse> narrow;
        if (error.code() == MirelErrorCode::invalidProtocolFrame) {
            try {
                narrow = PersistentUDSClient::resultOf<SessionListResponse>(
                    codec, QString::fromLatin1(RpcMethods::rosterList), line);
            } catch (...) {
            }
        }
        if (!narrow) {
            std::rethrow_exception(failure);
        }
        ListRead read;
        read.sessions = std::move(narrow->sessions);
        read.snapshotFailure = failure;
        return read;
    }
    ListRead read;
    for (const BotRow& row : list.bots) {
        const QString id = trimmed(row.id.value_or(QString()));
        const QString session = trimmed(row.currentSessionId.value_or(QString()));
        if (!id.isEmpty() && !session.isEmpty()) {
            read.sessions.emplace_back(id, session);
        }
    }
    read.snapshot = snapshotOf(std::move(list));
    return read;
}

ListRead fetchListRead(PersistentUDSClient& uds) {
    uds.connect();
    const std::string line = uds.requestLine(QString::fromLatin1(RpcMethods::rosterList), json::object());
    return readListAnswer(uds.codec(), line);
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
    return sessionRowsOf(parseJsonStrict(bytes));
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
