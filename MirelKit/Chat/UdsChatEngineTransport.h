#pragma once

// The production chat transport: runs turns against the engine over one
// persistent connection. Each turn sends "turn/send", turns the engine's turn
// notifications into the events of its handle, stops with "turn/abort", and
// the engine's "approval/request" is answered through the owner's approval
// handler.
//
// One pump thread per connection reads the client's notification stream and
// hands every notification to every running turn's subscription; each turn
// has a thread of its own that picks out its own notifications. Nothing here
// holds a lock while it waits or calls a hook.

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
    // (request id, tool name, command preview) -> "once", "always" or "deny";
    // may block as long as the user takes.
    using ApprovalHandler = std::function<QString(const QString&, const QString&, const QString&)>;
    using ModelProvider = std::function<std::optional<QString>()>;
    using ModelConfigProvider = std::function<std::optional<TurnModelConfigPayload>()>;
    using ReasoningEffortProvider = std::function<std::optional<QString>()>;
    using SessionIdProvider = std::function<QString()>;
    using SessionUpdatedHook = std::function<void(const QString& sessionId)>;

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

    bool isOnline() const override { return true; }
    const QString& socketPath() const { return socketPath_; }
    const std::shared_ptr<PersistentUDSClient>& client() const { return client_; }
    QString workspaceRoot() const;
    void setWorkspaceRoot(QString root);

    // Starts the notification pump and opens the connection in the
    // background, so that notifications reach the owner before any turn.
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
    // event that names no turn (no "turnId", or a line that cannot be read)
    // gives nothing and sets `unattributed`, rather than reaching every turn.
    static std::optional<ChatTurnEvent> parse(const RawRpcNotification& note, const QString& expectedTurn,
                                              bool* unattributed = nullptr);

private:
    using Subscription = std::shared_ptr<Channel<RawRpcNotification>>;
    struct Subscriber {
        Subscription channel;
        RawNotificationStream source; // the connection stream it listens to
    };

    UdsChatEngineTransport(QString socketPath, std::shared_ptr<LogSink> logger,
                           std::shared_ptr<PersistentUDSClient> client, QString workspaceRoot);

    QString resolveSessionIdForTurn() const;
    void installApprovalHandlerIfNeeded();
    std::pair<QString, Subscription> subscribeNotifications();
    void unsubscribe(const QString& id);
    void ensureNotificationPumpLocked(const RawNotificationStream& stream);
    static void pump(std::weak_ptr<UdsChatEngineTransport> weak, RawNotificationStream stream);
    static void runTurnTask(std::weak_ptr<UdsChatEngineTransport> weak, QString subscriptionId,
                            Subscription subscription, QString turnId,
                            std::shared_ptr<ChatTurnEventStream> events, std::shared_ptr<LogSink> logger);

    const QString socketPath_;
    const std::shared_ptr<LogSink> logger_;
    const std::shared_ptr<PersistentUDSClient> client_;
    const bool ownsClient_;

    mutable std::mutex rootLock_;
    QString workspaceRoot_;

    std::mutex handlerLock_;
    bool handlerInstalled_ = false;

    // Guards the subscriptions and the stream the running pump reads; a pump
    // that ends and a subscription that starts are ordered by it.
    std::mutex subscribersLock_;
    std::map<QString, Subscriber> subscribers_;
    RawNotificationStream pumpStream_; // null while no pump runs
};

} // namespace mirel
