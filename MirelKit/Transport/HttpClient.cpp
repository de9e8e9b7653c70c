#include "Transport/HttpClient.h"

#include <arpa/inet.h>

#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace mirel {

namespace {

constexpr int kMaxRedirects = 5;

std::optional<QByteArray> findHeader(const UrlHeaders& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// curl's global start-up, and OpenSSL's below it, keeps state for the
// thread that runs it, which only that thread's end gives back: it runs
// here, on the main thread as the program starts (before any worker
// exists), not on whichever worker makes the first request, whose state
// would stay behind when the program ends with its pool still alive.
const bool g_curlStarted = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

void initCurlOnce() {
    // A program whose start-up could not start curl tries again here.
    static std::once_flag once;
    std::call_once(once, [] {
        if (!g_curlStarted) {
            curl_global_init(CURL_GLOBAL_DEFAULT);
        }
    });
}

bool hasLineBreakOrNul(const QByteArray& bytes) {
    return bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0');
}

struct Exchange {
    QByteArray body;
    UrlHeaders headers;
    qint64 limit = 0;
    bool overLimit = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    if (ex->body.size() + qint64(n) > ex->limit) {
        ex->overLimit = true;
        return 0; // aborts the transfer
    }
    ex->body.append(data, qsizetype(n));
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    QByteArray line(data, qsizetype(n));
    if (line.startsWith("HTTP/")) {
        ex->headers.clear(); // a new response (after 1xx) starts over
        return n;
    }
    const auto colon = line.indexOf(':');
    if (colon > 0) {
        ex->headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return n;
}

HttpError::Kind kindOf(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::Kind::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return HttpError::Kind::unreachable;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return HttpError::Kind::tls;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HttpError::Kind::refusedTarget;
    default:
        return HttpError::Kind::transport;
    }
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One exchange without following redirects.
UrlResponse performOnce(const UrlRequest& request, const QUrl& url, std::chrono::milliseconds remaining) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        throw HttpError(HttpError::Kind::transport, "could not create an HTTP handle");
    }
    CURL* h = curl.get();
    const QByteArray urlText = url.toEncoded();
    Exchange ex;
    ex.limit = request.maxResponseBytes;
    char errorText[CURL_ERROR_SIZE] = {0};

    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    for (const auto& [name, value] : request.headers) {
        const QByteArray line = name + ": " + value;
        curl_slist* next = curl_slist_append(headerList.get(), line.constData());
        if (!next) {
            throw HttpError(HttpError::Kind::transport, "out of memory");
        }
        (void)headerList.release();
        headerList.reset(next);
    }

    curl_easy_setopt(h, CURLOPT_URL, urlText.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                     long(std::max<std::chrono::milliseconds::rep>(1, remaining.count())));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, ""); // whatever this libcurl can decode
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    if (headerList) {
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
    }
    const QByteArray method = request.method.toUpper();
    if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || !request.body.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        if (method != "POST") {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
        }
    }

    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        if (ex.overLimit) {
            throw HttpError(HttpError::Kind::bodyTooLarge, "response body over the size limit");
        }
        const std::string detail = errorText[0] ? errorText : curl_easy_strerror(rc);
        throw HttpError(kindOf(rc), detail);
    }

    UrlResponse response;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = int(status);
    response.url = url;
    response.headers = std::move(ex.headers);
    response.body = std::move(ex.body);
    return response;
}

} // namespace

std::optional<QByteArray> UrlRequest::header(const QByteArray& name) const {
    return findHeader(headers, name);
}
std::optional<QByteArray> UrlResponse::header(const QByteArray& name) const {
    return findHeader(headers, name);
}

namespace HttpClient {

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1")) {
        return true;
    }
    in_addr v4{};
    const QByteArray text = host.toLatin1();
    if (inet_pton(AF_INET, text.constData(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    return false;
}

bool isPermittedTarget(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    const QString scheme = a.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

UrlResponse perform(const UrlRequest& request) {
    if (!isPermittedTarget(request.url)) {
        throw HttpError(HttpError::Kind::refusedTarget,
                        "only https, or plain http to a loopback address, may carry a request");
    }
    for (const auto& [name, value] : request.headers) {
        if (name.isEmpty() || hasLineBreakOrNul(name) || name.contains(':') || hasLineBreakOrNul(value)) {
            throw HttpError(HttpError::Kind::refusedTarget, "header with a line break or bad name");
        }
    }
    initCurlOnce();

    const auto deadline = std::chrono::steady_clock::now() + request.timeout;
    QUrl url = request.url;
    const QByteArray method = request.method.toUpper();
    const bool mayFollow = method == "GET" || method == "HEAD";
    for (int hop = 0;; ++hop) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) {
            throw HttpError(HttpError::Kind::timedOut, "time-out before the redirect could be followed");
        }
        UrlResponse response = performOnce(request, url, remaining);
        const bool redirect = response.status == 301 || response.status == 302 || response.status == 303 ||
                              response.status == 307 || response.status == 308;
        if (!redirect || !mayFollow || hop >= kMaxRedirects) {
            return response;
        }
        const auto location = response.header("Location");
        if (!location) {
            return response;
        }
        const QUrl next = url.resolved(QUrl::fromEncoded(location->trimmed()));
        // Another origin never sees the request's headers (its key among them).
        if (!next.isValid() || !sameOrigin(url, next)) {
            return response;
        }
        url = next;
    }
}

} // namespace HttpClient

} // namespace mirel
