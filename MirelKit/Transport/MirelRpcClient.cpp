#include "Transport/MirelRpcClient.h"

#include <cerrno>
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
    if (!UnixSocket::sendAll(fd, requestLine)) {
        throw MirelError(MirelErrorCode::runtimeCrashed, "cannot write request");
    }
    std::string collected;
    char area[4096];
    for (;;) {
        if (static_cast<int64_t>(collected.size()) > maxBytes) {
            throw MirelError(MirelErrorCode::invalidProtocolFrame, "answer too long");
        }
        const ssize_t n = ::recv(fd, area, sizeof area, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw MirelError(MirelErrorCode::invalidProtocolFrame, "connection closed before an answer");
        }
        const size_t before = collected.size();
        collected.append(area, static_cast<size_t>(n));
        const auto nl = collected.find('\n', before);
        if (nl != std::string::npos) {
            collected.resize(nl);
            return collected;
        }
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

MirelRpcClient::MirelRpcClient(QString socketPath, std::shared_ptr<LogSink> logger)
    : socketPath_(std::move(socketPath)), logger_(logger),
      codec_(std::move(logger), NDJSONCodec::defaultMaxFrameBytes) {}

template <typename R, typename P>
R MirelRpcClient::send(const char* id, const char* method, const P& params) const {
    const RpcRequest<P> request(QString::fromLatin1(id), QString::fromLatin1(method), params);
    const std::string line = codec_.encodeLine(request);
    const std::string answer =
        UnixDomainSocketExchange::sendAndReceiveLine(socketPath_, line, NDJSONCodec::defaultMaxFrameBytes);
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
    if (!NDJSONCodec::isCompatibleProtocolVersion(result.protocolVersion, 1, logger_)) {
        throw MirelError(MirelErrorCode::invalidProtocolFrame, "incompatible protocol version");
    }
    return result;
}

PingResult MirelRpcClient::ping() const {
    return send<PingResult>("rpc_ping", "runtime/ping", EmptyParams{});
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
