#include "FakeEngine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace mirel::testing {

std::optional<std::string> FakeEngine::Connection::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            owner_->record(line);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return std::nullopt;
        }
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            return std::nullopt;
        }
        buffer_.append(buf, static_cast<size_t>(n));
    }
}

bool FakeEngine::Connection::writeRaw(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        off += static_cast<size_t>(n);
    }
    return true;
}

void FakeEngine::Connection::close() {
    ::shutdown(fd_, SHUT_RDWR);
}

FakeEngine::FakeEngine(std::filesystem::path socketPath, Handler handler)
    : path_(std::move(socketPath)), handler_(std::move(handler)) {
    ::unlink(path_.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path_.native().size() >= sizeof addr.sun_path) {
        throw std::runtime_error("fake engine socket path too long");
    }
    std::memcpy(addr.sun_path, path_.c_str(), path_.native().size());
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0) {
        throw std::runtime_error(std::string("fake engine cannot listen: ") + std::strerror(errno));
    }
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2");
    }
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

FakeEngine::~FakeEngine() {
    char x = 1;
    (void)!::write(wakePipe_[1], &x, 1);
    acceptThread_.join();
    {
        std::lock_guard g(m_);
        for (int fd : fds_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    for (auto& t : threads_) {
        t.join();
    }
    for (int fd : fds_) {
        ::close(fd);
    }
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    ::unlink(path_.c_str());
}

void FakeEngine::acceptLoop() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (p[1].revents) {
            return;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard g(m_);
        ++connections_;
        fds_.push_back(fd);
        threads_.emplace_back([this, fd] {
            Connection c(fd, this);
            handler_(c);
        });
    }
}

void FakeEngine::record(const std::string& line) {
    std::lock_guard g(m_);
    received_.push_back(line);
}

std::vector<std::string> FakeEngine::received() const {
    std::lock_guard g(m_);
    return received_;
}

int FakeEngine::connectionCount() const {
    std::lock_guard g(m_);
    return connections_;
}

FakeEngine::Handler
FakeEngine::answerEach(std::function<std::optional<std::string>(const std::string&)> answer) {
    return [answer](Connection& c) {
        while (auto line = c.readLine(std::chrono::seconds(30))) {
            if (auto out = answer(*line)) {
                if (!c.writeLine(*out)) {
                    return;
                }
            }
        }
    };
}

} // namespace mirel::testing
