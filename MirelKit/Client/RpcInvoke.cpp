#include "Client/RpcInvoke.h"

#include "Protocol/NDJSONCodec.h"
#include "Transport/PersistentUDSClient.h"

namespace mirel {

RpcInvoke makeUdsInvoke(std::shared_ptr<PersistentUDSClient> client) {
    return [client = std::move(client)](const QString& method, const std::string& paramsJson) {
        nlohmann::json params;
        try {
            params = NDJSONCodec::parseJsonLine(paramsJson);
        } catch (const JsonReadError&) {
            throw MirelError(MirelErrorCode::invalidProtocolFrame, "params are not JSON");
        }
        if (!params.is_object()) {
            throw MirelError(MirelErrorCode::invalidProtocolFrame, "params are not an object");
        }
        client->connect();
        auto result = client->request<nlohmann::json, nlohmann::json>(method, params);
        return NDJSONCodec::serializeJson(result);
    };
}

namespace feature_rpc {

void emit(const std::shared_ptr<LogSink>& sink, const QString& module, const QString& level,
          const QString& event, const LogFields& fields) {
    if (sink) {
        sink->emit(LogEvent{logTimestampNow(), level, module, event, fields});
    }
}

} // namespace feature_rpc

} // namespace mirel
