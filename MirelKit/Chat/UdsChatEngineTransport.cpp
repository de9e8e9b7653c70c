#include "Chat/UdsChatEngineTransport.h"

#include <algorithm>
#include <array>
#include <thread>

#include <QUuid>

#include "Protocol/JsonReader.h"
#include "Protocol/RpcMethods.h"
#include "Protocol/RuntimeResults.h"
#include "Seams/TextRules.h"

namespace mirel {

using nlohmann::json;

nlohmann::json TurnModelConfigPayload::toJson() const {
    json j{{"provider", provider}, {"modelId", modelId}, {"apiProtocol", apiProtocol}, {"baseURL", baseURL}};
    if (apiKeyEnvName) {
        j["apiKeyEnvName"] = *apiKeyEnvName;
    }
    return j;
}

TurnModelConfigPayload TurnModelConfigPayload::fromJson(const nlohmann::json& value) {
    JsonReader r(value, "modelConfig");
    return TurnModelConfigPayload(r.requiredString("provider"), r.requiredString("modelId"),
                                  r.requiredString("apiProtocol"), r.requiredString("baseURL"),
                                  r.optionalString("apiKeyEnvName"));
}

namespace {

struct TurnSendParams {
    QString sessionId;
    QString text;
    QString workspaceRoot;
    std::optional<QString> model;
    std::optional<TurnModelConfigPayload> modelConfig;
    std::optional<QString> reasoningEffort;

    json toJson() const {
        json j{{"sessionId", sessionId}, {"text", text}, {"workspaceRoot", workspaceRoot}};
        if (model) {
            j["model"] = *model;
        }
        if (modelConfig) {
            j["modelConfig"] = modelConfig->toJson();
        }
        if (reasoningEffort) {
            j["reasoningEffort"] = *reasoningEffort;
        }
        return j;
    }
};

struct TurnAbortParams {
    QString turnId;
    json toJson() const { return json{{"turnId", turnId}}; }
};

struct TurnIdResult {
    QString turnId;
    static TurnIdResult fromJson(const json& value) {
        return {JsonReader(value, "result").requiredString("turnId")};
    }
};

// The lenient reading of an incoming line: every key optional, null as
// absent, unknown keys ignored; a listed key of another JSON type makes the
// whole line unreadable (nullopt).
struct NotificationParams {
    std::optional<QString> turnId, sessionId, delta, name, status, code, toolName, commandPreview;
};
struct NotificationBody {
    std::optional<QString> method;
    std::optional<QString> id;
    std::optional<NotificationParams> params;
};

std::optional<NotificationBody> readBody(const json& value) {
    try {
        JsonReader r(value);
        NotificationBody body;
        body.method = r.optionalString("method");
        body.id = r.optionalString("id");
        if (r.has("params")) {
            JsonReader p(r.requiredObject("params"), "params");
            body.params = NotificationParams{
                p.optionalString("turnId"),   p.optionalString("sessionId"),     p.optionalString("delta"),
                p.optionalString("name"),     p.optionalString("status"),        p.optionalString("code"),
                p.optionalString("toolName"), p.optionalString("commandPreview")};
        }
        return body;
    } catch (const JsonReadError&) {
        return std::nullopt;
    }
}

std::optional<NotificationBody> readBody(const std::string& line) {
    try {
        return readBody(parseJsonStrict(line));
    } catch (const JsonReadError&) {
        return std::nullopt;
    }
}

bool isTurnMethod(const QString& method) {
    static const std::array<QString, 5> methods = {QString::fromLatin1(RpcNotifications::turnStreamDelta),
                                                   QString::fromLatin1(RpcNotifications::turnToolUpdate),
                                                   QString::fromLatin1(RpcNotifications::turnDone),
                                                   QString::fromLatin1(RpcNotifications::turnStopped),
                                                   QString::fromLatin1(RpcNotifications::turnFailed)};
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

// The turn a turn notification names and the event it means. Nothing for a
// method that is no turn event; nothing, with `unattributed` set, for a turn
// event that names no turn or whose params cannot be read.
std::optional<std::pair<QString, ChatTurnEvent>> readTurnNotification(const RawRpcNotification& note,
                                                                      bool* unattributed) {
    if (note.streamDelta) {
        return std::make_pair(note.streamDelta->turnId, ChatTurnEvent::delta(note.streamDelta->delta));
    }
    if (!isTurnMethod(note.method)) {
        return std::nullopt;
    }
    const auto body = readBody(note.message);
    const NotificationParams* params = body && body->params ? &*body->params : nullptr;
    if (!params || !params->turnId) {
        if (unattributed) {
            *unattributed = true;
        }
        return std::nullopt;
    }
    const QString& method = note.method;
    auto text = [](const std::optional<QString>& v) { return v.value_or(QString()); };
    auto named = [&](ChatTurnEvent e) { return std::make_pair(*params->turnId, std::move(e)); };
    if (method == QLatin1StringView(RpcNotifications::turnStreamDelta)) {
        return named(ChatTurnEvent::delta(text(params->delta)));
    }
    if (method == QLatin1StringView(RpcNotifications::turnToolUpdate)) {
        return named(ChatTurnEvent::toolUpdate(text(params->name), text(params->status)));
    }
    if (method == QLatin1StringView(RpcNotifications::turnDone)) {
        return named(ChatTurnEvent::done());
    }
    if (method == QLatin1StringView(RpcNotifications::turnStopped)) {
        return named(ChatTurnEvent::stopped());
    }
    return named(ChatTurnEvent::failed(params->code.value_or(QStringLiteral("RUNTIME_CRASHED"))));
}

const std::string kDeny = R"({"decision":"deny"})";

} // namespace

std::shared_ptr<UdsChatEngineTransport>
UdsChatEngineTransport::make(QString socketPath, std::shared_ptr<LogSink> logger,
                             std::shared_ptr<PersistentUDSClient> client, QString workspaceRoot) {
    auto transport = std::shared_ptr<UdsChatEngineTransport>(new UdsChatEngineTransport(
        std::move(socketPath), std::move(logger), std::move(client), std::move(workspaceRoot)));
    std::weak_ptr<UdsChatEngineTransport> weak = transport;
    PersistentUDSClient::NotificationHandler handler;
    handler.notifications = [weak](uint64_t connection, std::vector<RawRpcNotification>& notes) {
        if (auto self = weak.lock()) {
            self->receive(connection, notes);
        }
    };
    handler.ended = [weak](uint64_t connection) {
        if (auto self = weak.lock()) {
            self->connectionEnded(connection);
        }
    };
    handler.lost = [weak](uint64_t) {
        if (auto self = weak.lock()) {
            self->connectionLost();
        }
    };
    handler.streamDeltas = true;
    transport->client_->setNotificationHandler(std::move(handler));
    return transport;
}

UdsChatEngineTransport::UdsChatEngineTransport(QString socketPath, std::shared_ptr<LogSink> logger,
                                               std::shared_ptr<PersistentUDSClient> client,
                                               QString workspaceRoot)
    : socketPath_(socketPath), logger_(logger), turnLog_(logger, QStringLiteral("uds.turn")),
      client_(client ? std::move(client) : PersistentUDSClient::make(socketPath, logger)),
      ownsClient_(!client), workspaceRoot_(std::move(workspaceRoot)) {}

// Turns still listening must not wait for ever: their subscriptions end, and
// with them their event streams. A connection this transport opened for
// itself goes with it.
UdsChatEngineTransport::~UdsChatEngineTransport() {
    std::map<QString, SubscriptionPtr> taken;
    {
        std::lock_guard lock(subscribersLock_);
        taken.swap(subscribers_);
        subscriptionsByTurn_.clear();
    }
    for (auto& [id, s] : taken) {
        s->events->close();
    }
    if (ownsClient_) {
        client_->disconnect();
    } else {
        client_->setNotificationHandler({});
    }
}

QString UdsChatEngineTransport::workspaceRoot() const {
    std::lock_guard lock(rootLock_);
    return workspaceRoot_;
}

void UdsChatEngineTransport::setWorkspaceRoot(QString root) {
    std::lock_guard lock(rootLock_);
    workspaceRoot_ = std::move(root);
}

std::optional<QString> UdsChatEngineTransport::resolvedModel(const ModelProvider& provider) {
    if (!provider) {
        return std::nullopt;
    }
    const auto name = provider();
    if (!name) {
        return std::nullopt;
    }
    QString trimmed = text::trimmedWhitespaceAndNewlines(*name);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(std::move(trimmed));
}

QString UdsChatEngineTransport::resolveSessionIdForTurn() const {
    if (sessionIdProvider) {
        QString id = text::trimmedWhitespaceAndNewlines(sessionIdProvider());
        if (!id.isEmpty()) {
            return id;
        }
    }
    const QString fallback = QStringLiteral("default");
    if (logger_) {
        logger_->emit(LogEvent{logTimestampNow(),
                               QStringLiteral("WARN"),
                               QStringLiteral("uds.turn"),
                               QStringLiteral("session_id_default_fallback"),
                               {{QStringLiteral("sessionId"), fallback}}});
    }
    return fallback;
}

void UdsChatEngineTransport::installApprovalHandlerIfNeeded() {
    ApprovalHandler decide;
    {
        std::lock_guard lock(handlerLock_);
        if (handlerInstalled_) {
            return;
        }
        handlerInstalled_ = true;
        decide = approvalHandler;
    }
    client_->setReverseRequestHandler(
        [decide, unnamed = unnamedQuestions_](const QString& method, const std::string& line) -> std::string {
            if (method != QLatin1StringView(RpcMethods::approvalRequest)) {
                return kDeny;
            }
            QString id = QStringLiteral("unknown");
            QString tool;
            QString preview;
            std::optional<QString> turnId;
            if (const auto body = readBody(line)) {
                id = body->id.value_or(id);
                if (body->params) {
                    tool = body->params->toolName.value_or(QString());
                    preview = body->params->commandPreview.value_or(QString());
                    turnId = body->params->turnId;
                }
            }
            if (!decide) {
                return kDeny;
            }
            std::unique_lock<std::mutex> oneAtATime;
            if (!turnId) {
                oneAtATime = std::unique_lock(*unnamed);
            }
            const QString decision = decide(id, tool, preview, turnId);
            if (decision != QLatin1String("once") && decision != QLatin1String("always") &&
                decision != QLatin1String("deny")) {
                return kDeny;
            }
            return R"({"decision":")" + decision.toStdString() + "\"}";
        });
}

void UdsChatEngineTransport::startListeningForNotifications() {
    std::thread([client = client_, weak = weak_from_this(), owns = ownsClient_] {
        try {
            client->connect();
        } catch (const MirelError&) {
            // The next turn connects again and reports the failure; the
            // owner learns now that the engine does not answer.
            if (auto self = weak.lock()) {
                self->connectionLost();
            }
            return;
        }
        // A transport released meanwhile leaves no connection of its own open.
        if (owns && weak.expired()) {
            client->disconnect();
        }
    }).detach();
}

std::pair<QString, UdsChatEngineTransport::SubscriptionPtr> UdsChatEngineTransport::subscribeNotifications() {
    auto subscription = std::make_shared<Subscription>();
    subscription->events = std::make_shared<ChatTurnEventStream>();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    subscription->id = id;
    subscription->connection = client_->connectionSerial();
    std::lock_guard lock(subscribersLock_);
    if (subscription->connection <= endedConnections_) {
        subscription->events->close(); // its connection has already gone
    } else {
        subscribers_.emplace(id, subscription);
    }
    return {id, subscription};
}

size_t UdsChatEngineTransport::subscriptionCount() {
    std::lock_guard lock(subscribersLock_);
    return subscribers_.size();
}

void UdsChatEngineTransport::endSubscriptionLocked(const QString& id) {
    auto it = subscribers_.find(id);
    if (it == subscribers_.end()) {
        return;
    }
    const SubscriptionPtr s = std::move(it->second);
    subscribers_.erase(it);
    if (!s->turnId.isEmpty()) {
        auto [from, to] = subscriptionsByTurn_.equal_range(s->turnId);
        for (auto t = from; t != to; ++t) {
            if (t->second == s) {
                subscriptionsByTurn_.erase(t);
                break;
            }
        }
    }
    s->events->close(); // closing never waits
}

void UdsChatEngineTransport::unsubscribe(const QString& id) {
    std::lock_guard lock(subscribersLock_);
    endSubscriptionLocked(id);
}

void UdsChatEngineTransport::deliverLocked(const SubscriptionPtr& subscription, ChatTurnEvent event) {
    const bool terminal = event.isTerminal();
    subscription->events->send(std::move(event));
    if (terminal) {
        // Nothing more reaches a turn after its terminal event.
        endSubscriptionLocked(subscription->id);
    }
}

void UdsChatEngineTransport::bindTurn(const QString& subscriptionId, const SubscriptionPtr& subscription,
                                      const QString& turnId) {
    std::lock_guard lock(subscribersLock_);
    if (!subscribers_.contains(subscriptionId)) {
        return; // its connection ended meanwhile, and with it the turn's events
    }
    subscription->turnId = turnId;
    subscriptionsByTurn_.emplace(turnId, subscription);
    auto early = std::move(subscription->early);
    subscription->early.clear();
    for (auto& [named, event] : early) {
        if (named != turnId) {
            continue;
        }
        deliverLocked(subscription, std::move(event));
        if (!subscribers_.contains(subscriptionId)) {
            return;
        }
    }
}

void UdsChatEngineTransport::receive(uint64_t connection, std::vector<RawRpcNotification>& notes) {
    // The turn events among them, read outside the lock and put on the turns'
    // streams together; a notice for the owner's hooks is told after the
    // events before it have been handed on, as the lines came.
    std::vector<std::pair<QString, ChatTurnEvent>> named;
    named.reserve(notes.size());
    for (const RawRpcNotification& note : notes) {
        if (note.streamDelta) {
            named.emplace_back(note.streamDelta->turnId, ChatTurnEvent::delta(note.streamDelta->delta));
            continue;
        }
        const bool sessionNotice =
            note.method == QLatin1StringView(RpcNotifications::sessionUpdated) && onSessionUpdated;
        const bool memoryNotice =
            note.method == QLatin1StringView(RpcNotifications::memoryUpdated) && onMemoryUpdated;
        if (sessionNotice || memoryNotice) {
            route(connection, named);
        }
        if (sessionNotice) {
            QString sessionId;
            if (const auto body = readBody(note.message); body && body->params) {
                sessionId = body->params->sessionId.value_or(QString());
            }
            onSessionUpdated(sessionId);
        }
        if (memoryNotice) {
            QString scope;
            QString targetId;
            try {
                JsonReader r(note.message);
                if (r.has("params")) {
                    JsonReader p(r.requiredObject("params"), "params");
                    scope = p.optionalString("scope").value_or(QString());
                    targetId = p.optionalString("targetId").value_or(QString());
                }
            } catch (const JsonReadError&) {
                // A notice that does not read still says that memory changed.
            }
            onMemoryUpdated(scope, targetId);
        }
        // A notification that is no turn event ("session.updated",
        // "memory.updated", methods this side does not know) is one that
        // every turn would pass over, so it goes no further than the owner's
        // hook.
        bool unattributed = false;
        auto event = readTurnNotification(note, &unattributed);
        if (unattributed) {
            turnLog_.warn(QStringLiteral("notification.unattributed_dropped"),
                          {{QStringLiteral("method"), note.method}});
        }
        if (event) {
            named.push_back(std::move(*event));
        }
    }
    route(connection, named);
}

void UdsChatEngineTransport::connectionEnded(uint64_t connection) {
    // Every turn listening to that connection ends, without a terminal event.
    std::lock_guard lock(subscribersLock_);
    endedConnections_ = std::max(endedConnections_, connection);
    std::vector<QString> ended;
    for (const auto& [id, s] : subscribers_) {
        if (s->connection == connection) {
            ended.push_back(id);
        }
    }
    for (const auto& id : ended) {
        endSubscriptionLocked(id);
    }
}

void UdsChatEngineTransport::connectionLost() {
    if (onConnectionLost) {
        onConnectionLost();
    }
}

void UdsChatEngineTransport::flushLocked(Run& run) {
    if (run.subscription && !run.events.empty()) {
        run.subscription->events->sendAll(run.events);
    }
    run.events.clear();
    run.subscription.reset();
}

void UdsChatEngineTransport::route(uint64_t connection,
                                   std::vector<std::pair<QString, ChatTurnEvent>>& named) {
    if (named.empty()) {
        return;
    }
    std::lock_guard lock(subscribersLock_);
    // Consecutive events of one turn go on its stream in one send.
    Run run;
    for (auto& [turnId, event] : named) {
        auto [from, to] = subscriptionsByTurn_.equal_range(turnId);
        if (from != to && std::next(from) == to) {
            // The usual case: the one turn that asked for it.
            if (from->second->connection != connection) {
                continue;
            }
            if (run.subscription != from->second) {
                flushLocked(run);
                run.subscription = from->second;
            }
            if (event.isTerminal()) {
                // Nothing more reaches a turn after its terminal event.
                const SubscriptionPtr s = run.subscription;
                flushLocked(run);
                deliverLocked(s, std::move(event));
            } else {
                run.events.push_back(std::move(event));
            }
            continue;
        }
        flushLocked(run);
        if (from != to) {
            std::vector<SubscriptionPtr> turns;
            for (auto t = from; t != to; ++t) {
                if (t->second->connection == connection) {
                    turns.push_back(t->second);
                }
            }
            for (const auto& t : turns) {
                deliverLocked(t, event);
            }
            continue;
        }
        // No turn claims it yet: every turn still waiting for its id keeps it
        // until it learns whether the notification is its own.
        for (const auto& [id, s] : subscribers_) {
            if (s->turnId.isEmpty() && s->connection == connection) {
                s->early.emplace_back(turnId, event);
            }
        }
    }
    flushLocked(run);
    named.clear();
}

std::optional<ChatTurnEvent> UdsChatEngineTransport::parse(const RawRpcNotification& note,
                                                           const QString& expectedTurn, bool* unattributed) {
    auto named = readTurnNotification(note, unattributed);
    if (!named || named->first != expectedTurn) {
        return std::nullopt;
    }
    return std::move(named->second);
}

ChatTurnHandle UdsChatEngineTransport::sendTurn(const QString& text) {
    client_->connect();
    installApprovalHandlerIfNeeded();
    // Subscribed before the request goes out, so that notifications written
    // ahead of the response wait in the subscription.
    auto [subscriptionId, subscription] = subscribeNotifications();
    TurnSendParams params;
    params.sessionId = resolveSessionIdForTurn();
    params.text = text;
    params.workspaceRoot = workspaceRoot();
    params.model = resolvedModel(modelProvider);
    if (modelConfigProvider) {
        params.modelConfig = modelConfigProvider();
    }
    if (reasoningEffortProvider) {
        params.reasoningEffort = reasoningEffortProvider();
    }
    TurnIdResult started;
    try {
        started =
            client_->request<TurnSendParams, TurnIdResult>(QString::fromLatin1(RpcMethods::turnSend), params);
    } catch (...) {
        unsubscribe(subscriptionId);
        throw;
    }
    bindTurn(subscriptionId, subscription, started.turnId);
    return ChatTurnHandle(started.turnId, subscription->events);
}

void UdsChatEngineTransport::abort(const QString& turnId) {
    (void)client_->request<TurnAbortParams, OkResult>(QString::fromLatin1(RpcMethods::turnAbort),
                                                      TurnAbortParams{turnId});
}

} // namespace mirel
