#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Protocol/EngineIdentity.h"
#include "Protocol/MirelErrorCode.h"
#include "Seams/LogEvent.h"

namespace mirel {

// Brings up an engine through a switcher function (the launcher in the app),
// records the outcome and logs it. Callers must not overlap switches; the
// controller serialises them anyway so that the recorded fields always
// describe one finished switch.
class EngineSwitchController {
public:
    using Switcher = std::function<EngineBenchmark(EngineKind)>;

    EngineSwitchController(std::shared_ptr<LogSink> logger, Switcher switcher);

    // Blocking. Throws what the switcher threw: a MirelError as it came, any
    // other error unchanged (so its own description can be shown).
    EngineBenchmark switchTo(EngineKind kind);

    std::optional<EngineBenchmark> lastBenchmark() const;
    std::optional<EngineKind> activeEngine() const;
    std::optional<MirelErrorCode> lastErrorCode() const;

private:
    void emit(const QString& level, const QString& event, const LogFields& fields) const;

    std::shared_ptr<LogSink> logger_;
    Switcher switcher_;
    std::mutex switchLock_; // one switch at a time
    mutable std::mutex stateLock_;
    std::optional<EngineBenchmark> lastBenchmark_;
    std::optional<EngineKind> activeEngine_;
    std::optional<MirelErrorCode> lastErrorCode_;
};

} // namespace mirel
