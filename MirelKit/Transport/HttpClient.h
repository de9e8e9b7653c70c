#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace mirel {

using UrlHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// A request as the application's HTTP callers build it.
struct UrlRequest {
    QUrl url;
    QByteArray method = "GET";
    UrlHeaders headers;
    QByteArray body;
    // The whole exchange, connection to last byte.
    std::chrono::milliseconds timeout{60000};
    // A longer body fails the exchange rather than growing without bound.
    qint64 maxResponseBytes = 32 * 1024 * 1024;

    // First header of that name (case-insensitive).
    std::optional<QByteArray> header(const QByteArray& name) const;
};

struct UrlResponse {
    int status = 0; // the HTTP status; 0 for an exchange that was not HTTP
    QUrl url;       // where the response came from (after same-origin redirects)
    UrlHeaders headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray& name) const;
};

// A failed exchange: nothing usable came back.
class HttpError : public std::runtime_error {
public:
    enum class Kind {
        timedOut,      // the time-out passed
        unreachable,   // name lookup or connection failed
        tls,           // TLS handshake or certificate check failed
        refusedTarget, // not https, nor plain http on a loopback address; or a bad request
        bodyTooLarge,  // more than maxResponseBytes
        transport,     // any other failure on the way
    };
    HttpError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// Performs a request and returns the response, or throws (HttpError, or any
// error of the caller's own making in an injected loader). Callers that take
// a loader use HttpClient::perform when none is given.
using UrlLoader = std::function<UrlResponse(const UrlRequest&)>;

// The application's HTTP client over libcurl. Blocking: run it off the user
// interface thread. Safe to call from several threads at once.
//
// Requests carry API keys, so the client only talks TLS with certificate and
// host checks on, or plain HTTP to a loopback address (a gateway on the
// user's own machine). It follows redirects itself, and only within the
// request's origin, so headers never travel to another host; a redirect
// elsewhere comes back as the 3xx response.
namespace HttpClient {
UrlResponse perform(const UrlRequest& request);

// "https" anywhere, or "http" to localhost, 127.0.0.0/8 or ::1.
bool isPermittedTarget(const QUrl& url);
bool isLoopbackHost(const QString& host);
// Same scheme, host and (effective) port.
bool sameOrigin(const QUrl& a, const QUrl& b);
} // namespace HttpClient

} // namespace mirel
