#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
} // namespace UnixDomainSocketExchange

// Single runtime calls, each over its own one-shot connection; used for the
// handshake. Holds nothing that changes; calls may run at once.
class MirelRpcClient {
public:
    MirelRpcClient(QString socketPath, std::shared_ptr<LogSink> logger);

    InitializeResult initialize(const QString& clientVersion, const QString& defaultWorkspacePath) const;
    PingResult ping() const;
    RuntimeMetricsResult metrics() const;
    bool togglePlugin(const QString& id, bool enabled) const;
    bool shutdown() const;

    const QString& socketPath() const { return socketPath_; }

private:
    template <typename R, typename P> R send(const char* id, const char* method, const P& params) const;

    QString socketPath_;
    std::shared_ptr<LogSink> logger_;
    NDJSONCodec codec_;
};

} // namespace mirel
