#pragma once

// A stand-in engine on a real Unix-domain socket, for the application's
// socket clients: the test scripts what each connection reads and writes.
//
//   mirel::testing::FakeEngine engine(dir / "e.sock", [](FakeEngine::Connection& c) {
//       auto line = c.readLine();                          // the client's request
//       c.writeLine(R"({"jsonrpc":"2.0","id":"rpc_init","result":{...}})");
//   });
//   engine.received();                                      // every line read, in order
//
// Each accepted connection runs the handler on a thread of its own; the
// destructor closes the listening socket and every connection and joins them.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mirel::testing {

class FakeEngine {
public:
    class Connection {
    public:
        explicit Connection(int fd, FakeEngine* owner) : fd_(fd), owner_(owner) {}
        // The next line without its line feed; nullopt on time-out or close.
        std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
        // Writes the bytes as they are; false when the peer has gone.
        bool writeRaw(const std::string& bytes);
        bool writeLine(const std::string& line) { return writeRaw(line + "\n"); }
        // Closes this connection.
        void close();
        int fd() const { return fd_; }

    private:
        int fd_;
        FakeEngine* owner_;
        std::string buffer_;
    };
    using Handler = std::function<void(Connection&)>;

    FakeEngine(std::filesystem::path socketPath, Handler handler);
    ~FakeEngine();
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::vector<std::string> received() const;
    int connectionCount() const;

    // A handler that answers each request line with `answer(line)` (nullopt:
    // no answer) until the client closes.
    static Handler answerEach(std::function<std::optional<std::string>(const std::string&)> answer);

private:
    void acceptLoop();
    void record(const std::string& line);

    std::filesystem::path path_;
    Handler handler_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::thread acceptThread_;
    mutable std::mutex m_;
    std::vector<std::thread> threads_;
    std::vector<int> fds_;
    std::vector<std::string> received_;
    int connections_ = 0;
};

} // namespace mirel::testing
