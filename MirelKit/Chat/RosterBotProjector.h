#pragma once

// The application's reading and changing of the engine roster: the wire
// records of "roster/list", their projection into sidebar rows, the roster
// copy and the bot/session rows, and the nine mutation requests. Everything
// is a static operation without state or logging; connection errors pass
// through unchanged.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "Chat/SessionBinding.h"

namespace mirel {

class NDJSONCodec;
class PersistentUDSClient;

struct RosterWorkspaceWire {
    QString id;
    QString name;
    std::optional<QString> path;
    bool isDefault = false;
    std::optional<int64_t> createdAt;

    nlohmann::json toJson() const;
    static RosterWorkspaceWire fromJson(const nlohmann::json& value);
    friend bool operator==(const RosterWorkspaceWire&, const RosterWorkspaceWire&) = default;
};

struct RosterTagWire {
    QString id;
    QString name;

    nlohmann::json toJson() const;
    static RosterTagWire fromJson(const nlohmann::json& value);
    friend bool operator==(const RosterTagWire&, const RosterTagWire&) = default;
};

struct RosterGroupMemberWire {
    QString botId;
    std::optional<QString> name;
    std::optional<QString> kind;
    std::optional<QString> role;

    nlohmann::json toJson() const;
    static RosterGroupMemberWire fromJson(const nlohmann::json& value);
    friend bool operator==(const RosterGroupMemberWire&, const RosterGroupMemberWire&) = default;
};

struct RosterGroupWire {
    QString groupId;
    std::vector<RosterGroupMemberWire> members;
    std::optional<QString> replyMode;

    nlohmann::json toJson() const;
    static RosterGroupWire fromJson(const nlohmann::json& value);
    friend bool operator==(const RosterGroupWire&, const RosterGroupWire&) = default;
};

// One row of the sidebar.
struct RosterBotSidebarItem {
    QString id;
    QString name;
    bool isGroup = false;
    QString workspace; // display name; empty for the default workspace or none
    QString iconColorHex;
    std::vector<QString> tags;
    std::optional<int64_t> lastActiveAtMs;
    std::optional<int64_t> createdAtMs;

    friend bool operator==(const RosterBotSidebarItem&, const RosterBotSidebarItem&) = default;
};

// The application's copy of the engine roster, every list in result order.
struct RosterSnapshot {
    std::vector<RosterWorkspaceWire> workspaces;
    std::vector<RosterBotSidebarItem> bots;
    std::vector<RosterTagWire> tags;
    std::vector<RosterGroupWire> groups;

    friend bool operator==(const RosterSnapshot&, const RosterSnapshot&) = default;
};

namespace RosterBotProjector {

inline const QString defaultKind = QStringLiteral("single");
inline const QString groupKind = QStringLiteral("group");
inline const QString defaultIconColor = QStringLiteral("#8E8E93");

// One decoded bot row before projection.
struct Entry {
    QString id;
    QString name;
    QString kind;
    std::optional<QString> workspaceId;
    std::optional<QString> iconColorHex;
    std::vector<QString> tags;
    std::optional<int64_t> lastActiveAtMs;
    std::optional<int64_t> createdAtMs;

    friend bool operator==(const Entry&, const Entry&) = default;
};

struct SidebarApplyOutcome {
    enum class Kind { bots, rosterEmpty, decodeFailed };
    Kind kind = Kind::decodeFailed;
    std::vector<RosterBotSidebarItem> items; // only for `bots`

    friend bool operator==(const SidebarApplyOutcome&, const SidebarApplyOutcome&) = default;
};

// "group" in any letter case, white space around it allowed.
bool isGroupKind(const QString& kind);

// Connects when needed, sends "roster/list" and returns its result,
// validated and written back as JSON bytes holding only the known keys.
std::string fetchListPayload(PersistentUDSClient& uds);
// Connects when needed, sends "roster/list" and reads its result straight
// into a snapshot: the same snapshot as parseSnapshot(fetchListPayload()),
// without writing the result out and reading it again.
RosterSnapshot fetchSnapshot(PersistentUDSClient& uds);

// One "roster/list" answer read once for both of its uses: the snapshot and
// the bots' engine sessions (what parseSnapshot() and sessionBindingRows()
// give for the fetched bytes). When the result does not read as a whole
// list but its bots do read as sessionBindingRows() reads them, the sessions
// are there and the snapshot is not: snapshotFailure holds what reading it
// threw (and the snapshot is empty).
struct ListRead {
    RosterSnapshot snapshot;
    std::vector<RosterBotSessionRow> sessions;
    std::exception_ptr snapshotFailure;

    friend bool operator==(const ListRead&, const ListRead&) = default;
};
// Connects when needed, sends "roster/list" and reads the answer line
// straight into a ListRead, with fetchSnapshot()'s failures except those
// the sessions are read past.
ListRead fetchListRead(PersistentUDSClient& uds);
// The same for an answer line already at hand (without its line feed): the
// usual line is read without a JSON document; any other line is read the
// way the connection reads every answer, with the same errors.
ListRead readListAnswer(const NDJSONCodec& codec, std::string_view line);

// Readers of those bytes; they throw the JSON reader's error unchanged.
RosterSnapshot parseSnapshot(const std::string& bytes);
std::vector<Entry> parseEntries(const std::string& bytes);
std::vector<RosterBotSidebarItem> project(const std::vector<Entry>& entries);
std::vector<RosterBotSessionRow> sessionBindingRows(const std::string& bytes);
// Never throws.
SidebarApplyOutcome sidebarOutcome(const std::string& bytes);

// Mutations: each connects when needed and sends one request; values are
// sent exactly as passed.
std::optional<QString> upsertBot(PersistentUDSClient& uds, const QString& id, const QString& name,
                                 bool isGroup, const std::optional<QString>& workspaceId,
                                 bool includeWorkspaceId, const std::optional<QString>& workspacePath,
                                 const std::optional<QString>& iconColor,
                                 const std::optional<std::vector<QString>>& tags,
                                 std::optional<int64_t> lastActiveAt);
bool deleteBot(PersistentUDSClient& uds, const QString& id);
void upsertWorkspace(PersistentUDSClient& uds, const QString& id, const QString& name,
                     const std::optional<QString>& path, bool isDefault);
bool deleteWorkspace(PersistentUDSClient& uds, const QString& id);
void createTag(PersistentUDSClient& uds, const QString& name);
void renameTag(PersistentUDSClient& uds, const QString& oldName, const QString& newName);
bool deleteTag(PersistentUDSClient& uds, const QString& name);
void setBotTags(PersistentUDSClient& uds, const QString& botId, const std::vector<QString>& tags);
void setGroupMembers(PersistentUDSClient& uds, const QString& groupId,
                     const std::vector<RosterGroupMemberWire>& members, const QString& replyMode);

} // namespace RosterBotProjector

} // namespace mirel
