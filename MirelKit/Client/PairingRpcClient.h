#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QString>
#include <nlohmann/json.hpp>

#include "Client/RpcInvoke.h"

namespace mirel {

// The result of "pairing/create": an offer a companion device can redeem.
struct PairingSession {
    QString pairingId;
    QString pin;
    int64_t expiresAt = 0; // the engine's unit, passed on as received

    nlohmann::json toJson() const;
    static PairingSession fromJson(const nlohmann::json& value);
    friend bool operator==(const PairingSession&, const PairingSession&) = default;
};

// The result of "pairing/redeem".
struct PairedDevice {
    QString deviceId;
    QString token;
    int64_t pairedAt = 0;

    nlohmann::json toJson() const;
    static PairedDevice fromJson(const nlohmann::json& value);
    friend bool operator==(const PairedDevice&, const PairedDevice&) = default;
};

// Typed client of the pairing methods. No record it logs carries the PIN or
// the token. Create and redeem log WARN "pairing.rpc" "rpc_failed" for every
// failure; revoke passes a failed call on silently and logs only a result it
// cannot use.
class PairingRpcClient final {
public:
    PairingRpcClient(RpcInvoke invoke, std::shared_ptr<LogSink> logger);

    PairingSession createPairing(std::optional<int64_t> ttlMs) const;
    PairedDevice redeemPairing(const QString& pairingId, const QString& pin, const QString& deviceName) const;
    // Whether the engine reports the device as revoked.
    bool revokeDevice(const QString& deviceId) const;

private:
    template <typename R> R call(const char* method, const nlohmann::json& params) const;
    void emit(const QString& level, const QString& event, const LogFields& fields) const;

    RpcInvoke invoke_;
    std::shared_ptr<LogSink> logger_;
};

} // namespace mirel
