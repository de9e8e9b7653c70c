#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <sys/types.h>

#include <QString>

#include "Protocol/EngineIdentity.h"
#include "Seams/LogEvent.h"

namespace mirel::app {

// The launch took longer than its overall limit (the stuck child was
// ended), or the engine ended before it listened (its own reason, as it
// wrote it to its standard error, is the description).
class EngineLaunchError : public std::runtime_error {
public:
    enum class Kind { timedOut, exitedAtStart };
    explicit EngineLaunchError(Kind kind);
    EngineLaunchError(Kind kind, const QString& reason);
    Kind kind() const { return kind_; }
    // The text shown to the user.
    QString description() const;

private:
    Kind kind_;
};

// Owns the one engine child of the application: stops the previous child,
// starts the requested kind on a fresh socket in the private runtime folder,
// waits for the socket, makes sure the process answering on it is that very
// child, performs the handshake and reports the launch figures.
namespace EngineLaunch {

struct Timings {
    std::chrono::milliseconds socketPoll{20};
    std::chrono::milliseconds socketWait{5000};
    std::chrono::milliseconds overall{8000};
    std::chrono::milliseconds termGrace{1000};
    // At quit: how long the engine has to answer the shutdown request and
    // end before the forced termination.
    std::chrono::milliseconds shutdownGrace{2000};
    std::chrono::milliseconds termPoll{50};
};

// Blocking; never call it on the main thread. Overlapping calls run one
// after another. Throws MirelError (RUNTIME_CRASHED for a missing
// executable, a socket that never appears or a foreign peer; the
// handshake's own code otherwise), EngineLaunchError on the overall
// time-out, std::runtime_error for a log folder or start failure.
EngineBenchmark switchEngine(EngineKind kind, const std::shared_ptr<LogSink>& logger);

// The socket path of the child now running; nullopt before the first
// successful launch, during a launch, after a failed one, and once the
// child has exited on its own.
std::optional<QString> currentSocketPath();

// Where the last successful launch spent its time, in microseconds (for
// the benchmark and diagnostics): stopping the previous child, starting the
// new one, waiting until it accepted a connection (and checking who is on
// it), and the handshake (runtime/initialize and runtime/metrics).
struct LaunchPhases {
    uint64_t stopUs = 0;
    uint64_t spawnUs = 0;
    uint64_t connectUs = 0;
    uint64_t handshakeUs = 0;
};
std::optional<LaunchPhases> lastLaunchPhases();

// The process id of the child now running (for tests and diagnostics).
std::optional<pid_t> currentPid();

// The launch token handed to the child now running on `socketPath`; none
// for another socket or when no child runs. Presented in the handshake of
// each connection (both kinds), it proves the connection is this app's.
std::optional<std::string> currentLaunchToken(const QString& socketPath);

// Stops the current child (SIGTERM, then SIGKILL) and removes its socket.
void stopCurrent();
// The same, only while the current child is the one on `socketPath`: a
// child started since is left alone.
void stopCurrentOn(const QString& socketPath);

// At quit: ends the child of a launch under way (that launch then fails),
// asks the current child to shut down ("runtime/shutdown"), gives it the
// termination grace to end, then stops it as stopCurrent() does. Blocking.
void shutdownCurrent(const std::shared_ptr<LogSink>& logger);

// Called (on a launcher thread) when the registered child ends on its own;
// an empty function stops the calls.
void setExitObserver(std::function<void()> observer);

// "<private folder>/mirel-engine-NNNNN.sock"; creates and checks the folder.
QString makeSocketPath();
// The private runtime folder ($XDG_RUNTIME_DIR/mirel, else /tmp/mirel-<uid>),
// created 0700 and checked to be ours and not a link. Throws MirelError.
QString privateRuntimeFolder();
// $XDG_STATE_HOME/mirel/logs (default ~/.local/state/mirel/logs).
QString engineLogFolder();

// Test seam: shorter limits for fake engines.
void setTimingsForTesting(const Timings& timings);

} // namespace EngineLaunch

} // namespace mirel::app
