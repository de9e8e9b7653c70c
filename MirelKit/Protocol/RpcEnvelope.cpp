#include "Protocol/RpcEnvelope.h"

namespace mirel {

nlohmann::json RpcError::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["code"] = code;
    j["message"] = message;
    j["retryable"] = retryable;
    return j;
}

RpcError RpcError::fromJson(const nlohmann::json& value) {
    JsonReader r(value, "error");
    const std::string codeText = r.requiredStdString("code");
    auto code = fromRawValue<MirelErrorCode>(codeText);
    if (!code) {
        r.fail("code", "unknown error code \"" + codeText + "\"");
    }
    return RpcError(*code, r.requiredString("message"), r.requiredBool("retryable"));
}

} // namespace mirel
