#include "Transport/MirelRpcClient.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Protocol/RpcEnvelope.h"
#include "Transport/UnixSocket.h"

namespace mirel {

namespace UnixDomainSocketExchange {

std::string sendAndReceiveLine(const QString& socketPath, std::string_view requestLine, int64_t maxBytes) {
    const int fd = UnixSocket::connect(socketPath);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::string pending;
    return exchangeLine(fd, pending, requestLine, maxBytes);
}

std::string exchangeLine(int fd, std::string& pending, std::string_view requestLine, int64_t maxBytes,
                         Deadline deadline) {
    if (!UnixSocket::sendAll(fd, requestLine)) {
        throw MirelError(MirelErrorCode::runtimeCrashed, "cannot write request");
    }
    std::string collected = std::move(pending);
    pending.clear();
    size_t searched = 0;
    char area[4096];
    for (;;) {
        const auto nl = collected.find('\n', searched);
        if (nl != std::string::npos) {
            pending.assign(collected, nl + 1);
            collected.resize(nl);
            return collected;
        }
        searched = collected.size();
        if (static_cast<int64_t>(collected.size()) > maxBytes) {
            throw MirelError(MirelErrorCode::invalidProtocolFrame, "answer too long");
        }
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                throw ExchangeTimedOut();
            }
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r == 0) {
                throw ExchangeTimedOut();
            }
        }
        const ssize_t n = ::recv(fd, area, sizeof area, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw MirelError(MirelErrorCode::invalidProtocolFrame, "connection closed before an answer");
        }
        collected.append(area, static_cast<size_t>(n));
    }
}

} // namespace UnixDomainSocketExchange

namespace {

struct InitializeParams {
    QString clientVersion;
    QString protocolVersion;
    QString defaultWorkspacePath;
    nlohmann::json toJson() const {
        return nlohmann::json{{"clientVersion", clientVersion},
                              {"protocolVersion", protocolVersion},
                              {"defaultWorkspacePath", defaultWorkspacePath}};
    }
};

struct TogglePluginParams {
    QString id;
    bool enabled = false;
    nlohmann::json toJson() const { return nlohmann::json{{"id", id}, {"enabled", enabled}}; }
};

} // namespace

struct MirelRpcClient::HeldConnection {
    int fd = -1;
    std::mutex lock; // one exchange at a time
    std::string pending;
    UnixDomainSocketExchange::Deadline deadline;
    ~HeldConnection() { ::close(fd); }
};

MirelRpcClient::MirelRpcClient(QString socketPath, std::shared_ptr<LogSink> logger)
    : socketPath_(std::move(socketPath)), logger_(logger),
      codec_(std::move(logger), NDJSONCodec::defaultMaxFrameBytes) {}

MirelRpcClient MirelRpcClient::overConnection(int connectedFd, QString socketPath,
                                              std::shared_ptr<LogSink> logger,
                                              UnixDomainSocketExchange::Deadline deadline) {
    auto held = std::make_shared<HeldConnection>();
    held->fd = connectedFd;
    held->deadline = deadline;
    MirelRpcClient client(std::move(socketPath), std::move(logger));
    client.held_ = std::move(held);
    return client;
}

std::string MirelRpcClient::exchange(std::string_view line) const {
    if (!held_) {
        return UnixDomainSocketExchange::sendAndReceiveLine(socketPath_, line,
                                                            NDJSONCodec::defaultMaxFrameBytes);
    }
    std::lock_guard g(held_->lock);
    return UnixDomainSocketExchange::exchangeLine(held_->fd, held_->pending, line,
                                                  NDJSONCodec::defaultMaxFrameBytes, held_->deadline);
}

template <typename R, typename P>
R MirelRpcClient::send(const char* id, const char* method, const P& params) const {
    return read<R>(id, method, exchange(encode(id, method, params)));
}

template <typename P>
std::string MirelRpcClient::encode(const char* id, const char* method, const P& params) const {
    const RpcRequest<P> request(QString::fromLatin1(id), QString::fromLatin1(method), params);
    return codec_.encodeLine(request);
}

template <typename R>
R MirelRpcClient::read(const char* id, const char* method, const std::string& answer) const {
    const RpcResponse<R> response = codec_.decodeResponse<R>(answer);
    if (response.error) {
        if (logger_) {
            logger_->emit(LogEvent{logTimestampNow(),
                                   QStringLiteral("WARN"),
                                   QStringLiteral("rpc.client"),
                                   QStringLiteral("rpc_error"),
                                   {{QStringLiteral("method"), QString::fromLatin1(method)},
                                    {QStringLiteral("rpcId"), QString::fromLatin1(id).left(6)},
                                    {QStringLiteral("errorCode"), rawValue(response.error->code)}}});
        }
        throw MirelError(response.error->code);
    }
    if (!response.result) {
        throw MirelError(MirelErrorCode::invalidProtocolFrame, "response without result");
    }
    return *response.result;
}

InitializeResult MirelRpcClient::initialize(const QString& clientVersion,
                                            const QString& defaultWorkspacePath) const {
    auto result =
        send<InitializeResult>("rpc_init", "runtime/initialize",
                               InitializeParams{clientVersion, QStringLiteral("1.0"), defaultWorkspacePath});
    checkVersion(result);
    return result;
}

PingResult MirelRpcClient::ping() const {
    return send<PingResult>("rpc_ping", "runtime/ping", EmptyParams{});
}

std::pair<InitializeResult, RuntimeMetricsResult>
MirelRpcClient::initializeThenMetrics(const QString& clientVersion,
                                      const QString& defaultWorkspacePath) const {
    if (!held_) {
        auto init = initialize(clientVersion, defaultWorkspacePath);
        return {std::move(init), metrics()};
    }
    const std::string lines =
        encode("rpc_init", "runtime/initialize",
               InitializeParams{clientVersion, QStringLiteral("1.0"), defaultWorkspacePath}) +
        encode("rpc_metrics", "runtime/metrics", EmptyParams{});
    std::lock_guard g(held_->lock);
    const auto next = [&](std::string_view out) {
        return UnixDomainSocketExchange::exchangeLine(held_->fd, held_->pending, out,
                                                      NDJSONCodec::defaultMaxFrameBytes, held_->deadline);
    };
    auto init = read<InitializeResult>("rpc_init", "runtime/initialize", next(lines));
    checkVersion(init);
    return {std::move(init), read<RuntimeMetricsResult>("rpc_metrics", "runtime/metrics", next({}))};
}

void MirelRpcClient::checkVersion(const InitializeResult& result) const {
    if (!NDJSONCodec::isCompatibleProtocolVersion(result.protocolVersion, 1, logger_)) {
        throw MirelError(MirelErrorCode::invalidProtocolFrame, "incompatible protocol version");
    }
}

RuntimeMetricsResult MirelRpcClient::metrics() const {
    return send<RuntimeMetricsResult>("rpc_metrics", "runtime/metrics", EmptyParams{});
}

bool MirelRpcClient::togglePlugin(const QString& id, bool enabled) const {
    return send<OkResult>("rpc_plugin", "plugin/toggle", TogglePluginParams{id, enabled}).ok;
}

bool MirelRpcClient::shutdown() const {
    return send<OkResult>("rpc_shut", "runtime/shutdown", EmptyParams{}).ok;
}

} // namespace mirel
