#pragma once

// The index of every method and notification of the engine protocol, and the
// request-id schemes of the application's clients.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <QString>

namespace mirel {

// How the application reaches a method.
enum class RpcConnectionStyle {
    oneShot,    // connect, one request line, one response line, close
    persistent, // the duplex connection that also carries notifications
};

namespace RpcMethods {
// Requests from the application to the engine.
inline constexpr const char* runtimeInitialize = "runtime/initialize";
inline constexpr const char* runtimeMetrics = "runtime/metrics";
inline constexpr const char* runtimePing = "runtime/ping";
inline constexpr const char* runtimeShutdown = "runtime/shutdown";
inline constexpr const char* pluginToggle = "plugin/toggle";
inline constexpr const char* turnSend = "turn/send";
inline constexpr const char* turnAbort = "turn/abort";
inline constexpr const char* turnSnapshot = "turn/snapshot";
inline constexpr const char* rosterList = "roster/list";
inline constexpr const char* rosterUpsertBot = "roster/upsertBot";
inline constexpr const char* rosterDeleteBot = "roster/deleteBot";
inline constexpr const char* rosterUpsertWorkspace = "roster/upsertWorkspace";
inline constexpr const char* rosterDeleteWorkspace = "roster/deleteWorkspace";
inline constexpr const char* rosterCreateTag = "roster/createTag";
inline constexpr const char* rosterRenameTag = "roster/renameTag";
inline constexpr const char* rosterDeleteTag = "roster/deleteTag";
inline constexpr const char* rosterSetBotTags = "roster/setBotTags";
inline constexpr const char* rosterSetGroupMembers = "roster/setGroupMembers";
inline constexpr const char* remoteSettingsMutate = "remote.settings.mutate";
inline constexpr const char* memoryList = "memory/list";
inline constexpr const char* memoryWrite = "memory/write";
inline constexpr const char* memorySearch = "memory/search";
inline constexpr const char* memoryUndo = "memory/undo";
inline constexpr const char* pairingCreate = "pairing/create";
inline constexpr const char* pairingRedeem = "pairing/redeem";
inline constexpr const char* pairingRevoke = "pairing/revoke";

// Served by the `mirel-server` engine only; the application never sends them.
inline constexpr const char* turnRetry = "turn/retry";
inline constexpr const char* rosterGet = "roster/get";
inline constexpr const char* rosterUpsert = "roster/upsert";
inline constexpr const char* rosterDelete = "roster/delete";
inline constexpr const char* memoryRead = "memory/read";
inline constexpr const char* memoryJournal = "memory/journal";

// The one request from the engine to the application.
inline constexpr const char* approvalRequest = "approval/request";

struct Entry {
    const char* method;
    RpcConnectionStyle style;
    bool servedByMirelServer; // otherwise answered NOT_SUPPORTED by that engine
};

// Every request the application sends, in the order of the protocol's index.
inline constexpr std::array<Entry, 26> applicationRequests = {{
    {runtimeInitialize, RpcConnectionStyle::oneShot, true},
    {runtimeMetrics, RpcConnectionStyle::oneShot, true},
    {runtimePing, RpcConnectionStyle::oneShot, true},
    {runtimeShutdown, RpcConnectionStyle::oneShot, true},
    {pluginToggle, RpcConnectionStyle::oneShot, false},
    {turnSend, RpcConnectionStyle::persistent, true},
    {turnAbort, RpcConnectionStyle::persistent, true},
    {turnSnapshot, RpcConnectionStyle::persistent, true},
    {rosterList, RpcConnectionStyle::persistent, true},
    {rosterUpsertBot, RpcConnectionStyle::persistent, false},
    {rosterDeleteBot, RpcConnectionStyle::persistent, false},
    {rosterUpsertWorkspace, RpcConnectionStyle::persistent, false},
    {rosterDeleteWorkspace, RpcConnectionStyle::persistent, false},
    {rosterCreateTag, RpcConnectionStyle::persistent, false},
    {rosterRenameTag, RpcConnectionStyle::persistent, false},
    {rosterDeleteTag, RpcConnectionStyle::persistent, false},
    {rosterSetBotTags, RpcConnectionStyle::persistent, false},
    {rosterSetGroupMembers, RpcConnectionStyle::persistent, false},
    {remoteSettingsMutate, RpcConnectionStyle::persistent, false},
    {memoryList, RpcConnectionStyle::persistent, true},
    {memoryWrite, RpcConnectionStyle::persistent, true},
    {memorySearch, RpcConnectionStyle::persistent, true},
    {memoryUndo, RpcConnectionStyle::persistent, true},
    {pairingCreate, RpcConnectionStyle::persistent, false},
    {pairingRedeem, RpcConnectionStyle::persistent, false},
    {pairingRevoke, RpcConnectionStyle::persistent, false},
}};

// The index entry of an application request; nullopt for any other text.
std::optional<Entry> find(std::string_view method);
} // namespace RpcMethods

namespace RpcNotifications {
inline constexpr const char* turnStreamDelta = "turn.stream.delta"; // {turnId, delta}
inline constexpr const char* turnToolUpdate = "turn.tool.update";   // {turnId, callId, name, status}
inline constexpr const char* turnDone = "turn.done";                // {turnId}
inline constexpr const char* turnStopped = "turn.stopped";          // {turnId}
inline constexpr const char* turnFailed = "turn.failed";            // {turnId, code}
inline constexpr const char* sessionUpdated = "session.updated";    // {sessionId}
inline constexpr const char* memoryUpdated = "memory.updated"; // {scope, targetId, source, summary}, no seq
} // namespace RpcNotifications

namespace RpcIds {
// Fixed ids of the one-shot client; each one-shot connection carries a single
// request, so they never meet.
inline constexpr const char* initialize = "rpc_init";
inline constexpr const char* ping = "rpc_ping";
inline constexpr const char* metrics = "rpc_metrics";
inline constexpr const char* plugin = "rpc_plugin";
inline constexpr const char* shutdown = "rpc_shut";

inline constexpr const char* persistentPrefix = "rpc_d";
inline constexpr const char* snapshotPrefix = "rpc_snap_";
inline constexpr const char* enginePrefix = "srv_";

// "rpc_d" + counter: the n-th request of one persistent client (n from 1).
QString persistent(uint64_t n);
// "rpc_snap_" + generation: the session sync actor's snapshot requests.
QString snapshot(uint64_t generation);
} // namespace RpcIds

// The largest socket path, in UTF-8 bytes, that fits the 104-byte path field of
// the socket address together with its terminating zero.
inline constexpr int kMaxSocketPathBytes = 103;

} // namespace mirel
