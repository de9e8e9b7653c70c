#include "Engine/EngineClient.h"

#include <utility>

#include <QDir>

#include "Engine/EngineMemoryMethods.h"
#include "Protocol/MirelErrorCode.h"

namespace mirel::app {

namespace {

struct TurnSnapshotParams {
    QString sessionId;
    uint64_t lastSeenSeq = 0;
    nlohmann::json toJson() const {
        return {{"sessionId", sessionId.toStdString()}, {"lastSeenSeq", lastSeenSeq}};
    }
};

} // namespace

EngineClient::EngineClient(std::shared_ptr<LogSink> logger, SocketProvider socketProvider,
                           TokenProvider tokenProvider)
    : logger_(std::move(logger)), socketProvider_(std::move(socketProvider)),
      tokenProvider_(std::move(tokenProvider)) {}

EngineClient::~EngineClient() {
    std::shared_ptr<PersistentUDSClient> connection;
    {
        std::lock_guard lock(lock_);
        connection.swap(connection_);
    }
    if (connection) {
        connection->disconnect();
    }
}

void EngineClient::setSocketProvider(SocketProvider provider) {
    std::lock_guard lock(lock_);
    socketProvider_ = std::move(provider);
}

std::optional<QString> EngineClient::socketPath() const {
    SocketProvider provider;
    {
        std::lock_guard lock(lock_);
        provider = socketProvider_;
    }
    return provider ? provider() : std::nullopt;
}

std::shared_ptr<PersistentUDSClient> EngineClient::connectionTo(const QString& socketPath) {
    std::shared_ptr<PersistentUDSClient> replaced;
    std::shared_ptr<PersistentUDSClient> current;
    {
        std::lock_guard lock(lock_);
        if (!connection_ || connection_->socketPath() != socketPath) {
            PersistentUDSClient::Options options;
            // Tests of a hung engine shorten the wait for an answer.
            bool shortened = false;
            const int timeoutMs = qEnvironmentVariableIntValue("MIREL_ENGINE_REQUEST_TIMEOUT_MS", &shortened);
            if (shortened && timeoutMs > 0) {
                options.requestTimeout = std::chrono::milliseconds(timeoutMs);
            }
            if (tokenProvider_) {
                options.greeting = [provider = tokenProvider_,
                                    socketPath]() -> std::optional<PersistentUDSClient::Options::Greeting> {
                    const std::optional<std::string> token = provider(socketPath);
                    if (!token) {
                        return std::nullopt;
                    }
                    return PersistentUDSClient::Options::Greeting{
                        QStringLiteral("runtime/initialize"),
                        {{"clientVersion", "0.1.0"},
                         {"protocolVersion", "1.0"},
                         {"defaultWorkspacePath", QDir::tempPath().toStdString()},
                         {"launchToken", *token}}};
                };
            }
            replaced = std::exchange(connection_, PersistentUDSClient::make(socketPath, logger_, options));
            // Until a chat transport takes them, the engine's notifications
            // on this connection are not wanted: dropping them keeps the
            // connection's stream from growing.
            connection_->setNotificationHandler({[](uint64_t, RawRpcNotification&&) {}, {}});
        }
        current = connection_;
    }
    // Closed outside the lock: disconnect() takes the connection's own locks.
    if (replaced) {
        replaced->disconnect();
    }
    return current;
}

uint64_t EngineClient::connectionSerial() const {
    std::lock_guard lock(lock_);
    return connection_ ? connection_->connectionSerial() : 0;
}

std::shared_ptr<PersistentUDSClient> EngineClient::connected() {
    const std::optional<QString> path = socketPath();
    if (!path) {
        throw MirelError(MirelErrorCode::runtimeCrashed, "no engine is running");
    }
    std::shared_ptr<PersistentUDSClient> connection = connectionTo(*path);
    // Does nothing while connected; reconnects after the engine went away.
    connection->connect();
    return connection;
}

RpcInvoke EngineClient::invoke() {
    return [this](const QString& method, const std::string& paramsJson) {
        return makeUdsInvoke(connected())(method, paramsJson);
    };
}

RpcInvoke EngineClient::memoryInvoke() {
    return makeEngineMemoryInvoke(invoke());
}

std::string EngineClient::rosterListPayload() {
    return RosterBotProjector::fetchListPayload(*connected());
}

RosterSnapshot EngineClient::rosterSnapshot() {
    return RosterBotProjector::fetchSnapshot(*connected());
}

RosterBotProjector::ListRead EngineClient::rosterRead() {
    return RosterBotProjector::fetchListRead(*connected());
}

std::vector<RosterBotSessionRow> EngineClient::botSessionRows() {
    return rosterRead().sessions;
}

std::optional<QString> EngineClient::upsertBot(const QString& id, const QString& name, bool isGroup,
                                               const std::optional<QString>& workspaceId,
                                               bool includeWorkspaceId,
                                               const std::optional<QString>& workspacePath,
                                               const std::optional<QString>& iconColor,
                                               const std::optional<std::vector<QString>>& tags,
                                               std::optional<int64_t> lastActiveAt) {
    return RosterBotProjector::upsertBot(*connected(), id, name, isGroup, workspaceId, includeWorkspaceId,
                                         workspacePath, iconColor, tags, lastActiveAt);
}

bool EngineClient::deleteBot(const QString& id) {
    return RosterBotProjector::deleteBot(*connected(), id);
}

void EngineClient::upsertWorkspace(const QString& id, const QString& name, const std::optional<QString>& path,
                                   bool isDefault) {
    RosterBotProjector::upsertWorkspace(*connected(), id, name, path, isDefault);
}

bool EngineClient::deleteWorkspace(const QString& id) {
    return RosterBotProjector::deleteWorkspace(*connected(), id);
}

void EngineClient::createTag(const QString& name) {
    RosterBotProjector::createTag(*connected(), name);
}

void EngineClient::renameTag(const QString& oldName, const QString& newName) {
    RosterBotProjector::renameTag(*connected(), oldName, newName);
}

bool EngineClient::deleteTag(const QString& name) {
    return RosterBotProjector::deleteTag(*connected(), name);
}

void EngineClient::setBotTags(const QString& botId, const std::vector<QString>& tags) {
    RosterBotProjector::setBotTags(*connected(), botId, tags);
}

void EngineClient::setGroupMembers(const QString& groupId, const std::vector<RosterGroupMemberWire>& members,
                                   const QString& replyMode) {
    RosterBotProjector::setGroupMembers(*connected(), groupId, members, replyMode);
}

void EngineClient::mutateSettings(const nlohmann::json& patch) {
    (void)request<nlohmann::json, nlohmann::json>(QStringLiteral("remote.settings.mutate"),
                                                  nlohmann::json{{"patch", patch}});
}

TurnSnapshot EngineClient::turnSnapshot(const QString& sessionId, uint64_t lastSeenSeq) {
    return request<TurnSnapshotParams, TurnSnapshot>(QStringLiteral("turn/snapshot"),
                                                     TurnSnapshotParams{sessionId, lastSeenSeq});
}

} // namespace mirel::app
