#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <QThreadPool>

#include "Chat/SessionBinding.h"
#include "Chat/UdsChatEngineTransport.h"
#include "Protocol/EngineIdentity.h"
#include "Runtime/EngineSwitchController.h"
#include "Session/SessionArea.h"
#include "Values/SessionKitValues.h"

namespace mirel::app {

// The engine: which one runs, whether a switch is under way, how the last
// one failed and what the last successful launch measured; starting the
// default engine once, switching engines, and the socket chat transport each
// engine gets. Launches and engine calls run on this area's own worker pool
// and land back on the main thread; what a new engine means for the other
// areas (approvals, the transport, bindings, the transcript) is the
// session's to do (AppSession::engineCameUp()).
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
    // User defaults the transport's hooks read for every approval and turn.
    static inline const QString approvalPolicyKey = QStringLiteral("mirel.general.approvalPolicy");
    static inline const QString reasoningEffortKey = QStringLiteral("mirel.general.reasoningEffort");

    // Builds the switch controller around the launcher, logging to the
    // session's sink.
    explicit EngineArea(AppSession& session);
    // Waits for launches and engine calls still running.
    ~EngineArea() override;

    const std::optional<EngineKind>& activeEngine() const { return activeEngine_; }
    EngineChoices::EngineChoice activeEngineValue() const { return EngineChoices::of(activeEngine_); }
    bool engineBusy() const { return engineBusy_; }
    const std::optional<QString>& engineError() const { return engineError_; }
    QString engineErrorText() const { return engineError_.value_or(QString()); }
    const std::optional<EngineBenchmark>& engineBenchmark() const { return engineBenchmark_; }
    EngineBenchmarkValue engineBenchmarkValue() const { return EngineBenchmarkValue(engineBenchmark_); }

    EngineSwitchController& engineSwitchController() { return *engineSwitchController_; }

    // Once per process, while no engine is active and no switch runs: starts
    // a switch to the qex-base kind, unless MIREL_DISABLE_AUTOCONNECT is "1".
    // Returns at once.
    Q_INVOKABLE void bootstrapDefaultEngineIfNeeded();
    // Returns at once; ignored while a switch runs. Sets engineBusy and
    // clears engineError, launches the engine in the background and then, on
    // success, records the benchmark and the active engine and hands the new
    // socket to the session; on failure shows the error (the launcher's own
    // description when it has one, else "未能启动该引擎") and keeps the rest.
    void switchEngine(EngineKind kind);
    Q_INVOKABLE void switchEngine(mirel::app::EngineChoices::EngineChoice choice);

    // A socket chat transport on `socketPath` with the session's sink, the
    // engine client's connection to that socket (turns share it with every
    // other engine call) and the current bot's workspace folder as its root,
    // wired by wireUdsTransport().
    std::shared_ptr<UdsChatEngineTransport> makeWiredUdsTransport(const QString& socketPath);
    // Writes the transport's six hooks (approvals through the approval
    // policy, else the turn coordinator's card; the selected model and its
    // configuration; the reasoning effort; the current bot's engine session;
    // session updates refreshing the bindings) and starts listening.
    void wireUdsTransport(UdsChatEngineTransport& transport);

    // Reads the roster through the engine client from the current engine and
    // merges the bots' engine sessions into the session bindings; then tells
    // the session. Nothing without an engine socket; a failed read changes
    // nothing. Returns at once. A read queued and not yet begun answers for
    // this call too: a burst of calls costs one read, not one each.
    Q_INVOKABLE void refreshBotSessionBindings();
    // Merges rows the roster read listed into the session bindings and tells
    // the session, as a refresh does once it has read them.
    void applyBotSessionRows(const std::vector<RosterBotSessionRow>& rows);

    // Sends the general settings to the current engine
    // ("remote.settings.mutate") through the engine client; the answer and any
    // failure are dropped. Nothing without an engine socket. Returns at once.
    Q_INVOKABLE void syncGeneralSettingsToRuntime(const QString& language, const QString& reasoningEffort,
                                                  const QString& approvalPolicy, bool autoCompaction,
                                                  int compactionThreshold, bool imageOffload,
                                                  bool autoSessionTitle);

    // Starts the engine last asked for again (the qex-base kind when none
    // was): the retry after the engine became unavailable.
    Q_INVOKABLE void retryEngine();

    // Blocks until the engine calls started so far have finished (tests).
    void waitForEngineWork();

Q_SIGNALS:
    void activeEngineChanged();
    void engineBusyChanged();
    void engineErrorChanged();
    void engineBenchmarkChanged();
    // After each bindings refresh, whether it read the roster or not.
    void botSessionBindingsRefreshed();

private:
    // The engine ended on its own: no engine is active, and the error says
    // the engine is unavailable ("未能启动该引擎") until a retry.
    void engineWentAway();
    // The connection to the engine on `socketPath` ended without the app
    // closing it. When that is still the current engine, it is gone for the
    // session: shown as unavailable, and a process that lives on is stopped
    // (the retry starts a fresh one).
    void engineConnectionLost(const QString& socketPath);
    void setEngineBusy(bool busy);
    void setEngineError(const std::optional<QString>& error);

    std::unique_ptr<EngineSwitchController> engineSwitchController_;
    std::optional<EngineKind> activeEngine_;
    bool engineBusy_ = false;
    std::optional<QString> engineError_;
    std::optional<EngineBenchmark> engineBenchmark_;
    bool bootstrapped_ = false;
    std::optional<EngineKind> lastRequested_;
    // The socket of the engine the last switch brought up, while it is the
    // one shown as up; none once a switch begins (the engine it replaces is
    // stopped on purpose) or the engine went away.
    std::optional<QString> activeSocket_;
    // Set while a bindings read is queued and has not begun.
    std::shared_ptr<std::atomic<bool>> bindingsReadQueued_ = std::make_shared<std::atomic<bool>>(false);
    // Launches and short engine calls; declared last so it is drained first.
    QThreadPool engineWork_;
};

} // namespace mirel::app
