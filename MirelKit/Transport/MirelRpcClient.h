#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <QString>

#include "Protocol/EngineIdentity.h"
#include "Protocol/NDJSONCodec.h"
#include "Protocol/RuntimeResults.h"
#include "Seams/LogEvent.h"

namespace mirel {

// One request line out, one answer line back, over a connection of its own.
namespace UnixDomainSocketExchange {
// `requestLine` already ends in a line feed; the answer is returned without
// its line feed (bytes after it are discarded). Blocks for the whole
// exchange. Throws MirelError: invalidParams for an over-long path,
// runtimeCrashed when the socket cannot be created, connected or written,
// invalidProtocolFrame when the peer closes (or receiving fails) before a
// line feed, or more than `maxBytes` arrive without one.
std::string sendAndReceiveLine(const QString& socketPath, std::string_view requestLine, int64_t maxBytes);
// The same over the connected `fd`, which stays open for the next
// exchange: `pending` carries the bytes read past one answer's line feed
// over to the next answer. With a `deadline`, an answer still incomplete
// then throws ExchangeTimedOut.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;
std::string exchangeLine(int fd, std::string& pending, std::string_view requestLine, int64_t maxBytes,
                         Deadline deadline = std::nullopt);

class ExchangeTimedOut : public std::runtime_error {
public:
    ExchangeTimedOut() : std::runtime_error("no answer before the deadline") {}
};
} // namespace UnixDomainSocketExchange

// Single runtime calls, each over its own one-shot connection; used for the
// handshake. Holds nothing that changes; calls may run at once.
//
// Made with overConnection(), the calls go instead one after another over
// one connection the caller has already made: the launcher connects once,
// checks who listens and makes its whole handshake on that connection.
class MirelRpcClient {
public:
    MirelRpcClient(QString socketPath, std::shared_ptr<LogSink> logger);
    // Takes over `connectedFd` (closed with the last copy of the client);
    // calls on it wait for each other. Past `deadline`, a call waiting for
    // its answer throws UnixDomainSocketExchange::ExchangeTimedOut.
    static MirelRpcClient overConnection(int connectedFd, QString socketPath, std::shared_ptr<LogSink> logger,
                                         UnixDomainSocketExchange::Deadline deadline = std::nullopt);

    InitializeResult initialize(const QString& clientVersion, const QString& defaultWorkspacePath) const;
    // initialize() and then metrics(), in one round trip over a held
    // connection: both requests are written at once and their answers read
    // in order (the metrics answer only once the initialize one has passed).
    // Without one, the two calls one after another.
    std::pair<InitializeResult, RuntimeMetricsResult>
    initializeThenMetrics(const QString& clientVersion, const QString& defaultWorkspacePath) const;
    PingResult ping() const;
    RuntimeMetricsResult metrics() const;
    bool togglePlugin(const QString& id, bool enabled) const;
    bool shutdown() const;

    const QString& socketPath() const { return socketPath_; }

private:
    template <typename R, typename P> R send(const char* id, const char* method, const P& params) const;
    template <typename P> std::string encode(const char* id, const char* method, const P& params) const;
    template <typename R> R read(const char* id, const char* method, const std::string& answer) const;
    void checkVersion(const InitializeResult& result) const;
    std::string exchange(std::string_view line) const;

    struct HeldConnection;
    QString socketPath_;
    std::shared_ptr<HeldConnection> held_;
    std::shared_ptr<LogSink> logger_;
    NDJSONCodec codec_;
};

} // namespace mirel
