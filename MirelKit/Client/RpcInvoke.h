#pragma once

// What the typed feature clients (memory, pairing, roster sessions) share:
// they own no connection and reach the engine through an invoke function
// handed in by their owner, and they log through a plain emitter that stamps
// the time and leaves the fields as built (none of their fields carries a
// secret or a long identifier).

#include <functional>
#include <memory>
#include <string>

#include <QString>

#include "Protocol/MirelErrorCode.h"
#include "Seams/LogEvent.h"

namespace mirel {

class PersistentUDSClient;

// Sends one request: the method name and the UTF-8 JSON text of its params;
// returns the JSON text of the response's "result" alone. An engine error
// response or a transport failure is thrown as MirelError. Must accept
// concurrent calls from any thread.
using RpcInvoke = std::function<std::string(const QString& method, const std::string& paramsJson)>;

// An invoke function over a persistent connection: connects when needed,
// sends the request and hands back the result's bytes. Throws MirelError for
// every failure: the connection's own, invalidProtocolFrame for params that
// are not a JSON object or an answer without a result, and the engine's code
// for an error response.
RpcInvoke makeUdsInvoke(std::shared_ptr<PersistentUDSClient> client);

namespace feature_rpc {

void emit(const std::shared_ptr<LogSink>& sink, const QString& module, const QString& level,
          const QString& event, const LogFields& fields);

// The "errorCode" of an "rpc_failed" record for the failure in flight: the
// code of a MirelError, anything else read as a broken answer.
inline QString rpcFailureCode(const std::exception_ptr& failure) {
    return failureCode(failure, MirelErrorCode::invalidProtocolFrame);
}

} // namespace feature_rpc

} // namespace mirel
