#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirel::testing {

// A child process for tests: started with an explicit environment, its
// standard output and error captured to files, reaped on destruction
// (SIGKILL to its process group first if it still runs).
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> argv;
        // Variables added to (or, with an empty optional, removed from) the
        // test's own environment.
        std::map<std::string, std::optional<std::string>> env;
        std::string workingDirectory;
        std::string stdoutPath; // empty: a temporary file
        std::string stderrPath;
        bool newProcessGroup = true;
        // When set, the child finds this text on descriptor 3 (a pipe at its
        // end of input after the text; at most 4096 bytes).
        std::optional<std::string> descriptor3Input;
    };

    explicit ChildProcess(Options options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Exit status (or 128 + signal) once it has ended; nullopt on time-out.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);
    void signal(int sig);
    void kill(); // SIGKILL to the group, then reap

    std::string stdoutText() const;
    std::string stderrText() const;

private:
    Options opts_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Waits until `path` exists (polling every few milliseconds).
bool waitForPath(const std::string& path, std::chrono::milliseconds timeout);

} // namespace mirel::testing
