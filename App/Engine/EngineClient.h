#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "Chat/RosterBotProjector.h"
#include "Client/RpcInvoke.h"
#include "Seams/LogEvent.h"
#include "Protocol/TurnSnapshot.h"
#include "Transport/PersistentUDSClient.h"

namespace mirel::app {

// The app's one way to the engine. Every call the session makes (roster,
// settings, turns and their snapshots, and the feature clients reached
// through invoke()) goes over one persistent connection to the engine whose
// socket the provider names (the launcher's current engine unless a test
// says otherwise). The connection is opened on the first call, opened again
// on the next call after it ended (the engine restarted), and replaced when
// the provider names another socket (the engine was switched).
//
// Every call blocks until the engine answers and may come from any thread:
// callers run them on a worker and apply the result on the main thread.
// Each throws MirelError: runtimeCrashed when no engine runs or the
// connection fails, otherwise the connection's or the engine's own code.
//
// A new engine call is one typed method here over request() or one of the
// MirelKit projectors; callers never see JSON-RPC.
class EngineClient final {
public:
    using SocketProvider = std::function<std::optional<QString>()>;
    // The launch token of the engine on a socket, when this app started it.
    using TokenProvider = std::function<std::optional<std::string>(const QString& socketPath)>;

    // Each new connection to an engine whose token `tokenProvider` knows
    // begins with "runtime/initialize" presenting it ("launchToken"), so the
    // engine knows the connection is the app that started it.
    EngineClient(std::shared_ptr<LogSink> logger, SocketProvider socketProvider,
                 TokenProvider tokenProvider = {});
    // Closes the connection.
    ~EngineClient();
    EngineClient(const EngineClient&) = delete;
    EngineClient& operator=(const EngineClient&) = delete;

    // Replaces where the engine's socket is read from (tests point it
    // elsewhere or nowhere).
    void setSocketProvider(SocketProvider provider);
    // The socket of the engine the next call goes to; none without an engine.
    std::optional<QString> socketPath() const;
    bool hasEngine() const { return socketPath().has_value(); }

    // The one connection to the engine on `socketPath`, made (not yet
    // connected) when the current one is to another socket. The chat
    // transport is built on it, so turns share the connection with the rest.
    std::shared_ptr<PersistentUDSClient> connectionTo(const QString& socketPath);
    // How many times the current connection object has connected (0 before
    // the first); grows by one with each reconnection (tests, diagnostics).
    uint64_t connectionSerial() const;

    // An invoke function for MirelKit's feature clients (memory, pairing,
    // roster sessions) over this client.
    RpcInvoke invoke();
    // The invoke function for MemoryRpcClient: its records reshaped into
    // the engine's memory methods (Engine/EngineMemoryMethods.h).
    RpcInvoke memoryInvoke();

    // --- The roster ---
    // "roster/list", validated, as the projector's JSON bytes.
    std::string rosterListPayload();
    RosterSnapshot rosterSnapshot();
    // "roster/list" read once into both the snapshot and the bots' engine
    // sessions (the answer line is read straight into them).
    RosterBotProjector::ListRead rosterRead();
    // The bots' engine sessions, in roster order.
    std::vector<RosterBotSessionRow> botSessionRows();
    // The engine session bound to the bot, when the engine names one.
    std::optional<QString> upsertBot(const QString& id, const QString& name, bool isGroup,
                                     const std::optional<QString>& workspaceId, bool includeWorkspaceId,
                                     const std::optional<QString>& workspacePath,
                                     const std::optional<QString>& iconColor,
                                     const std::optional<std::vector<QString>>& tags,
                                     std::optional<int64_t> lastActiveAt);
    bool deleteBot(const QString& id);
    void upsertWorkspace(const QString& id, const QString& name, const std::optional<QString>& path,
                         bool isDefault);
    bool deleteWorkspace(const QString& id);
    void createTag(const QString& name);
    void renameTag(const QString& oldName, const QString& newName);
    bool deleteTag(const QString& name);
    void setBotTags(const QString& botId, const std::vector<QString>& tags);
    void setGroupMembers(const QString& groupId, const std::vector<RosterGroupMemberWire>& members,
                         const QString& replyMode);

    // --- Settings ---
    // "remote.settings.mutate" with `patch` (the keys to change); the
    // engine's answer carries nothing the app reads.
    void mutateSettings(const nlohmann::json& patch);

    // --- Turns ---
    // "turn/snapshot": the engine's copy of the session's current turn.
    TurnSnapshot turnSnapshot(const QString& sessionId, uint64_t lastSeenSeq = 0);

private:
    // The connection to the current engine, connected.
    std::shared_ptr<PersistentUDSClient> connected();
    template <JsonEncodable P, JsonDecodable R> R request(const QString& method, const P& params) {
        return connected()->request<P, R>(method, params);
    }

    const std::shared_ptr<LogSink> logger_;
    mutable std::mutex lock_;
    SocketProvider socketProvider_;
    const TokenProvider tokenProvider_;
    std::shared_ptr<PersistentUDSClient> connection_;
};

} // namespace mirel::app
