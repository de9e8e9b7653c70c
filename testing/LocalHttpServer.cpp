#include "LocalHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace mirel::testing {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return std::string(s.substr(b, e - b));
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Buffered reads from one connection that give up when the server stops.
class ConnReader {
public:
    ConnReader(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}

    // A line without its CRLF; nullopt on end of stream or stop.
    std::optional<std::string> line() {
        for (;;) {
            auto pos = buf_.find("\r\n");
            if (pos != std::string::npos) {
                std::string l = buf_.substr(0, pos);
                buf_.erase(0, pos + 2);
                return l;
            }
            if (buf_.size() > 64 * 1024 || !fill())
                return std::nullopt;
        }
    }

    std::optional<std::string> exactly(size_t n) {
        while (buf_.size() < n) {
            if (!fill())
                return std::nullopt;
        }
        std::string out = buf_.substr(0, n);
        buf_.erase(0, n);
        return out;
    }

private:
    bool fill() {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        for (;;) {
            int r = ::poll(fds, 2, -1);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 || (fds[1].revents & POLLIN))
                return false;
            break;
        }
        char tmp[16 * 1024];
        ssize_t n;
        do {
            n = ::recv(fd_, tmp, sizeof tmp, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0)
            return false;
        buf_.append(tmp, static_cast<size_t>(n));
        return true;
    }

    int fd_;
    int wakeFd_;
    std::string buf_;
};

} // namespace

std::string HttpRequest::path() const {
    auto q = target.find('?');
    return q == std::string::npos ? target : target.substr(0, q);
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (iequals(k, name))
            return v;
    }
    return std::nullopt;
}

// ---- HttpResponder ----

bool HttpResponder::writeAll(std::string_view bytes) {
    if (closed_)
        return false;
    while (!bytes.empty()) {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void HttpResponder::respond(int status, const HttpHeaders& headers, std::string_view body) {
    if (answered_)
        return;
    answered_ = true;
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    bool hasLength = false;
    for (const auto& [k, v] : headers) {
        if (iequals(k, "Content-Length"))
            hasLength = true;
        head += k + ": " + v + "\r\n";
    }
    if (!hasLength)
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "\r\n";
    head.append(body);
    writeAll(head);
}

void HttpResponder::respond(int status, std::string_view body, std::string_view contentType) {
    respond(status, {{"Content-Type", std::string(contentType)}}, body);
}

void HttpResponder::respondJson(int status, std::string_view json) {
    respond(status, json, "application/json");
}

bool HttpResponder::beginChunked(int status, const HttpHeaders& headers) {
    if (answered_)
        return false;
    answered_ = true;
    chunked_ = true;
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    for (const auto& [k, v] : headers)
        head += k + ": " + v + "\r\n";
    head += "Transfer-Encoding: chunked\r\n\r\n";
    return writeAll(head);
}

bool HttpResponder::sendChunk(std::string_view data) {
    if (!chunked_ || chunkedEnded_ || stopping_->load())
        return false;
    if (data.empty())
        return !closed_;
    char size[32];
    int len = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    std::string frame;
    frame.reserve(static_cast<size_t>(len) + data.size() + 2);
    frame.append(size, static_cast<size_t>(len));
    frame.append(data);
    frame.append("\r\n");
    return writeAll(frame);
}

bool HttpResponder::endChunked() {
    if (!chunked_ || chunkedEnded_)
        return false;
    chunkedEnded_ = true;
    return writeAll("0\r\n\r\n");
}

bool HttpResponder::sendRaw(std::string_view bytes) {
    answered_ = true;
    return writeAll(bytes);
}

bool HttpResponder::pause(std::chrono::milliseconds d) {
    if (stopping_->load())
        return false;
    pollfd fds[1] = {{fd_, POLLRDHUP, 0}};
    auto deadline = std::chrono::steady_clock::now() + d;
    for (;;) {
        // Rounded up: a pause shorter than the next whole millisecond would
        // otherwise end at once.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return !stopping_->load();
        // Short slices so that a stop is noticed promptly.
        int slice = static_cast<int>(std::min<long long>(left.count(), 20));
        int r = ::poll(fds, 1, slice);
        if (r > 0 && (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return false;
        if (stopping_->load())
            return false;
    }
}

void HttpResponder::stall() {
    while (pause(std::chrono::milliseconds(1000))) {
    }
}

void HttpResponder::close() {
    answered_ = true;
    if (!closed_) {
        ::shutdown(fd_, SHUT_RDWR);
        closed_ = true;
    }
}

bool HttpResponder::clientGone() {
    if (closed_)
        return true;
    pollfd fds[1] = {{fd_, POLLRDHUP, 0}};
    return ::poll(fds, 1, 0) > 0 && (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// ---- LocalHttpServer ----

LocalHttpServer::LocalHttpServer(HttpHandler handler) : handler_(std::move(handler)) {
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 64) != 0) {
        ::close(listenFd_);
        throw std::runtime_error(std::string("bind/listen failed: ") + std::strerror(errno));
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer() {
    stop();
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
}

std::string LocalHttpServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LocalHttpServer::setHandler(HttpHandler handler) {
    std::lock_guard lk(mu_);
    handler_ = std::move(handler);
}

std::vector<HttpRequest> LocalHttpServer::requests() const {
    std::lock_guard lk(mu_);
    return requests_;
}

size_t LocalHttpServer::requestCount() const {
    std::lock_guard lk(mu_);
    return requests_.size();
}

bool LocalHttpServer::waitForRequests(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, timeout, [&] { return requests_.size() >= n; });
}

size_t LocalHttpServer::openConnections() const {
    std::lock_guard lk(mu_);
    return liveFds_.size();
}

void LocalHttpServer::clearRequests() {
    std::lock_guard lk(mu_);
    requests_.clear();
}

void LocalHttpServer::stop() {
    if (stopping_.exchange(true))
        return;
    char b = 1;
    (void)!::write(wakeFds_[1], &b, 1);
    if (acceptThread_.joinable())
        acceptThread_.join();
    ::close(listenFd_);
    std::vector<std::thread> threads;
    {
        std::lock_guard lk(mu_);
        // Unblocks a handler stuck in send() towards a client that reads nothing.
        for (int fd : liveFds_)
            ::shutdown(fd, SHUT_RDWR);
        threads.swap(connThreads_);
    }
    for (auto& t : threads)
        t.join();
}

void LocalHttpServer::acceptLoop() {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    while (!stopping_.load()) {
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[1].revents & POLLIN))
            return;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lk(mu_);
        if (stopping_.load()) {
            ::close(fd);
            return;
        }
        liveFds_.push_back(fd);
        connThreads_.emplace_back([this, fd] { serveConnection(fd); });
    }
}

void LocalHttpServer::serveConnection(int fd) {
    ConnReader reader(fd, wakeFds_[0]);
    for (;;) {
        auto requestLine = reader.line();
        if (!requestLine)
            break;
        if (requestLine->empty())
            continue; // stray CRLF between requests
        HttpRequest req;
        {
            auto sp1 = requestLine->find(' ');
            auto sp2 = requestLine->rfind(' ');
            if (sp1 == std::string::npos || sp2 == sp1)
                break;
            req.method = requestLine->substr(0, sp1);
            req.target = requestLine->substr(sp1 + 1, sp2 - sp1 - 1);
            req.version = requestLine->substr(sp2 + 1);
        }
        bool ok = true;
        for (;;) {
            auto h = reader.line();
            if (!h) {
                ok = false;
                break;
            }
            if (h->empty())
                break;
            auto colon = h->find(':');
            if (colon == std::string::npos)
                continue;
            req.headers.emplace_back(trim(std::string_view(*h).substr(0, colon)),
                                     trim(std::string_view(*h).substr(colon + 1)));
        }
        if (!ok)
            break;

        HttpResponder responder(fd, &stopping_);
        if (auto expect = req.header("Expect"); expect && iequals(*expect, "100-continue")) {
            responder.writeAll("HTTP/1.1 100 Continue\r\n\r\n");
        }
        if (auto te = req.header("Transfer-Encoding"); te && iequals(*te, "chunked")) {
            for (;;) {
                auto sizeLine = reader.line();
                if (!sizeLine) {
                    ok = false;
                    break;
                }
                size_t size = std::strtoul(sizeLine->c_str(), nullptr, 16);
                if (size == 0) {
                    // Trailers up to the blank line.
                    while (auto t = reader.line()) {
                        if (t->empty())
                            break;
                    }
                    break;
                }
                auto data = reader.exactly(size + 2);
                if (!data) {
                    ok = false;
                    break;
                }
                req.body.append(*data, 0, size);
            }
        } else if (auto cl = req.header("Content-Length")) {
            size_t n = std::strtoul(cl->c_str(), nullptr, 10);
            auto data = reader.exactly(n);
            if (!data)
                ok = false;
            else
                req.body = std::move(*data);
        }
        if (!ok)
            break;

        HttpHandler handler;
        {
            std::lock_guard lk(mu_);
            requests_.push_back(req);
            handler = handler_;
        }
        cv_.notify_all();

        if (handler) {
            handler(req, responder);
        }
        if (!responder.answered_) {
            responder.respond(500, "no handler answered\n");
        }
        bool keepAlive = !responder.closed_ && (!responder.chunked_ || responder.chunkedEnded_);
        if (auto conn = req.header("Connection"); conn && iequals(*conn, "close"))
            keepAlive = false;
        if (!keepAlive || stopping_.load())
            break;
    }
    std::lock_guard lk(mu_);
    liveFds_.erase(std::remove(liveFds_.begin(), liveFds_.end(), fd), liveFds_.end());
    ::close(fd);
}

} // namespace mirel::testing
