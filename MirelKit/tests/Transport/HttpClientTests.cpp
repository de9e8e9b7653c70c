#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "LocalHttpServer.h"
#include "Transport/HttpClient.h"

using namespace mirel;
using mirel::testing::HttpResponder;
using mirel::testing::LocalHttpServer;
namespace mt = mirel::testing;
using namespace std::chrono_literals;

namespace {

QUrl at(const LocalHttpServer& server, const std::string& path) {
    return QUrl(QString::fromStdString(server.baseUrl() + path));
}

HttpError::Kind failureKind(const UrlRequest& request) {
    try {
        HttpClient::perform(request);
    } catch (const HttpError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "the request succeeded";
    return HttpError::Kind::transport;
}

// Accepts one connection and answers whatever arrives with plain text: what
// a TLS client meets when an address speaks no TLS.
class PlainTextListener {
public:
    PlainTextListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("listener set-up failed");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c >= 0) {
                char buf[512];
                (void)::read(c, buf, sizeof buf);
                const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
                (void)::write(c, reply, sizeof reply - 1);
                ::close(c);
            }
        });
    }
    ~PlainTextListener() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

} // namespace

TEST(HttpClient, SendsHeadersAndReadsStatusHeadersAndBody) {
    LocalHttpServer server([](const mt::HttpRequest& req, HttpResponder& res) {
        if (req.method == "POST") {
            res.respond(201, {{"Content-Type", "application/json"}}, "got:" + req.body);
        } else {
            res.respond(404, {{"X-Reason", "nothing here"}}, "{}");
        }
    });
    UrlRequest get;
    get.url = at(server, "/v1/models?x=1");
    get.headers = {{"Authorization", "Bearer k-1"}, {"anthropic-version", "2023-06-01"}};
    const auto r = HttpClient::perform(get);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.header("x-reason"), QByteArray("nothing here"));
    EXPECT_EQ(r.body, "{}");

    UrlRequest post;
    post.url = at(server, "/p");
    post.method = "POST";
    post.body = "payload";
    const auto p = HttpClient::perform(post);
    EXPECT_EQ(p.status, 201);
    EXPECT_EQ(p.body, "got:payload");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/v1/models?x=1");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer k-1");
    EXPECT_EQ(seen[0].header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(seen[1].body, "payload");
}

TEST(HttpClient, FollowsRedirectsOnlyWithinTheOrigin) {
    LocalHttpServer elsewhere([](const mt::HttpRequest&, HttpResponder& res) { res.respond(200, "leaked"); });
    const std::string elsewhereUrl = elsewhere.baseUrl() + "/steal";
    LocalHttpServer server([&](const mt::HttpRequest& req, HttpResponder& res) {
        if (req.path() == "/old") {
            res.respond(301, {{"Location", "/new"}}, "");
        } else if (req.path() == "/new") {
            res.respond(200, "moved here");
        } else if (req.path() == "/away") {
            res.respond(302, {{"Location", elsewhereUrl}}, "");
        } else if (req.path() == "/loop") {
            res.respond(302, {{"Location", "/loop"}}, "");
        } else {
            res.respond(404, "");
        }
    });

    UrlRequest same;
    same.url = at(server, "/old");
    same.headers = {{"x-api-key", "secret-key"}};
    const auto moved = HttpClient::perform(same);
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(moved.body, "moved here");
    EXPECT_EQ(moved.url.path(), "/new");
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].header("x-api-key"), "secret-key");

    UrlRequest away = same;
    away.url = at(server, "/away");
    const auto kept = HttpClient::perform(away);
    EXPECT_EQ(kept.status, 302) << "a redirect to another origin comes back unfollowed";
    EXPECT_EQ(elsewhere.requestCount(), 0u);

    server.clearRequests();
    UrlRequest loop = same;
    loop.url = at(server, "/loop");
    EXPECT_EQ(HttpClient::perform(loop).status, 302);
    EXPECT_EQ(server.requestCount(), 6u) << "the first request and five follows";
}

TEST(HttpClient, RefusesTargetsThatWouldExposeTheRequest) {
    struct Case {
        const char* url;
        bool permitted;
    };
    const Case cases[] = {
        {"https://api.example.test/v1", true},
        {"http://127.0.0.1:8045/v1", true},
        {"http://127.1.2.3/", true},
        {"http://localhost:9/", true},
        {"http://[::1]:9/", true},
        {"http://api.example.test/v1", false},
        {"http://128.0.0.1/", false},
        {"http://127.0.0.1.example.test/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"/v1/models", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(HttpClient::isPermittedTarget(url), c.permitted);
        if (!c.permitted) {
            UrlRequest r;
            r.url = url;
            EXPECT_EQ(failureKind(r), HttpError::Kind::refusedTarget);
        }
    }

    LocalHttpServer server([](const mt::HttpRequest&, HttpResponder& res) { res.respond(200, "ok"); });
    for (const QByteArray& bad :
         {QByteArray("k\r\nX-Injected: 1"), QByteArray("k\n"), QByteArray("a\0b", 3)}) {
        UrlRequest r;
        r.url = at(server, "/");
        r.headers = {{"Authorization", "Bearer " + bad}};
        EXPECT_EQ(failureKind(r), HttpError::Kind::refusedTarget);
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(HttpClient, ReportsEachTransportFailureForWhatItIs) {
    LocalHttpServer server([](const mt::HttpRequest& req, HttpResponder& res) {
        if (req.path() == "/stall") {
            res.stall();
        } else if (req.path() == "/big") {
            res.respond(200, std::string(4096, 'x'));
        } else {
            res.close();
        }
    });

    UrlRequest stalled;
    stalled.url = at(server, "/stall");
    stalled.timeout = 300ms;
    EXPECT_EQ(failureKind(stalled), HttpError::Kind::timedOut);

    UrlRequest big;
    big.url = at(server, "/big");
    big.maxResponseBytes = 1000;
    EXPECT_EQ(failureKind(big), HttpError::Kind::bodyTooLarge);
    big.maxResponseBytes = 4096;
    EXPECT_EQ(HttpClient::perform(big).body.size(), 4096);

    UrlRequest dropped;
    dropped.url = at(server, "/drop");
    EXPECT_EQ(failureKind(dropped), HttpError::Kind::transport);

    // TLS is never skipped: an address that answers in plain text fails the
    // handshake instead of being read as HTTP.
    PlainTextListener plain;
    UrlRequest tls;
    tls.url = QUrl(QString::fromStdString("https://127.0.0.1:" + std::to_string(plain.port()) + "/"));
    tls.timeout = 20s;
    EXPECT_EQ(failureKind(tls), HttpError::Kind::tls);

    uint16_t closedPort = 0;
    {
        LocalHttpServer gone;
        closedPort = gone.port();
    }
    UrlRequest refused;
    refused.url = QUrl(QString::fromStdString("http://127.0.0.1:" + std::to_string(closedPort) + "/"));
    EXPECT_EQ(failureKind(refused), HttpError::Kind::unreachable);
}
