#include "Protocol/RuntimeResults.h"

#include "Protocol/JsonReader.h"

namespace mirel {

nlohmann::json PingResult::toJson() const {
    return {{"ok", ok}, {"uptimeMs", uptimeMs}, {"rssBytes", rssBytes}};
}

PingResult PingResult::fromJson(const nlohmann::json& value) {
    JsonReader r(value, "PingResult");
    return PingResult{r.requiredBool("ok"), r.requiredUInt64("uptimeMs"), r.requiredUInt64("rssBytes")};
}

nlohmann::json RuntimeMetricsResult::toJson() const {
    return {{"engineKind", engineKind},
            {"coldStartMs", coldStartMs},
            {"uptimeMs", uptimeMs},
            {"rssBytes", rssBytes},
            {"activeTurns", activeTurns}};
}

RuntimeMetricsResult RuntimeMetricsResult::fromJson(const nlohmann::json& value) {
    JsonReader r(value, "RuntimeMetricsResult");
    RuntimeMetricsResult out;
    out.engineKind = r.requiredEnum<EngineKind>("engineKind");
    out.coldStartMs = r.requiredUInt64("coldStartMs");
    out.uptimeMs = r.requiredUInt64("uptimeMs");
    out.rssBytes = r.requiredUInt64("rssBytes");
    out.activeTurns = r.requiredInt64("activeTurns");
    return out;
}

nlohmann::json OkResult::toJson() const {
    return {{"ok", ok}};
}

OkResult OkResult::fromJson(const nlohmann::json& value) {
    JsonReader r(value, "OkResult");
    return OkResult{r.requiredBool("ok")};
}

} // namespace mirel
