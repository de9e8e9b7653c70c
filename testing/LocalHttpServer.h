#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace mirel::testing {

// One request as the server received it.
struct HttpRequest {
    std::string method;
    std::string target;                                       // path and query, as sent ("/v1/models?x=1")
    std::string version;                                      // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers; // in arrival order
    std::string body; // de-chunked when the client sent a chunked body

    // The path without its query.
    std::string path() const;
    // First header of that name (case-insensitive), if any.
    std::optional<std::string> header(std::string_view name) const;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The answering side of one request, handed to the handler. Either call
// `respond` once, or `beginChunked` followed by `sendChunk`s and `endChunked`
// (or `close` to end early). A handler that returns without answering gets a
// 500; one that began a chunked body and did not end it has its connection
// closed, which the client sees as a truncated body.
class HttpResponder {
public:
    // A whole response with Content-Length.
    void respond(int status, const HttpHeaders& headers, std::string_view body);
    void respond(int status, std::string_view body, std::string_view contentType = "text/plain");
    void respondJson(int status, std::string_view json);

    // Streaming: status line and headers with Transfer-Encoding: chunked.
    bool beginChunked(int status, const HttpHeaders& headers);
    // One chunk (empty data sends nothing). False once the client has gone
    // or the server is stopping.
    bool sendChunk(std::string_view data);
    // The terminating zero-length chunk.
    bool endChunked();

    // Bytes straight onto the socket, for malformed replies.
    bool sendRaw(std::string_view bytes);

    // Waits `d`, returning early (false) when the server stops or the client
    // goes away. For pacing a stream.
    bool pause(std::chrono::milliseconds d);
    // Sends nothing more until the client closes the connection or the
    // server stops: a stalled response.
    void stall();
    // Ends the connection now (mid-response if one was begun).
    void close();

    bool clientGone();

private:
    friend class LocalHttpServer;
    HttpResponder(int fd, const std::atomic<bool>* stopping) : fd_(fd), stopping_(stopping) {}
    bool writeAll(std::string_view bytes);

    int fd_;
    const std::atomic<bool>* stopping_;
    bool answered_ = false;
    bool chunked_ = false;
    bool chunkedEnded_ = false;
    bool closed_ = false;
};

using HttpHandler = std::function<void(const HttpRequest&, HttpResponder&)>;

// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port for tests that
// stand in for remote services. Each connection is served on its own thread
// (keep-alive honoured); every request is recorded before its handler runs.
// The destructor stops the server and joins every thread, unblocking
// handlers that pause or stall.
class LocalHttpServer {
public:
    explicit LocalHttpServer(HttpHandler handler = {});
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;

    void setHandler(HttpHandler handler);

    std::vector<HttpRequest> requests() const;
    size_t requestCount() const;
    // Waits until at least `n` requests have arrived.
    bool waitForRequests(size_t n, std::chrono::milliseconds timeout) const;
    // Connections currently open (a client that keeps one alive counts).
    size_t openConnections() const;
    void clearRequests();

    void stop();

private:
    void acceptLoop();
    void serveConnection(int fd);

    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    HttpHandler handler_;
    std::vector<HttpRequest> requests_;
    std::vector<int> liveFds_;
    std::vector<std::thread> connThreads_;
    std::thread acceptThread_;
};

} // namespace mirel::testing
