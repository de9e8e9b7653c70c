#include "http_sse/stream.h"

#include <curl/curl.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "http_sse/bounds.h"
#include "http_sse/endpoint.h"
#include "http_sse/model_names.h"
#include "http_sse/wire_style.h"
#include "text/json_text.h"
#include "text/text_util.h"

namespace mirel_server::http_sse {

using nlohmann::json;

namespace {

void ensure_curl_global() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Longest line of the event stream that is read: an event's bound and room
// for its field name and line break.
constexpr size_t kMaxLineBytes = bounds::kMaxEventBytes + 1024;
// How long an error response's body is waited for, for its message.
constexpr std::chrono::milliseconds kErrorBodyWait{2000};

SseError err(SseErrorClass k, std::string detail) {
    SseError e;
    e.kind = k;
    e.detail = std::move(detail);
    return e;
}

bool key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A service's message as the log may carry it: the key, anything that
// starts like one ("sk-...") and any long run of key characters become
// "[REDACTED]".
std::string scrub_message(std::string text, const std::string& key) {
    if (key.size() >= 4) {
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
            text.replace(at, key.size(), "[REDACTED]");
    }
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (!key_char(text[i])) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && key_char(text[end]))
            ++end;
        std::string_view run(text.data() + i, end - i);
        const bool secret_like = run.size() >= 32 || (run.size() >= 8 && run.starts_with("sk-"));
        out += secret_like ? std::string_view("[REDACTED]") : run;
        i = end;
    }
    return out;
}

// What an error response's body says: its "error.message", "message" or
// string "error", else the body itself when it is short text. `v` is the
// body read as JSON (discarded when it is not JSON).
std::string service_message(const json& v, const std::string& body, const std::string& key) {
    std::string message;
    if (v.is_object()) {
        auto e = v.find("error");
        if (e != v.end() && e->is_object() && e->contains("message") && (*e)["message"].is_string())
            message = (*e)["message"].get<std::string>();
        else if (e != v.end() && e->is_string())
            message = e->get<std::string>();
        else if (v.contains("message") && v["message"].is_string())
            message = v["message"].get<std::string>();
    } else if (v.is_discarded()) {
        message = std::string(text::trim(body));
    }
    return scrub_message(std::move(message), key);
}

// The request member an error response's body blames: its "error.param"
// when that is text.
std::string service_param(const json& v) {
    if (!v.is_object())
        return {};
    auto e = v.find("error");
    if (e == v.end() || !e->is_object())
        return {};
    auto param = e->find("param");
    return param != e->end() && param->is_string() ? param->get<std::string>() : std::string();
}

// Whether an error response's body says the key is not valid where its
// status does not: Google's services answer an unknown key with 400
// INVALID_ARGUMENT and the reason "API_KEY_INVALID" among the error's
// details (the body may come wrapped in an array).
bool names_invalid_key(const json& body) {
    const json& v = body.is_array() && !body.empty() ? body[0] : body;
    if (!v.is_object())
        return false;
    auto e = v.find("error");
    if (e == v.end() || !e->is_object())
        return false;
    auto details = e->find("details");
    if (details == e->end() || !details->is_array())
        return false;
    for (const auto& d : *details) {
        if (!d.is_object())
            continue;
        auto reason = d.find("reason");
        if (reason != d.end() && reason->is_string() && *reason == "API_KEY_INVALID")
            return true;
    }
    return false;
}

// The body of a response, read incrementally through a curl multi handle so
// that the caller can pull one line at a time and notice an abort while it
// waits.
class HttpSseSource final : public SseSource {
public:
    HttpSseSource(CancelFlag cancel) : cancel_(std::move(cancel)) {}

    ~HttpSseSource() override {
        if (multi_ && easy_)
            curl_multi_remove_handle(multi_, easy_);
        if (easy_)
            curl_easy_cleanup(easy_);
        if (multi_)
            curl_multi_cleanup(multi_);
        if (headers_)
            curl_slist_free_all(headers_);
    }

    // Starts the request and waits for the response's status line and headers.
    std::expected<void, SseError> start(const std::string& url, const std::string& key, std::string body,
                                        std::chrono::milliseconds deadline) {
        std::vector<std::string> auth;
        if (!key.empty())
            auth.push_back("Authorization: Bearer " + key);
        return start(url, key, auth, std::move(body), deadline);
    }

    // The same with the style's own headers for the key (and its version),
    // and, when `idle` is given, a transfer that moves no byte for that long
    // given up before its deadline.
    std::expected<void, SseError> start(const std::string& url, const std::string& key,
                                        const std::vector<std::string>& style_headers, std::string body,
                                        std::chrono::milliseconds deadline,
                                        std::chrono::milliseconds idle = std::chrono::milliseconds(0)) {
        idle_ = idle;
        last_progress_ = std::chrono::steady_clock::now();
        body_ = std::move(body);
        easy_ = curl_easy_init();
        multi_ = curl_multi_init();
        if (!easy_ || !multi_)
            return std::unexpected(err(SseErrorClass::Network, "curl init failed"));
        headers_ = curl_slist_append(headers_, "Accept: text/event-stream");
        headers_ = curl_slist_append(headers_, "Content-Type: application/json");
        for (const auto& h : style_headers)
            headers_ = curl_slist_append(headers_, h.c_str());
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.c_str());
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        curl_easy_setopt(easy_, CURLOPT_USERAGENT, "mirel-server/0.1.0");
        // Every decoding curl knows (gzip, deflate, ...); chunked bodies are
        // decoded by curl itself.
        curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
        // Certificates are checked against the system trust store; never
        // relaxed. Redirects are not followed, so the key goes nowhere else.
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()));
        curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 8192L);
        curl_easy_setopt(easy_, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpSseSource::on_body);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpSseSource::on_header);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
            return std::unexpected(err(SseErrorClass::Network, "curl multi add failed"));
        }
        while (!headers_done_ && !transfer_done_) {
            if (cancel_->load())
                return std::unexpected(err(SseErrorClass::Cancelled, "aborted"));
            if (auto r = pump(); !r)
                return std::unexpected(r.error());
        }
        if (!headers_done_) {
            return std::unexpected(err(SseErrorClass::Network, transfer_error_text()));
        }
        if (status_ < 300)
            return {};
        SseError e = err(SseErrorClass::Network, "HTTP " + std::to_string(status_));
        if (status_ == 401 || status_ == 403)
            e.kind = SseErrorClass::Auth;
        else if (status_ == 404 || status_ == 429)
            e.kind = SseErrorClass::ModelUnavailable;
        // Redirects are not followed (the key must not travel on), so one
        // ends the stream as a failure instead of an empty reply.
        e.http_status = status_;
        // The body is read as JSON once, for each thing taken from it.
        const std::string error_body = read_error_body();
        if (!error_body.empty() && text::is_valid_utf8(error_body)) {
            const json v = json::parse(error_body, nullptr, false);
            if (status_ == 400 && names_invalid_key(v))
                e.kind = SseErrorClass::Auth;
            e.service_message = service_message(v, error_body, key);
            e.service_param = service_param(v);
        }
        return std::unexpected(std::move(e));
    }

    std::expected<std::optional<std::string>, SseError> next_event() override {
        if (finished_)
            return std::optional<std::string>{};
        // The data lines of one event, joined with "\n" as they come.
        std::string data;
        bool has_data = false;
        for (;;) {
            if (cancel_->load())
                return std::unexpected(err(SseErrorClass::Cancelled, "aborted"));
            auto line = read_line();
            if (!line)
                return std::unexpected(line.error());
            if (!line->has_value()) {
                finished_ = true;
                if (!has_data)
                    return std::optional<std::string>{};
                return dispatch(std::move(data));
            }
            std::string_view l = **line;
            while (!l.empty() && (l.back() == '\r' || l.back() == '\n'))
                l.remove_suffix(1);
            if (l.empty()) {
                if (has_data)
                    return dispatch(std::move(data));
                continue;
            }
            if (l.size() > 4 && l.starts_with("data:")) {
                std::string_view piece = text::trim(l.substr(5));
                // An event that never ends is refused before it eats the memory.
                if (data.size() + piece.size() + 1 > bounds::kMaxEventBytes)
                    return std::unexpected(too_large("event", bounds::kMaxEventBytes));
                if (has_data)
                    data += '\n';
                data += piece;
                has_data = true;
            }
        }
    }

private:
    SseError too_large(const char* what, size_t bound) const {
        SseError e = err(SseErrorClass::TooLarge, bounds::too_large(what, bound));
        e.http_status = status_;
        return e;
    }

    // A failed transfer: too large when the body passed its bound, else
    // what curl says.
    SseError transfer_error() const {
        if (body_too_large_)
            return too_large("body", bounds::kMaxBodyBytes);
        SseError e = err(SseErrorClass::Network, transfer_error_text());
        e.http_status = status_;
        return e;
    }

    // The body of an error response, up to kMaxErrorBodyBytes and for at
    // most kErrorBodyWait.
    std::string read_error_body() {
        error_body_ = true;
        const auto until = std::chrono::steady_clock::now() + kErrorBodyWait;
        while (!transfer_done_ && buf_.size() < bounds::kMaxErrorBodyBytes && !cancel_->load() &&
               std::chrono::steady_clock::now() < until) {
            if (!pump())
                break;
        }
        return std::move(buf_);
    }

    std::optional<std::string> dispatch(std::string joined) {
        if (joined == "[DONE]")
            finished_ = true;
        return joined;
    }

    // One line including its "\n" (the last one of the body may lack it);
    // nullopt at the end of the body. The view stays valid until the next
    // call.
    std::expected<std::optional<std::string_view>, SseError> read_line() {
        // Bytes handed out before are dropped now, not while still in use.
        if (pos_ > 4096 && pos_ * 2 > buf_.size()) {
            buf_.erase(0, pos_);
            pos_ = 0;
        }
        for (;;) {
            auto nl = buf_.find('\n', pos_);
            if (nl != std::string::npos) {
                std::string_view line(buf_.data() + pos_, nl + 1 - pos_);
                pos_ = nl + 1;
                if (!text::is_valid_utf8(line)) {
                    return std::unexpected(err(SseErrorClass::Network, "stream is not UTF-8"));
                }
                return std::optional<std::string_view>(line);
            }
            // (Bytes curl still holds back from the last pull come first.)
            // A body past its bound may have been refused while curl handed
            // over what it held back, which ends no transfer.
            if (body_too_large_)
                return std::unexpected(transfer_error());
            if (transfer_done_ && !paused_) {
                if (transfer_result_ != CURLE_OK)
                    return std::unexpected(transfer_error());
                if (pos_ >= buf_.size())
                    return std::optional<std::string_view>{};
                std::string_view rest(buf_.data() + pos_, buf_.size() - pos_);
                pos_ = buf_.size();
                if (!text::is_valid_utf8(rest)) {
                    return std::unexpected(err(SseErrorClass::Network, "stream is not UTF-8"));
                }
                return std::optional<std::string_view>(rest);
            }
            // A line never ends: refuse it before it eats the memory.
            if (buf_.size() - pos_ > kMaxLineBytes)
                return std::unexpected(too_large("line", kMaxLineBytes));
            if (cancel_->load())
                return std::unexpected(err(SseErrorClass::Cancelled, "aborted"));
            if (auto r = pump(); !r)
                return std::unexpected(r.error());
        }
    }

    // Lets curl move data; waits up to a short slice for the socket so that
    // an abort is seen while the model is silent.
    std::expected<void, SseError> pump() {
        size_t before = buf_.size();
        headers_done_changed_ = false;
        pulled_ = 0;
        if (paused_) {
            // The bytes the last pull handed over have been read: go on. The
            // bytes curl held back arrive right here, also after the
            // transfer itself has ended.
            paused_ = false;
            curl_easy_pause(easy_, CURLPAUSE_CONT);
            if (transfer_done_)
                return {};
        }
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi_, &running);
        if (mc != CURLM_OK)
            return std::unexpected(err(SseErrorClass::Network, curl_multi_strerror(mc)));
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                transfer_done_ = true;
                transfer_result_ = msg->data.result;
            }
        }
        if (transfer_done_ || running == 0) {
            transfer_done_ = true;
            return {};
        }
        const auto now = std::chrono::steady_clock::now();
        if (buf_.size() != before || headers_done_changed_) {
            last_progress_ = now;
        } else if (idle_.count() > 0 && now - last_progress_ > idle_) {
            SseError e = err(SseErrorClass::Network, "no data for " + std::to_string(idle_.count()) + " ms");
            e.http_status = status_;
            return std::unexpected(std::move(e));
        }
        if (buf_.size() == before && !headers_done_changed_) {
            mc = curl_multi_poll(multi_, nullptr, 0, 50, nullptr);
            if (mc != CURLM_OK)
                return std::unexpected(err(SseErrorClass::Network, curl_multi_strerror(mc)));
        }
        return {};
    }

    std::string transfer_error_text() const {
        if (errbuf_[0])
            return errbuf_;
        return curl_easy_strerror(transfer_result_);
    }

    static size_t on_body(char* ptr, size_t size, size_t n, void* ud) {
        auto* self = static_cast<HttpSseSource*>(ud);
        const size_t len = size * n;
        if (self->error_body_) {
            // Enough of an error's body for its message; the rest is not read.
            const size_t room =
                bounds::kMaxErrorBodyBytes - std::min(self->buf_.size(), bounds::kMaxErrorBodyBytes);
            self->buf_.append(ptr, std::min(len, room));
            return len <= room ? len : 0;
        }
        // One pull hands over a bounded amount, however well it was
        // compressed; the transfer waits until the reader wants more.
        if (self->pulled_ >= bounds::kMaxReadAheadBytes) {
            self->paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (self->body_bytes_ + len > bounds::kMaxBodyBytes) {
            self->body_too_large_ = true;
            return 0; // ends the transfer with a write error
        }
        self->body_bytes_ += len;
        self->pulled_ += len;
        self->buf_.append(ptr, len);
        return len;
    }

    static size_t on_header(char* ptr, size_t size, size_t n, void* ud) {
        auto* self = static_cast<HttpSseSource*>(ud);
        std::string_view line(ptr, size * n);
        if (line == "\r\n" || line == "\n") {
            long code = 0;
            curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &code);
            // An interim "100 Continue" is followed by the real response.
            if (code >= 200 || (code >= 0 && code < 100)) {
                self->status_ = code;
                self->headers_done_ = true;
                self->headers_done_changed_ = true;
            }
        }
        return size * n;
    }

    CancelFlag cancel_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::string body_;
    std::string buf_;
    size_t pos_ = 0;
    bool headers_done_ = false;
    bool headers_done_changed_ = false;
    long status_ = 0;
    bool transfer_done_ = false;
    CURLcode transfer_result_ = CURLE_OK;
    bool finished_ = false;
    size_t body_bytes_ = 0; // decoded bytes of the body so far
    size_t pulled_ = 0;     // of them, handed over by the current pull
    bool paused_ = false;   // the transfer waits for the reader
    bool body_too_large_ = false;
    bool error_body_ = false; // reading an error response's body
    // A stream silent for longer than idle_ (when not zero) is given up.
    std::chrono::milliseconds idle_{0};
    std::chrono::steady_clock::time_point last_progress_;
    char errbuf_[CURL_ERROR_SIZE] = {};
};

} // namespace

// ---- factories ----

json prompt_body(const std::string& prompt, const std::optional<std::string>& model) {
    json body = {{"messages", json::array({{{"content", prompt}, {"role", "user"}}})}};
    if (model && !text::is_blank(*model))
        body["model"] = resolve_api_model(model, {});
    return body;
}

EndpointSseFactory::EndpointSseFactory(std::string base_url, std::string api_key, std::string default_model,
                                       std::chrono::milliseconds deadline)
    : base_url_(text::trim(base_url)), api_key_(std::move(api_key)), default_model_(std::move(default_model)),
      deadline_(deadline) {
    ensure_curl_global();
}

std::shared_ptr<EndpointSseFactory> EndpointSseFactory::from_env() {
    return from_env_or_qex_home(std::nullopt);
}

std::shared_ptr<EndpointSseFactory>
EndpointSseFactory::from_env_or_qex_home(const std::optional<std::filesystem::path>& folder) {
    auto settings = endpoint_from_env(folder);
    if (!settings)
        return nullptr;
    return std::make_shared<EndpointSseFactory>(settings->base_url, settings->api_key, settings->model);
}

std::expected<std::unique_ptr<SseSource>, SseError> EndpointSseFactory::open(json body,
                                                                             const CancelFlag& cancel) {
    if (!body.contains("model"))
        body["model"] = default_model_;
    body["stream"] = true;
    if (cancel->load())
        return std::unexpected(err(SseErrorClass::Cancelled, "aborted"));
    if (auto refused = credential_refusal(base_url_, api_key_))
        return std::unexpected(err(SseErrorClass::Auth, std::move(*refused)));
    auto source = std::make_unique<HttpSseSource>(cancel);
    if (auto r = source->start(completions_url(base_url_), api_key_, json_text::compact(body), deadline_);
        !r) {
        return std::unexpected(r.error());
    }
    return source;
}

std::string scrub_secrets(std::string text, const std::string& key) {
    return scrub_message(std::move(text), key);
}

const char* error_class_name(SseErrorClass kind) {
    switch (kind) {
    case SseErrorClass::Cancelled:
        return "cancelled";
    case SseErrorClass::Auth:
        return "auth";
    case SseErrorClass::ModelUnavailable:
        return "model_unavailable";
    case SseErrorClass::Network:
        return "network";
    case SseErrorClass::TooLarge:
        return "too_large";
    }
    return "network";
}

std::expected<std::unique_ptr<SseSource>, SseError>
open_round(const StyleRequest& request, std::string_view base_url, const std::string& api_key,
           const CancelFlag& cancel, std::chrono::milliseconds deadline, std::chrono::milliseconds idle) {
    ensure_curl_global();
    if (cancel->load())
        return std::unexpected(err(SseErrorClass::Cancelled, "aborted"));
    if (auto refused = credential_refusal(text::trim(base_url), api_key))
        return std::unexpected(err(SseErrorClass::Auth, std::move(*refused)));
    auto source = std::make_unique<HttpSseSource>(cancel);
    if (auto r = source->start(request.url, api_key, request.headers, json_text::compact(request.body),
                               deadline, idle);
        !r) {
        SseError e = r.error();
        // "Overloaded" (Anthropic's 529) is the service refusing for now,
        // as a 429 is.
        if (e.kind == SseErrorClass::Network && e.http_status == 529)
            e.kind = SseErrorClass::ModelUnavailable;
        return std::unexpected(std::move(e));
    }
    return source;
}

std::expected<std::unique_ptr<SseSource>, SseError> UnavailableSseFactory::open(json, const CancelFlag&) {
    return std::unexpected(err(SseErrorClass::Auth, "no model endpoint configured"));
}

} // namespace mirel_server::http_sse
