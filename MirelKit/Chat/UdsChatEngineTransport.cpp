#include "Chat/UdsChatEngineTransport.h"

#include <array>
#include <thread>

#include <QUuid>

#include "Protocol/JsonReader.h"
#include "Protocol/RpcMethods.h"
#include "Protocol/RuntimeResults.h"
#include "Foundation/TextRules.h"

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

std::optional<NotificationBody> readBody(const std::string& line) {
    try {
        const json value = parseJsonStrict(line);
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

bool isTurnMethod(const QString& method) {
    static const std::array<QString, 5> methods = {QString::fromLatin1(RpcNotifications::turnStreamDelta),
                                                   QString::fromLatin1(RpcNotifications::turnToolUpdate),
                                                   QString::fromLatin1(RpcNotifications::turnDone),
                                                   QString::fromLatin1(RpcNotifications::turnStopped),
                                                   QString::fromLatin1(RpcNotifications::turnFailed)};
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

const std::string kDeny = R"({"decision":"deny"})";

} // namespace

std::shared_ptr<UdsChatEngineTransport>
UdsChatEngineTransport::make(QString socketPath, std::shared_ptr<LogSink> logger,
                             std::shared_ptr<PersistentUDSClient> client, QString workspaceRoot) {
    return std::shared_ptr<UdsChatEngineTransport>(new UdsChatEngineTransport(
        std::move(socketPath), std::move(logger), std::move(client), std::move(workspaceRoot)));
}

UdsChatEngineTransport::UdsChatEngineTransport(QString socketPath, std::shared_ptr<LogSink> logger,
                                               std::shared_ptr<PersistentUDSClient> client,
                                               QString workspaceRoot)
    : socketPath_(socketPath), logger_(logger),
      client_(client ? std::move(client) : PersistentUDSClient::make(socketPath, logger)),
      ownsClient_(!client), workspaceRoot_(std::move(workspaceRoot)) {}

// Turns still listening must not wait for ever: their subscriptions end, and
// with them their event streams. A connection this transport opened for
// itself goes with it.
UdsChatEngineTransport::~UdsChatEngineTransport() {
    std::map<QString, Subscriber> taken;
    {
        std::lock_guard lock(subscribersLock_);
        taken.swap(subscribers_);
        pumpStream_.reset();
    }
    for (auto& [id, s] : taken) {
        s.channel->close();
    }
    if (ownsClient_) {
        client_->disconnect();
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
        [decide](const QString& method, const std::string& line) -> std::string {
            if (method != QLatin1StringView(RpcMethods::approvalRequest)) {
                return kDeny;
            }
            QString id = QStringLiteral("unknown");
            QString tool;
            QString preview;
            if (const auto body = readBody(line)) {
                id = body->id.value_or(id);
                if (body->params) {
                    tool = body->params->toolName.value_or(QString());
                    preview = body->params->commandPreview.value_or(QString());
                }
            }
            if (!decide) {
                return kDeny;
            }
            const QString decision = decide(id, tool, preview);
            if (decision != QLatin1String("once") && decision != QLatin1String("always") &&
                decision != QLatin1String("deny")) {
                return kDeny;
            }
            return R"({"decision":")" + decision.toStdString() + "\"}";
        });
}

void UdsChatEngineTransport::ensureNotificationPumpLocked(const RawNotificationStream& stream) {
    if (pumpStream_ == stream) {
        return;
    }
    // A pump still finishing an older stream only touches the subscriptions
    // of that stream.
    try {
        std::thread(&UdsChatEngineTransport::pump, weak_from_this(), stream).detach();
    } catch (const std::system_error&) {
        throw MirelError(MirelErrorCode::runtimeCrashed, "cannot start the notification pump");
    }
    pumpStream_ = stream;
}

void UdsChatEngineTransport::startListeningForNotifications() {
    {
        std::lock_guard lock(subscribersLock_);
        ensureNotificationPumpLocked(client_->notifications());
    }
    std::thread([client = client_, weak = weak_from_this(), owns = ownsClient_] {
        try {
            client->connect();
        } catch (const MirelError&) {
            // The next turn connects again and reports the failure.
            return;
        }
        // A transport released meanwhile leaves no connection of its own open.
        if (owns && weak.expired()) {
            client->disconnect();
        }
    }).detach();
}

std::pair<QString, UdsChatEngineTransport::Subscription> UdsChatEngineTransport::subscribeNotifications() {
    auto channel = std::make_shared<Channel<RawRpcNotification>>();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::lock_guard lock(subscribersLock_);
    auto stream = client_->notifications();
    ensureNotificationPumpLocked(stream);
    subscribers_.emplace(id, Subscriber{channel, stream});
    return {id, channel};
}

size_t UdsChatEngineTransport::subscriptionCount() {
    std::lock_guard lock(subscribersLock_);
    return subscribers_.size();
}

void UdsChatEngineTransport::unsubscribe(const QString& id) {
    Subscription removed;
    {
        std::lock_guard lock(subscribersLock_);
        auto it = subscribers_.find(id);
        if (it == subscribers_.end()) {
            return;
        }
        removed = std::move(it->second.channel);
        subscribers_.erase(it);
    }
    removed->close();
}

void UdsChatEngineTransport::pump(std::weak_ptr<UdsChatEngineTransport> weak, RawNotificationStream stream) {
    std::vector<Subscription> targets;
    while (auto note = stream->next()) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (note->method == QLatin1StringView(RpcNotifications::sessionUpdated) && self->onSessionUpdated) {
            QString sessionId;
            if (const auto body = readBody(note->rawLine); body && body->params) {
                sessionId = body->params->sessionId.value_or(QString());
            }
            self->onSessionUpdated(sessionId);
        }
        targets.clear();
        {
            std::lock_guard lock(self->subscribersLock_);
            for (const auto& [id, s] : self->subscribers_) {
                if (s.source == stream) {
                    targets.push_back(s.channel);
                }
            }
        }
        for (const auto& t : targets) {
            t->send(*note);
        }
    }
    // The connection ended: every turn listening to it ends too.
    auto self = weak.lock();
    if (!self) {
        return;
    }
    std::vector<Subscription> ended;
    {
        std::lock_guard lock(self->subscribersLock_);
        for (auto it = self->subscribers_.begin(); it != self->subscribers_.end();) {
            if (it->second.source == stream) {
                ended.push_back(std::move(it->second.channel));
                it = self->subscribers_.erase(it);
            } else {
                ++it;
            }
        }
        if (self->pumpStream_ == stream) {
            self->pumpStream_.reset();
        }
    }
    for (const auto& s : ended) {
        s->close();
    }
}

std::optional<ChatTurnEvent> UdsChatEngineTransport::parse(const RawRpcNotification& note,
                                                           const QString& expectedTurn, bool* unattributed) {
    const auto body = readBody(note.rawLine);
    QString method = note.method;
    const NotificationParams* params = nullptr;
    if (body) {
        if (body->method) {
            method = *body->method;
        }
        if (body->params) {
            params = &*body->params;
        }
    }
    if (!isTurnMethod(method)) {
        return std::nullopt;
    }
    if (!params || !params->turnId) {
        if (unattributed) {
            *unattributed = true;
        }
        return std::nullopt;
    }
    if (*params->turnId != expectedTurn) {
        return std::nullopt;
    }
    auto text = [](const std::optional<QString>& v) { return v.value_or(QString()); };
    if (method == QLatin1StringView(RpcNotifications::turnStreamDelta)) {
        return ChatTurnEvent::delta(text(params->delta));
    }
    if (method == QLatin1StringView(RpcNotifications::turnToolUpdate)) {
        return ChatTurnEvent::toolUpdate(text(params->name), text(params->status));
    }
    if (method == QLatin1StringView(RpcNotifications::turnDone)) {
        return ChatTurnEvent::done();
    }
    if (method == QLatin1StringView(RpcNotifications::turnStopped)) {
        return ChatTurnEvent::stopped();
    }
    return ChatTurnEvent::failed(params->code.value_or(QStringLiteral("RUNTIME_CRASHED")));
}

void UdsChatEngineTransport::runTurnTask(std::weak_ptr<UdsChatEngineTransport> weak, QString subscriptionId,
                                         Subscription subscription, QString turnId,
                                         std::shared_ptr<ChatTurnEventStream> events,
                                         std::shared_ptr<LogSink> logger) {
    const ComponentLogger log(std::move(logger), QStringLiteral("uds.turn"));
    while (auto note = subscription->next()) {
        bool unattributed = false;
        auto event = parse(*note, turnId, &unattributed);
        if (unattributed) {
            log.warn(QStringLiteral("notification.unattributed_dropped"),
                     {{QStringLiteral("method"), note->method}});
        }
        if (!event) {
            continue;
        }
        const bool terminal = event->isTerminal();
        events->send(std::move(*event));
        if (terminal) {
            break;
        }
    }
    events->close();
    if (auto self = weak.lock()) {
        self->unsubscribe(subscriptionId);
    }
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
    auto events = std::make_shared<ChatTurnEventStream>();
    try {
        std::thread(&UdsChatEngineTransport::runTurnTask, weak_from_this(), subscriptionId, subscription,
                    started.turnId, events, logger_)
            .detach();
    } catch (const std::system_error&) {
        unsubscribe(subscriptionId);
        events->close(); // the turn runs on in the engine; nothing here follows it
    }
    return ChatTurnHandle(started.turnId, events);
}

void UdsChatEngineTransport::abort(const QString& turnId) {
    (void)client_->request<TurnAbortParams, OkResult>(QString::fromLatin1(RpcMethods::turnAbort),
                                                      TurnAbortParams{turnId});
}

} // namespace mirel
