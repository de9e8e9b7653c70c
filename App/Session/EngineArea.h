#pragma once

#include <memory>
#include <optional>

#include "Protocol/EngineIdentity.h"
#include "Runtime/EngineSwitchController.h"
#include "SessionArea.h"
#include "SessionKitValues.h"

namespace mirel::app {

// The engine: which one runs, whether a switch is under way, how the last
// one failed and what the last successful launch measured.
class EngineArea : public mirel::app::SessionArea {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the session.")

    // None until an engine is up.
    Q_PROPERTY(mirel::app::EngineChoices::EngineChoice activeEngine READ activeEngineValue NOTIFY
                   activeEngineChanged)
    Q_PROPERTY(bool engineBusy READ engineBusy NOTIFY engineBusyChanged)
    // Empty when the last switch did not fail.
    Q_PROPERTY(QString engineError READ engineErrorText NOTIFY engineErrorChanged)
    // Its engineKind is none before the first launch.
    Q_PROPERTY(mirel::app::EngineBenchmarkValue engineBenchmark READ engineBenchmarkValue NOTIFY
                   engineBenchmarkChanged)

public:
    // Builds the switch controller around the launcher, logging to the
    // session's sink.
    explicit EngineArea(AppSession& session);

    const std::optional<EngineKind>& activeEngine() const { return activeEngine_; }
    EngineChoices::EngineChoice activeEngineValue() const { return EngineChoices::of(activeEngine_); }
    bool engineBusy() const { return engineBusy_; }
    const std::optional<QString>& engineError() const { return engineError_; }
    QString engineErrorText() const { return engineError_.value_or(QString()); }
    const std::optional<EngineBenchmark>& engineBenchmark() const { return engineBenchmark_; }
    EngineBenchmarkValue engineBenchmarkValue() const { return EngineBenchmarkValue(engineBenchmark_); }

    EngineSwitchController& engineSwitchController() { return *engineSwitchController_; }

Q_SIGNALS:
    void activeEngineChanged();
    void engineBusyChanged();
    void engineErrorChanged();
    void engineBenchmarkChanged();

private:
    std::unique_ptr<EngineSwitchController> engineSwitchController_;
    std::optional<EngineKind> activeEngine_;
    bool engineBusy_ = false;
    std::optional<QString> engineError_;
    std::optional<EngineBenchmark> engineBenchmark_;
};

} // namespace mirel::app
