#pragma once

// Who the engine is and what it announces: the engine kind, its capability
// names, the handshake result and the figures of one launch.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include <QString>
#include <nlohmann/json.hpp>

namespace mirel {

// Which engine answers on the socket; also the setting of which one to launch.
enum class EngineKind {
    qexBase,     // "qex-base", the default
    mirelServer, // "mirel-server"
};

namespace EngineKinds {
inline constexpr std::array<EngineKind, 2> allCases = {EngineKind::qexBase, EngineKind::mirelServer};
std::string_view rawValue(EngineKind kind);
QString rawValueQ(EngineKind kind);
// Exact, case-sensitive match; nullopt for any other text.
std::optional<EngineKind> fromRawValue(std::string_view text);
std::optional<EngineKind> fromRawValue(const QString& text);
inline std::optional<EngineKind> fromRawValue(const char* text) {
    return fromRawValue(std::string_view(text));
}
} // namespace EngineKinds

enum class EngineCapability {
    chatCore,           // "chat.core"
    toolsBasic,         // "tools.basic"
    memoryBasic,        // "memory.basic"
    memoryTidy,         // "memory.tidy"
    groupsCoordination, // "groups.coordination"
    pluginsQex,         // "plugins.qex"
    iosSorvan,          // "ios.sorvan"
};

namespace EngineCapabilities {
inline constexpr std::array<EngineCapability, 7> allCases = {
    EngineCapability::chatCore,   EngineCapability::toolsBasic,         EngineCapability::memoryBasic,
    EngineCapability::memoryTidy, EngineCapability::groupsCoordination, EngineCapability::pluginsQex,
    EngineCapability::iosSorvan,
};
std::string_view rawValue(EngineCapability capability);
QString rawValueQ(EngineCapability capability);
std::optional<EngineCapability> fromRawValue(std::string_view text);
std::optional<EngineCapability> fromRawValue(const QString& text);
inline std::optional<EngineCapability> fromRawValue(const char* text) {
    return fromRawValue(std::string_view(text));
}
} // namespace EngineCapabilities

// JSON as the wire text; any other text throws when read.
void to_json(nlohmann::json& j, EngineKind kind);
void from_json(const nlohmann::json& j, EngineKind& kind);
void to_json(nlohmann::json& j, EngineCapability capability);
void from_json(const nlohmann::json& j, EngineCapability& capability);

// The result of "runtime/initialize". All four keys are required; one
// unknown capability makes the whole result unreadable; duplicates collapse.
struct InitializeResult {
    QString protocolVersion;
    EngineKind engineKind = EngineKind::qexBase;
    QString engineVersion;
    std::set<EngineCapability> capabilities;

    nlohmann::json toJson() const;
    static InitializeResult fromJson(const nlohmann::json& value);

    friend bool operator==(const InitializeResult&, const InitializeResult&) = default;
};

// The figures of the last successful engine launch.
struct EngineBenchmark {
    EngineKind engineKind = EngineKind::qexBase;
    uint64_t coldStartMs = 0;
    uint64_t rssBytes = 0;

    friend bool operator==(const EngineBenchmark&, const EngineBenchmark&) = default;
};

} // namespace mirel
