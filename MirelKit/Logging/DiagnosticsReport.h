#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "Protocol/EngineIdentity.h"

namespace mirel::DiagnosticsReport {

struct Input {
    QString generatedAt; // shown as given
    QString appVersion;
    QString osVersion;
    EngineKind engineKind = EngineKind::qexBase;
    bool udsConnected = false;
    int64_t reconnectCount = 0;
    std::optional<QString> sessionId; // shortened like an identifier
    int64_t messageCount = 0;
    std::vector<QString> recentEvents; // the first 20 are shown
};

// The fixed-layout plain-text report: labelled values start in column 14,
// lines are joined by a line feed with none after the last.
QString render(const Input& input);

} // namespace mirel::DiagnosticsReport
