#pragma once

// A real mirel-server for tests, and a small blocking JSON-RPC line client.
//
//   mirel::testing::EngineProcess engine;            // starts it, waits for the socket
//   auto client = engine.connect();                  // one connection
//   auto resp = client->request("runtime/ping");     // {"id":"t1","jsonrpc":"2.0","result":{...}}
//   auto note = client->readJson();                  // next line (notifications, ...)
//   engine.connectProven();                          // one that presented Options::launchToken
//   engine.logText();                                // contents of its runtime.log
//   engine.stop();                                   // runtime/shutdown, then reaped; exit status
//
// The engine runs with a fresh temporary HOME (removed afterwards), a socket
// at <home>/e.sock (short enough for the 104-byte limit), its log folder at
// <home>/logs, and none of the caller's MIREL_*, QEX_HOME or XDG_STATE_HOME
// variables unless Options::env sets them. It is killed and reaped when the
// object dies. Time-outs are generous; every wait ends early on its condition.

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "TempDir.h"

namespace mirel::testing {

using namespace std::chrono_literals;

// Blocking line client over one Unix-domain socket connection.
class LineClient {
public:
    // Connects to `socketPath`, retrying until `timeout`; nullptr when it
    // cannot connect.
    static std::unique_ptr<LineClient> connect(const std::string& socketPath,
                                               std::chrono::milliseconds timeout = 10s);
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    // Writes `bytes` as they are (no line feed added); false when the write fails.
    bool sendRaw(const std::string& bytes);
    // Writes `line` and a line feed.
    bool sendLine(const std::string& line);
    // Writes `value` compactly and a line feed.
    bool send(const nlohmann::json& value);

    // The next line (without its line feed): queued ones first, then from
    // the socket. nullopt on time-out or when the peer closed.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = 10s);
    // readLine parsed as JSON; nullopt also when the line is not JSON.
    std::optional<nlohmann::json> readJson(std::chrono::milliseconds timeout = 10s);

    // Sends {"jsonrpc":"2.0","id":<next "t<n>">,"method","params"} and reads
    // until the line whose "id" matches and that has no "method"; lines read
    // on the way (notifications, engine requests) are queued for readLine.
    // nullopt on time-out or close.
    std::optional<nlohmann::json> request(const std::string& method,
                                          const nlohmann::json& params = nlohmann::json::object(),
                                          std::chrono::milliseconds timeout = 10s);
    // Reads until a line satisfying `pred` arrives; others are queued.
    std::optional<nlohmann::json> waitFor(const std::function<bool(const nlohmann::json&)>& pred,
                                          std::chrono::milliseconds timeout = 10s);

    // True once the peer has closed the connection (end of stream within
    // `timeout`); lines that arrive first are queued.
    bool waitForClose(std::chrono::milliseconds timeout = 10s);
    // Closes the writing direction only.
    void shutdownWrite();

    int fd() const { return fd_; }

private:
    friend class EngineProcess;
    explicit LineClient(int fd) : fd_(fd) {}
    std::optional<std::string> readFromSocket(std::chrono::steady_clock::time_point deadline);

    int fd_;
    std::string buffer_;
    size_t start_ = 0; // first unread byte of buffer_
    std::deque<std::string> queued_;
    bool closed_ = false;
    int nextId_ = 0;
};

class EngineProcess {
public:
    struct Options {
        // Added to (or, as an empty optional, removed from) the engine's
        // environment after the defaults above.
        std::map<std::string, std::optional<std::string>> env;
        // Wait until the engine answers before the constructor returns.
        bool waitUntilReady = true;
        std::chrono::milliseconds startTimeout = 15s;
        std::string executable = MIREL_SERVER_BUILD_PATH;
        // Programs that run the engine, argv before the executable (for
        // example {"/usr/bin/prlimit", "--nofile=16:16", "--"}).
        std::vector<std::string> launcher;
        // Arguments after the executable ({"--qex-base"} for that kind).
        std::vector<std::string> arguments;
        // Hands the engine this launch token as the application does: on
        // descriptor 3, named by "--launch-token-fd 3" (a line feed follows).
        std::optional<std::string> launchToken;
    };

    EngineProcess();
    explicit EngineProcess(Options options);
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    const std::filesystem::path& home() const { return home_.path(); }
    // The socket path given in MIREL_SOCKET_PATH (or the engine's default
    // under HOME when the options removed it).
    const std::string& socketPath() const { return socketPath_; }
    // runtime.log under MIREL_LOG_DIR (or the engine's default).
    std::filesystem::path logPath() const { return logPath_; }
    // The log file's text; "" while it does not exist.
    std::string logText() const;

    // Waits until the engine answers runtime/ping; false when it exited or
    // `timeout` passed first.
    bool waitUntilReady(std::chrono::milliseconds timeout = 15s);
    std::unique_ptr<LineClient> connect(std::chrono::milliseconds timeout = 10s) const;
    // A connection that presented the launch token in runtime/initialize
    // (nullptr when the engine refused it or there is none).
    std::unique_ptr<LineClient> connectProven(std::chrono::milliseconds timeout = 10s) const;
    const std::optional<std::string>& launchToken() const { return launchToken_; }

    // Sends runtime/shutdown on a connection of its own and reaps the
    // engine; returns its exit status (nullopt if it did not end in time,
    // in which case it is killed).
    std::optional<int> stop(std::chrono::milliseconds timeout = 15s);
    // Waits for the engine to end by itself; exit status or nullopt.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = 15s);
    void kill();

    ChildProcess& process() { return *child_; }
    std::string stderrText() const { return child_->stderrText(); }

private:
    TempDir home_{"me"};
    std::string socketPath_;
    std::filesystem::path logPath_;
    std::optional<std::string> launchToken_;
    std::unique_ptr<ChildProcess> child_;
};

} // namespace mirel::testing
