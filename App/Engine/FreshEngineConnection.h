#pragma once

#include <memory>

#include <QString>

#include "Foundation/LogEvent.h"
#include "Transport/PersistentUDSClient.h"

namespace mirel::app {

// Runs `call` with a connected client of its own on `socketPath` and closes
// the connection afterwards, also when `call` throws (the exception goes on
// to the caller). The session makes one such short-lived connection for
// each roster, transcript or settings call. Blocking: call it from a worker.
template <typename Call>
auto onFreshEngineConnection(const QString& socketPath, const std::shared_ptr<LogSink>& logger, Call&& call) {
    auto client = PersistentUDSClient::make(socketPath, logger);
    client->connect();
    struct Closer {
        PersistentUDSClient& client;
        ~Closer() { client.disconnect(); }
    } closer{*client};
    return call(*client);
}

} // namespace mirel::app
