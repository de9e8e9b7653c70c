#pragma once

#include <memory>

#include <QString>

#include "Seams/LogEvent.h"
#include "Transport/PersistentUDSClient.h"

namespace mirel::testing {

// Runs `call` with a connection of its own to the engine on `socketPath`, as
// another client of that engine would, and closes it afterwards (also when
// `call` throws; the exception goes on). Tests and benchmarks change or read
// the engine's state behind the session's back with it. Blocking.
template <typename Call>
auto onOutsideEngineConnection(const QString& socketPath, const std::shared_ptr<LogSink>& logger,
                               Call&& call) {
    auto client = PersistentUDSClient::make(socketPath, logger);
    client->connect();
    struct Closer {
        PersistentUDSClient& client;
        ~Closer() { client.disconnect(); }
    } closer{*client};
    return call(*client);
}

} // namespace mirel::testing
