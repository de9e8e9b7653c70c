#include "Client/PairingRpcClient.h"

#include "Protocol/JsonReader.h"
#include "Protocol/NDJSONCodec.h"

namespace mirel {

nlohmann::json PairingSession::toJson() const {
    return nlohmann::json{{"pairingId", pairingId}, {"pin", pin}, {"expiresAt", expiresAt}};
}

PairingSession PairingSession::fromJson(const nlohmann::json& value) {
    JsonReader r(value, "result");
    return PairingSession{r.requiredString("pairingId"), r.requiredString("pin"),
                          r.requiredInt64("expiresAt")};
}

nlohmann::json PairedDevice::toJson() const {
    return nlohmann::json{{"deviceId", deviceId}, {"token", token}, {"pairedAt", pairedAt}};
}

PairedDevice PairedDevice::fromJson(const nlohmann::json& value) {
    JsonReader r(value, "result");
    return PairedDevice{r.requiredString("deviceId"), r.requiredString("token"), r.requiredInt64("pairedAt")};
}

PairingRpcClient::PairingRpcClient(RpcInvoke invoke, std::shared_ptr<LogSink> logger)
    : invoke_(std::move(invoke)), logger_(std::move(logger)) {}

void PairingRpcClient::emit(const QString& level, const QString& event, const LogFields& fields) const {
    feature_rpc::emit(logger_, QStringLiteral("pairing.rpc"), level, event, fields);
}

template <typename R> R PairingRpcClient::call(const char* method, const nlohmann::json& params) const {
    try {
        const std::string bytes = invoke_(QString::fromLatin1(method), NDJSONCodec::serializeJson(params));
        return R::fromJson(parseJsonStrict(bytes));
    } catch (...) {
        emit(QStringLiteral("WARN"), QStringLiteral("rpc_failed"),
             {{QStringLiteral("method"), QString::fromLatin1(method)},
              {QStringLiteral("errorCode"), feature_rpc::rpcFailureCode(std::current_exception())}});
        throw;
    }
}

PairingSession PairingRpcClient::createPairing(std::optional<int64_t> ttlMs) const {
    nlohmann::json params = nlohmann::json::object();
    if (ttlMs) {
        params["ttlMs"] = *ttlMs;
    }
    auto session = call<PairingSession>("pairing/create", params);
    emit(QStringLiteral("INFO"), QStringLiteral("create_ok"),
         {{QStringLiteral("pairingId"), session.pairingId},
          {QStringLiteral("expiresAt"), QString::number(session.expiresAt)}});
    return session;
}

PairedDevice PairingRpcClient::redeemPairing(const QString& pairingId, const QString& pin,
                                             const QString& deviceName) const {
    auto device = call<PairedDevice>(
        "pairing/redeem", nlohmann::json{{"pairingId", pairingId}, {"pin", pin}, {"deviceName", deviceName}});
    emit(QStringLiteral("INFO"), QStringLiteral("redeem_ok"),
         {{QStringLiteral("pairingId"), pairingId},
          {QStringLiteral("deviceId"), device.deviceId},
          {QStringLiteral("deviceName"), deviceName}});
    return device;
}

namespace {

// A bare Boolean, or an object of Booleans only carrying "ok" or "revoked"
// ("ok" wins); nullopt for anything else.
std::optional<bool> readRevokeAnswer(const std::string& bytes) {
    nlohmann::json value;
    try {
        value = parseJsonStrict(bytes);
    } catch (const JsonReadError&) {
        return std::nullopt;
    }
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (!value.is_object()) {
        return std::nullopt;
    }
    for (const auto& [key, member] : value.items()) {
        if (!member.is_boolean()) {
            return std::nullopt;
        }
    }
    if (auto it = value.find("ok"); it != value.end()) {
        return it->get<bool>();
    }
    if (auto it = value.find("revoked"); it != value.end()) {
        return it->get<bool>();
    }
    return std::nullopt;
}

} // namespace

bool PairingRpcClient::revokeDevice(const QString& deviceId) const {
    const std::string bytes = invoke_(QStringLiteral("pairing/revoke"),
                                      NDJSONCodec::serializeJson(nlohmann::json{{"deviceId", deviceId}}));
    const auto answer = readRevokeAnswer(bytes);
    if (!answer) {
        emit(QStringLiteral("WARN"), QStringLiteral("rpc_failed"),
             {{QStringLiteral("method"), QStringLiteral("pairing/revoke")},
              {QStringLiteral("errorCode"), QStringLiteral("INVALID_PROTOCOL_FRAME")}});
        throw MirelError(MirelErrorCode::invalidProtocolFrame, "unusable pairing/revoke result");
    }
    emit(QStringLiteral("INFO"), QStringLiteral("revoke_ok"),
         {{QStringLiteral("deviceId"), deviceId},
          {QStringLiteral("revoked"), *answer ? QStringLiteral("true") : QStringLiteral("false")}});
    return *answer;
}

} // namespace mirel
