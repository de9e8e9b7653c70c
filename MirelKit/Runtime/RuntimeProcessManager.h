#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include <sys/types.h>

#include "Protocol/EngineIdentity.h"
#include "Seams/LogEvent.h"
#include "Seams/SyncClock.h"

namespace mirel {

// The supervisor's state. `from`/`to` carry meaning for switching, `engine`
// for running.
struct RuntimeManagerState {
    enum class Kind { running, switching, stopped, starting, handshaking, stopping, crashed };
    Kind kind = Kind::stopped;
    EngineKind engine = EngineKind::qexBase; // running
    EngineKind from = EngineKind::qexBase;   // switching
    EngineKind to = EngineKind::qexBase;     // switching

    static RuntimeManagerState running(EngineKind k) { return {Kind::running, k, {}, {}}; }
    static RuntimeManagerState switching(EngineKind f, EngineKind t) { return {Kind::switching, {}, f, t}; }
    static RuntimeManagerState of(Kind k) { return {k, {}, {}, {}}; }

    friend bool operator==(const RuntimeManagerState& a, const RuntimeManagerState& b) {
        if (a.kind != b.kind) {
            return false;
        }
        if (a.kind == Kind::running) {
            return a.engine == b.engine;
        }
        if (a.kind == Kind::switching) {
            return a.from == b.from && a.to == b.to;
        }
        return true;
    }
};

// Starts, probes and signals child processes for the supervisor.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Throws on failure.
    virtual pid_t launch(const QString& executable, const std::vector<QString>& arguments,
                         const std::map<QString, QString>& environment, const QString& logFile) = 0;
    virtual void signal(pid_t pid, int signal) = 0;
    virtual bool isRunning(pid_t pid) = 0;
};

// A self-contained supervisor for an engine child behind injected seams:
// bounded start attempts with a growing back-off, a graceful stop and an
// explicit state machine. Each step of an operation changes the state under
// one short lock; nothing is held while an operation waits (on the runner,
// the handshake, the shutdown request or a back-off sleep), so other calls
// run meanwhile and reads never wait for a start.
class RuntimeProcessManager {
public:
    using HandshakeProvider = std::function<InitializeResult(EngineKind)>;
    using ShutdownHandler = std::function<void(pid_t)>;

    RuntimeProcessManager(std::shared_ptr<ProcessRunner> runner, std::shared_ptr<SyncClock> clock,
                          std::shared_ptr<LogSink> logger, HandshakeProvider handshakeProvider,
                          ShutdownHandler shutdownHandler, int maxStartAttempts);

    RuntimeManagerState state() const;
    std::set<EngineCapability> capabilities() const;
    std::optional<pid_t> currentPid() const;

    // Throws MirelError(runtimeCrashed) when every attempt failed.
    void start(EngineKind engine);
    void stop();
    void switchEngine(EngineKind to);

private:
    void setState(RuntimeManagerState s);
    void emit(const QString& level, const QString& event, const LogFields& fields) const;

    std::shared_ptr<ProcessRunner> runner_;
    std::shared_ptr<SyncClock> clock_;
    std::shared_ptr<LogSink> logger_;
    HandshakeProvider handshakeProvider_;
    ShutdownHandler shutdownHandler_;
    int maxStartAttempts_;

    mutable std::mutex stateLock_; // the fields below; never held across a wait
    RuntimeManagerState currentState_;
    std::optional<pid_t> currentPid_;
    std::optional<EngineKind> activeEngine_;
    std::set<EngineCapability> activeCapabilities_;
};

} // namespace mirel
