#include "EngineProcess.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace mirel::testing {

namespace {

using Clock = std::chrono::steady_clock;

int connectOnce(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        return -1;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

// ---- LineClient ------------------------------------------------------------

std::unique_ptr<LineClient> LineClient::connect(const std::string& socketPath,
                                                std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        int fd = connectOnce(socketPath);
        if (fd >= 0) {
            return std::unique_ptr<LineClient>(new LineClient(fd));
        }
        if (Clock::now() >= deadline) {
            return nullptr;
        }
        std::this_thread::sleep_for(1ms);
    }
}

LineClient::~LineClient() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool LineClient::sendRaw(const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::send(fd_, p, left, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool LineClient::sendLine(const std::string& line) {
    return sendRaw(line + "\n");
}

bool LineClient::send(const nlohmann::json& value) {
    return sendLine(value.dump());
}

std::optional<std::string> LineClient::readFromSocket(Clock::time_point deadline) {
    for (;;) {
        auto nl = buffer_.find('\n', start_);
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(start_, nl - start_);
            // Consumed bytes are dropped in bulk, not line by line: a fast
            // stream must not cost a copy of the whole buffer per line.
            start_ = nl + 1;
            if (start_ == buffer_.size() || start_ > 65536) {
                buffer_.erase(0, start_);
                start_ = 0;
            }
            return line;
        }
        if (closed_) {
            return std::nullopt;
        }
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, remainingMs(deadline));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return std::nullopt;
        }
        char chunk[65536];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            closed_ = true;
            continue;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

std::optional<std::string> LineClient::readLine(std::chrono::milliseconds timeout) {
    if (!queued_.empty()) {
        std::string line = std::move(queued_.front());
        queued_.pop_front();
        return line;
    }
    return readFromSocket(Clock::now() + timeout);
}

std::optional<nlohmann::json> LineClient::readJson(std::chrono::milliseconds timeout) {
    auto line = readLine(timeout);
    if (!line) {
        return std::nullopt;
    }
    auto value = nlohmann::json::parse(*line, nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

std::optional<nlohmann::json> LineClient::waitFor(const std::function<bool(const nlohmann::json&)>& pred,
                                                  std::chrono::milliseconds timeout) {
    // Queued lines first, keeping the others in order.
    for (auto it = queued_.begin(); it != queued_.end(); ++it) {
        auto value = nlohmann::json::parse(*it, nullptr, false);
        if (!value.is_discarded() && pred(value)) {
            queued_.erase(it);
            return value;
        }
    }
    auto deadline = Clock::now() + timeout;
    for (;;) {
        auto line = readFromSocket(deadline);
        if (!line) {
            return std::nullopt;
        }
        auto value = nlohmann::json::parse(*line, nullptr, false);
        if (!value.is_discarded() && pred(value)) {
            return value;
        }
        queued_.push_back(std::move(*line));
    }
}

std::optional<nlohmann::json> LineClient::request(const std::string& method, const nlohmann::json& params,
                                                  std::chrono::milliseconds timeout) {
    const std::string id = "t" + std::to_string(++nextId_);
    if (!send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}})) {
        return std::nullopt;
    }
    return waitFor(
        [&](const nlohmann::json& v) {
            return v.is_object() && !v.contains("method") && v.contains("id") && v["id"] == id;
        },
        timeout);
}

bool LineClient::waitForClose(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!closed_) {
        auto line = readFromSocket(deadline);
        if (line) {
            queued_.push_back(std::move(*line));
        } else if (!closed_) {
            return false;
        }
    }
    return true;
}

void LineClient::shutdownWrite() {
    ::shutdown(fd_, SHUT_WR);
}

// ---- EngineProcess ---------------------------------------------------------

EngineProcess::EngineProcess() : EngineProcess(Options{}) {}

EngineProcess::EngineProcess(Options options) {
    std::map<std::string, std::optional<std::string>> env = {
        {"HOME", home_.path().string()},
        {"MIREL_SOCKET_PATH", (home_.path() / "e.sock").string()},
        {"MIREL_LOG_DIR", (home_.path() / "logs").string()},
        {"MIREL_HOME", std::nullopt},
        {"MIREL_MEMORY_ROOT", std::nullopt},
        {"MIREL_LLM_BASE_URL", std::nullopt},
        {"MIREL_LLM_API_KEY", std::nullopt},
        {"MIREL_LLM_MODEL", std::nullopt},
        {"MIREL_QEX_HOME", std::nullopt},
        {"MIREL_ENGINE", std::nullopt},
        {"QEX_HOME", std::nullopt},
        {"XDG_STATE_HOME", std::nullopt},
    };
    for (const auto& [k, v] : options.env) {
        env[k] = v;
    }

    // The same defaults the engine applies, so callers find its files.
    auto value = [&](const std::string& k) -> std::optional<std::string> {
        auto it = env.find(k);
        return it == env.end() ? std::nullopt : it->second;
    };
    const std::string home = value("HOME").value_or(".");
    const std::string engineHome = value("MIREL_HOME").value_or(home + "/.mirel");
    socketPath_ = value("MIREL_SOCKET_PATH").value_or(engineHome + "/runtime.sock");
    std::string logDir;
    if (auto dir = value("MIREL_LOG_DIR")) {
        logDir = *dir;
    } else {
        auto state = value("XDG_STATE_HOME");
        logDir = (state && !state->empty() && state->front() == '/' ? *state : home + "/.local/state") +
                 "/mirel/logs";
    }
    logPath_ = std::filesystem::path(logDir) / "runtime.log";

    ChildProcess::Options child;
    child.argv = options.launcher;
    child.argv.push_back(options.executable);
    child.argv.insert(child.argv.end(), options.arguments.begin(), options.arguments.end());
    launchToken_ = options.launchToken;
    if (launchToken_) {
        child.argv.push_back("--launch-token-fd");
        child.argv.push_back("3");
        child.descriptor3Input = *launchToken_ + "\n";
    }
    child.env = std::move(env);
    child.workingDirectory = home_.path().string();
    child_ = std::make_unique<ChildProcess>(std::move(child));

    if (options.waitUntilReady && !waitUntilReady(options.startTimeout)) {
        throw std::runtime_error("mirel-server did not start: " + child_->stderrText());
    }
}

EngineProcess::~EngineProcess() {
    if (child_) {
        child_->kill();
    }
}

std::string EngineProcess::logText() const {
    std::error_code ec;
    if (!std::filesystem::exists(logPath_, ec)) {
        return "";
    }
    return readFile(logPath_);
}

bool EngineProcess::waitUntilReady(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // Ready means serving: the socket exists from bind, but requests are
        // read only once start-up has finished (and logged that it listens).
        if (int fd = connectOnce(socketPath_); fd >= 0) {
            LineClient probe(fd);
            if (probe.request(
                    "runtime/ping", nlohmann::json::object(),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))) {
                return true;
            }
        }
        if (!child_->running() || Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
}

std::unique_ptr<LineClient> EngineProcess::connect(std::chrono::milliseconds timeout) const {
    return LineClient::connect(socketPath_, timeout);
}

std::unique_ptr<LineClient> EngineProcess::connectProven(std::chrono::milliseconds timeout) const {
    auto client = connect(timeout);
    if (!client || !launchToken_) {
        return nullptr;
    }
    auto r = client->request("runtime/initialize", {{"launchToken", *launchToken_}}, timeout);
    if (!r || !r->contains("result")) {
        return nullptr;
    }
    return client;
}

std::optional<int> EngineProcess::stop(std::chrono::milliseconds timeout) {
    // An engine short of descriptors may close a new connection unanswered;
    // ask again until one is answered.
    auto deadline = Clock::now() + timeout;
    while (child_->running() && Clock::now() < deadline) {
        auto client = LineClient::connect(socketPath_, 1s);
        if (client && client->request("runtime/shutdown", nlohmann::json::object(), 2s)) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    auto status = child_->waitFor(
        std::max(std::chrono::milliseconds(0),
                 std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())));
    if (!status) {
        child_->kill();
    }
    return status;
}

std::optional<int> EngineProcess::waitForExit(std::chrono::milliseconds timeout) {
    return child_->waitFor(timeout);
}

void EngineProcess::kill() {
    child_->kill();
}

} // namespace mirel::testing
