#include "Protocol/EngineIdentity.h"

#include "Protocol/JsonReader.h"
#include "Protocol/WireEnum.h"

namespace mirel {

namespace {
constexpr wire::EnumTable<EngineKind, 2> kKinds{{"qex-base", "mirel-server"}};
constexpr wire::EnumTable<EngineCapability, 7> kCapabilities{{"chat.core", "tools.basic", "memory.basic",
                                                              "memory.tidy", "groups.coordination",
                                                              "plugins.qex", "ios.sorvan"}};
} // namespace

namespace EngineKinds {
std::string_view rawValue(EngineKind kind) {
    return kKinds.rawValue(kind);
}
QString rawValueQ(EngineKind kind) {
    return kKinds.rawValueQ(kind);
}
std::optional<EngineKind> fromRawValue(std::string_view text) {
    return kKinds.fromRawValue(text);
}
std::optional<EngineKind> fromRawValue(const QString& text) {
    return kKinds.fromRawValue(text);
}
} // namespace EngineKinds

namespace EngineCapabilities {
std::string_view rawValue(EngineCapability c) {
    return kCapabilities.rawValue(c);
}
QString rawValueQ(EngineCapability c) {
    return kCapabilities.rawValueQ(c);
}
std::optional<EngineCapability> fromRawValue(std::string_view text) {
    return kCapabilities.fromRawValue(text);
}
std::optional<EngineCapability> fromRawValue(const QString& text) {
    return kCapabilities.fromRawValue(text);
}
} // namespace EngineCapabilities

void to_json(nlohmann::json& j, EngineKind kind) {
    kKinds.toJson(j, kind);
}
void from_json(const nlohmann::json& j, EngineKind& kind) {
    kKinds.fromJson(j, kind, "engine kind");
}
void to_json(nlohmann::json& j, EngineCapability c) {
    kCapabilities.toJson(j, c);
}
void from_json(const nlohmann::json& j, EngineCapability& c) {
    kCapabilities.fromJson(j, c, "capability");
}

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
    out.engineKind = r.requiredEnum<EngineKind>(
        "engineKind", {{EngineKind::qexBase, "qex-base"}, {EngineKind::mirelServer, "mirel-server"}});
    out.engineVersion = r.requiredString("engineVersion");
    for (const auto& text : r.requiredArray("capabilities")) {
        if (!text.is_string()) {
            r.fail("capabilities", "expected an array of strings");
        }
        auto c = EngineCapabilities::fromRawValue(text.get_ref<const std::string&>());
        if (!c) {
            r.fail("capabilities", "unknown capability \"" + text.get<std::string>() + "\"");
        }
        out.capabilities.insert(*c);
    }
    return out;
}

} // namespace mirel
