#include "Protocol/EngineIdentity.h"

#include "Protocol/JsonReader.h"

namespace mirel {

nlohmann::json InitializeResult::toJson() const {
    nlohmann::json caps = nlohmann::json::array();
    for (auto c : capabilities) {
        caps.push_back(c);
    }
    return {{"protocolVersion", protocolVersion},
            {"engineKind", engineKind},
            {"engineVersion", engineVersion},
            {"capabilities", std::move(caps)}};
}

InitializeResult InitializeResult::fromJson(const nlohmann::json& value) {
    JsonReader r(value, "InitializeResult");
    InitializeResult out;
    out.protocolVersion = r.requiredString("protocolVersion");
    out.engineKind = r.requiredEnum<EngineKind>("engineKind");
    out.engineVersion = r.requiredString("engineVersion");
    for (const auto& text : r.requiredArray("capabilities")) {
        if (!text.is_string()) {
            r.fail("capabilities", "expected an array of strings");
        }
        auto c = fromRawValue<EngineCapability>(text.get_ref<const std::string&>());
        if (!c) {
            r.fail("capabilities", "unknown capability \"" + text.get<std::string>() + "\"");
        }
        out.capabilities.insert(*c);
    }
    return out;
}

} // namespace mirel
