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

#include "Protocol/WireEnum.h"

namespace mirel {

// Which engine answers on the socket; also the setting of which one to launch.
enum class EngineKind {
    qexBase,     // "qex-base", the default
    mirelServer, // "mirel-server"
};

template <> struct EnumTexts<EngineKind> {
    static constexpr std::string_view name = "engine kind";
    static constexpr std::array<EnumText<EngineKind>, 2> cases{{
        {EngineKind::qexBase, "qex-base"},
        {EngineKind::mirelServer, "mirel-server"},
    }};
};

enum class EngineCapability {
    chatCore,           // "chat.core"
    toolsBasic,         // "tools.basic"
    memoryBasic,        // "memory.basic"
    memoryTidy,         // "memory.tidy"
    groupsCoordination, // "groups.coordination"
    pluginsQex,         // "plugins.qex"
    iosSorvan,          // "ios.sorvan"
};

template <> struct EnumTexts<EngineCapability> {
    static constexpr std::string_view name = "capability";
    static constexpr std::array<EnumText<EngineCapability>, 7> cases{{
        {EngineCapability::chatCore, "chat.core"},
        {EngineCapability::toolsBasic, "tools.basic"},
        {EngineCapability::memoryBasic, "memory.basic"},
        {EngineCapability::memoryTidy, "memory.tidy"},
        {EngineCapability::groupsCoordination, "groups.coordination"},
        {EngineCapability::pluginsQex, "plugins.qex"},
        {EngineCapability::iosSorvan, "ios.sorvan"},
    }};
};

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
