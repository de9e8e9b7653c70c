#pragma once

// The production chat transport: runs turns against the engine over one
// persistent connection. Each turn sends "turn/send", turns the engine's turn
// notifications into the events of its handle, stops with "turn/abort", and
// the engine's "approval/request" is answered through the owner's approval
// handler.
//
// The client hands each notification over on its connection's reader
// thread, already parsed, and the transport puts the turn's event straight
// on that turn's stream: a turn notification goes to the one turn its
// "turnId" names; any other notification is no event for any turn (after
// "session.updated" has told the owner). There is no pump thread and no
// thread per turn. Nothing here holds a lock while it waits or calls a hook.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <QString>
#include <nlohmann/json.hpp>

#include "Chat/ChatEngineTransport.h"
#include "Logging/ComponentLogger.h"
#include "Transport/PersistentUDSClient.h"

namespace mirel {

// The selected model's configuration as "turn/send" carries it.
struct TurnModelConfigPayload {
    QString provider;
    QString modelId;
    QString apiProtocol; // the raw API style, e.g. "openai-completions"; not checked here
    QString baseURL;
    std::optional<QString> apiKeyEnvName;

    TurnModelConfigPayload() = default;
    TurnModelConfigPayload(QString provider, QString modelId, QString apiProtocol, QString baseURL,
                           std::optional<QString> apiKeyEnvName)
        : provider(std::move(provider)), modelId(std::move(modelId)), apiProtocol(std::move(apiProtocol)),
          baseURL(std::move(baseURL)), apiKeyEnvName(std::move(apiKeyEnvName)) {}

    nlohmann::json toJson() const;
    static TurnModelConfigPayload fromJson(const nlohmann::json& value);
    friend bool operator==(const TurnModelConfigPayload&, const TurnModelConfigPayload&) = default;
};

class UdsChatEngineTransport final : public ChatEngineTransport,
                                     public std::enable_shared_from_this<UdsChatEngineTransport> {
public:
    // (request id, tool name, command preview, the turn that asks when the
    // engine names it) -> "once", "always" or "deny"; may block as long as
    // the user takes.
    using ApprovalHandler =
        std::function<QString(const QString&, const QString&, const QString&, const std::optional<QString>&)>;
    using ModelProvider = std::function<std::optional<QString>()>;
    using ModelConfigProvider = std::function<std::optional<TurnModelConfigPayload>()>;
    using ReasoningEffortProvider = std::function<std::optional<QString>()>;
    using SessionIdProvider = std::function<QString()>;
    using SessionUpdatedHook = std::function<void(const QString& sessionId)>;
    // "memory.updated": the scope word and target id the engine changed
    // (empty when the notification names none).
    using MemoryUpdatedHook = std::function<void(const QString& scope, const QString& targetId)>;
    // The connection to the engine ended without this side closing it (the
    // engine closed it or went away), or the connection opened for the
    // notifications could not be made: runs on a connection's thread.
    using ConnectionLostHook = std::function<void()>;

    // Uses `client` when given, else makes its own on `socketPath`. Opens no
    // connection and starts no thread.
    static std::shared_ptr<UdsChatEngineTransport> make(QString socketPath, std::shared_ptr<LogSink> logger,
                                                        std::shared_ptr<PersistentUDSClient> client,
                                                        QString workspaceRoot);
    ~UdsChatEngineTransport() override;
    UdsChatEngineTransport(const UdsChatEngineTransport&) = delete;
    UdsChatEngineTransport& operator=(const UdsChatEngineTransport&) = delete;

    // The owner's hooks: written once while wiring, before the first turn,
    // and only read afterwards. The approval handler is taken when the first
    // turn connects; a later change is not seen.
    ApprovalHandler approvalHandler;
    ModelProvider modelProvider;
    ModelConfigProvider modelConfigProvider;
    ReasoningEffortProvider reasoningEffortProvider;
    SessionIdProvider sessionIdProvider;
    SessionUpdatedHook onSessionUpdated;
    MemoryUpdatedHook onMemoryUpdated;
    ConnectionLostHook onConnectionLost;

    bool isOnline() const override { return true; }
    const QString& socketPath() const { return socketPath_; }
    const std::shared_ptr<PersistentUDSClient>& client() const { return client_; }
    QString workspaceRoot() const;
    void setWorkspaceRoot(QString root);

    // Opens the connection in the background, so that notifications reach
    // the owner before any turn; a connection that cannot be made is told to
    // onConnectionLost.
    void startListeningForNotifications();

    // Throws MirelError: the connection's own failure, or that of turn/send
    // (an error response, the end of the connection, an unreadable result).
    ChatTurnHandle sendTurn(const QString& text) override;
    // Sends turn/abort; RUNTIME_CRASHED when not connected.
    void abort(const QString& turnId) override;

    // Turns currently listening (for tests and diagnostics).
    size_t subscriptionCount();

    // The provider's name trimmed; nothing for no provider or a blank name.
    static std::optional<QString> resolvedModel(const ModelProvider& provider);

    // The event a notification means for the turn `expectedTurn`: nothing for
    // another turn's notification or a method that is no turn event. A turn
    // event that names no turn (no "turnId", or params that cannot be read)
    // gives nothing and sets `unattributed`, rather than reaching every turn.
    static std::optional<ChatTurnEvent> parse(const RawRpcNotification& note, const QString& expectedTurn,
                                              bool* unattributed = nullptr);

private:
    // One turn listening to notifications.
    struct Subscription {
        QString id;          // the key in subscribers_
        QString turnId;      // empty until turn/send has answered
        uint64_t connection; // the client's connection it listens to
        std::shared_ptr<ChatTurnEventStream> events;
        // Turn notifications that came before this turn knew its id (the
        // engine may write them ahead of its turn/send answer), with the turn
        // each names; replayed once the id is known.
        std::vector<std::pair<QString, ChatTurnEvent>> early;
    };
    using SubscriptionPtr = std::shared_ptr<Subscription>;

    UdsChatEngineTransport(QString socketPath, std::shared_ptr<LogSink> logger,
                           std::shared_ptr<PersistentUDSClient> client, QString workspaceRoot);

    QString resolveSessionIdForTurn() const;
    void installApprovalHandlerIfNeeded();
    std::pair<QString, SubscriptionPtr> subscribeNotifications();
    void bindTurn(const QString& subscriptionId, const SubscriptionPtr& subscription, const QString& turnId);
    void unsubscribe(const QString& id);
    void endSubscriptionLocked(const QString& id);
    void deliverLocked(const SubscriptionPtr& subscription, ChatTurnEvent event);
    // The events of one turn that go on its stream together.
    struct Run {
        SubscriptionPtr subscription;
        std::vector<ChatTurnEvent> events;
    };
    void flushLocked(Run& run);
    void receive(uint64_t connection, std::vector<RawRpcNotification>& notes);
    void route(uint64_t connection, std::vector<std::pair<QString, ChatTurnEvent>>& named);
    void connectionEnded(uint64_t connection);
    void connectionLost();

    const QString socketPath_;
    const std::shared_ptr<LogSink> logger_;
    const ComponentLogger turnLog_;
    const std::shared_ptr<PersistentUDSClient> client_;
    const bool ownsClient_;

    mutable std::mutex rootLock_;
    QString workspaceRoot_;

    std::mutex handlerLock_;
    // Held while a question that names no turn is decided: such questions
    // all go beside the active reply, so they are put one at a time.
    std::shared_ptr<std::mutex> unnamedQuestions_ = std::make_shared<std::mutex>();
    bool handlerInstalled_ = false;

    // Guards the subscriptions. Events are put on a turn's stream under it
    // (a send never waits), so that the replay of early notifications and
    // later ones keep their order.
    std::mutex subscribersLock_;
    std::map<QString, SubscriptionPtr> subscribers_;              // by subscription id
    std::multimap<QString, SubscriptionPtr> subscriptionsByTurn_; // the bound ones, by turn id
    // Connections end one after another, so every serial up to this one has
    // ended; a subscription made on one of them ends at once.
    uint64_t endedConnections_ = 0;
};

} // namespace mirel
