#pragma once

// Result records of the runtime methods, shared by the one-shot client, the
// launcher and the socket chat transport. Every key is required when read; a
// negative or fractional number for an unsigned member is unreadable.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "Protocol/EngineIdentity.h"

namespace mirel {

// "runtime/ping"
struct PingResult {
    bool ok = false;
    uint64_t uptimeMs = 0;
    uint64_t rssBytes = 0;

    nlohmann::json toJson() const;
    static PingResult fromJson(const nlohmann::json& value);
    friend bool operator==(const PingResult&, const PingResult&) = default;
};

// "runtime/metrics"
struct RuntimeMetricsResult {
    EngineKind engineKind = EngineKind::qexBase;
    uint64_t coldStartMs = 0;
    uint64_t uptimeMs = 0;
    uint64_t rssBytes = 0;
    int64_t activeTurns = 0;

    nlohmann::json toJson() const;
    static RuntimeMetricsResult fromJson(const nlohmann::json& value);
    friend bool operator==(const RuntimeMetricsResult&, const RuntimeMetricsResult&) = default;
};

// "turn/abort", "plugin/toggle", "runtime/shutdown"
struct OkResult {
    bool ok = false;

    nlohmann::json toJson() const;
    static OkResult fromJson(const nlohmann::json& value);
    friend bool operator==(const OkResult&, const OkResult&) = default;
};

} // namespace mirel
