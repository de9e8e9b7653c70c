#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

namespace mirel::app {

// One process on a new pseudo-terminal, in a session (and process group) of
// its own with the terminal as its controlling terminal.
//
// A single I/O thread per process reads the terminal, writes queued input and
// notices the child's exit; the callbacks run on that thread. The child is
// always reaped: by the I/O thread when it ends by itself, or by the shutdown
// that the destructor starts. That shutdown hangs up the terminal, signals
// every process of the child's session (SIGHUP, then SIGKILL for whatever is
// left after a grace period) and reaps the child; it runs in the background so
// that destroying a PtyProcess never blocks its caller.
class PtyProcess {
public:
    struct Spec {
        QString executable;         // absolute path, run as given
        QStringList arguments;      // after argv[0]
        QString processName;        // argv[0]
        QByteArrayList environment; // "NAME=value" each, the whole environment, as bytes
        QString currentDirectory;
        int rows = 24;
        int columns = 80;
    };

    struct Callbacks {
        // Output of the terminal, in arrival order.
        std::function<void(const char* bytes, size_t length)> output;
        // Called once when the process could not be started (no terminal,
        // fork failed, the directory or the executable refused); the text is
        // the system's reason. Nothing is retried.
        std::function<void(const QString& reason)> startFailed;
        // Called once when a started process has ended by itself and was
        // reaped: its exit code, or 128 + the signal number.
        std::function<void(int status)> exited;
    };

    PtyProcess(Spec spec, Callbacks callbacks);
    // Starts the shutdown described above and returns at once. No callback
    // runs once the destructor has returned.
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    // Queues bytes for the terminal's input; any thread.
    void write(const QByteArray& bytes);
    // Sets the terminal's grid (TIOCSWINSZ); the kernel tells the foreground
    // job with SIGWINCH.
    void resize(int rows, int columns);

    // The child's process id (also its session and process-group id); none
    // when the start failed before a child existed.
    std::optional<pid_t> pid() const;
    bool isRunning() const;

    // Waits until every shutdown started by a destructor has finished, at
    // most `timeout`. The application calls it when it quits so that no shell
    // outlives it.
    static bool waitForShutdowns(std::chrono::milliseconds timeout);

    // The processes whose session id is `sid` (read from /proc).
    static std::vector<pid_t> sessionMembers(pid_t sid);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace mirel::app
