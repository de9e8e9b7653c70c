#include "http_sse.h"

#include <curl/curl.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "text_util.h"

namespace mirel_server::http_sse {

using nlohmann::json;

namespace {

// An environment value, or nullopt when unset or not valid UTF-8.
std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v)
        return std::nullopt;
    std::string s(v);
    if (!text::is_valid_utf8(s))
        return std::nullopt;
    return s;
}

bool starts_with(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}
bool ends_with(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

void ensure_curl_global() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Longest line of the event stream that is read; a tool call carrying a
// whole file stays far below it.
constexpr size_t kMaxLineBytes = 32u * 1024 * 1024;

SseError err(SseErrorClass k, std::string detail) {
    return SseError{k, std::move(detail)};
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
        body_ = std::move(body);
        easy_ = curl_easy_init();
        multi_ = curl_multi_init();
        if (!easy_ || !multi_)
            return std::unexpected(err(SseErrorClass::Network, "curl init failed"));
        headers_ = curl_slist_append(headers_, "Accept: text/event-stream");
        headers_ = curl_slist_append(headers_, "Content-Type: application/json");
        if (!key.empty()) {
            std::string auth = "Authorization: Bearer " + key;
            headers_ = curl_slist_append(headers_, auth.c_str());
        }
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
        if (status_ == 401 || status_ == 403) {
            return std::unexpected(err(SseErrorClass::Auth, "HTTP " + std::to_string(status_)));
        }
        if (status_ == 404 || status_ == 429) {
            return std::unexpected(err(SseErrorClass::ModelUnavailable, "HTTP " + std::to_string(status_)));
        }
        // Redirects are not followed (the key must not travel on), so one
        // ends the stream as a failure instead of an empty reply.
        if (status_ >= 300) {
            return std::unexpected(err(SseErrorClass::Network, "HTTP " + std::to_string(status_)));
        }
        return {};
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
            if (l.size() > 4 && starts_with(l, "data:")) {
                if (has_data)
                    data += '\n';
                data += text::trim(l.substr(5));
                has_data = true;
            }
        }
    }

private:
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
            if (transfer_done_) {
                if (transfer_result_ != CURLE_OK) {
                    return std::unexpected(err(SseErrorClass::Network, transfer_error_text()));
                }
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
                return std::unexpected(err(SseErrorClass::Network, "stream line too long"));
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
        self->buf_.append(ptr, size * n);
        return size * n;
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
    char errbuf_[CURL_ERROR_SIZE] = {};
};

} // namespace

// ---- free functions ----

std::string completions_url(std::string_view base) {
    std::string_view b = text::trim(base);
    while (!b.empty() && b.back() == '/')
        b.remove_suffix(1);
    constexpr std::string_view suffix = "/chat/completions";
    if (b.size() > suffix.size() && ends_with(b, suffix))
        return std::string(b);
    if (ends_with(b, "/v1"))
        return std::string(b) + std::string(suffix);
    return std::string(b) + "/v1" + std::string(suffix);
}

std::string resolve_api_model(const std::optional<std::string>& requested, std::string_view default_model) {
    if (!requested || text::is_blank(*requested))
        return std::string(default_model);
    std::string trimmed(text::trim(*requested));
    std::string lower = text::ascii_lower(trimmed);
    if (lower == "tarnwell-m5-pro")
        return "tarnwell-reasoner";
    if (lower == "tarnwell-m5.1-lite" || lower == "tarnwell-lite")
        return "tarnwell-chat";
    return trimmed;
}

std::optional<std::string> parse_qex_credentials_yaml(std::string_view content, std::string_view name) {
    if (name.empty())
        return std::nullopt;
    bool in_section = false;
    size_t start = 0;
    while (start <= content.size()) {
        size_t nl = content.find('\n', start);
        std::string_view line;
        if (nl == std::string_view::npos) {
            line = content.substr(start);
        } else {
            line = content.substr(start, nl - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
        }
        start = nl == std::string_view::npos ? content.size() + 1 : nl + 1;

        std::string_view t = text::trim_end(line);
        if (t == "refs:" || (starts_with(t, "refs:") && starts_with(text::trim(t.substr(5)), "#"))) {
            in_section = true;
            continue;
        }
        if (!in_section)
            continue;
        if (!line.empty() && line[0] != '#' && text::trim_start(line).size() == line.size()) {
            // A line starting in the first column ends the section.
            in_section = false;
            continue;
        }
        std::string_view trimmed = text::trim(line);
        size_t colon = trimmed.find(':');
        if (colon == std::string_view::npos || colon == 0)
            continue;
        if (text::trim(trimmed.substr(0, colon)) != name)
            continue;
        std::string_view value = text::trim(trimmed.substr(colon + 1));
        if (value.empty() || value[0] == '#')
            return std::nullopt;
        if (text::scalar_count(value) > 1 && (value[0] == '"' || value[0] == '\'') &&
            value.back() == value[0]) {
            std::string_view inside = text::trim(value.substr(1, value.size() - 2));
            if (inside.empty())
                return std::nullopt;
            return std::string(inside);
        }
        return std::string(value);
    }
    return std::nullopt;
}

bool is_loopback_url(std::string_view url) {
    auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return false;
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    std::string host;
    if (!rest.empty() && rest[0] == '[') {
        auto close = rest.find(']');
        if (close == std::string_view::npos)
            return false;
        host = std::string(rest.substr(1, close - 1));
    } else {
        host = std::string(rest.substr(0, rest.find(':')));
    }
    host = text::ascii_lower(host);
    if (host == "localhost" || host == "::1")
        return true;
    // 127.0.0.0/8 written as a dotted quad.
    if (!starts_with(host, "127."))
        return false;
    int parts = 0;
    size_t i = 0;
    while (i <= host.size()) {
        size_t dot = host.find('.', i);
        std::string_view p =
            std::string_view(host).substr(i, dot == std::string::npos ? std::string::npos : dot - i);
        if (p.empty() || p.size() > 3)
            return false;
        for (char c : p) {
            if (c < '0' || c > '9')
                return false;
        }
        if (std::stoi(std::string(p)) > 255)
            return false;
        ++parts;
        if (dot == std::string::npos)
            break;
        i = dot + 1;
    }
    return parts == 4;
}

namespace {

// The reading of a payload on its DOM: the reference for the fast path.
Payload parse_payload_dom(std::string_view p) {
    json v = json::parse(p.begin(), p.end(), nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded() || !v.is_object())
        return Skip{};
    auto choices = v.find("choices");
    if (choices == v.end() || !choices->is_array() || choices->empty())
        return Skip{};
    const json& first = (*choices)[0];
    if (!first.is_object())
        return Skip{};
    auto delta = first.find("delta");
    if (delta == first.end() || !delta->is_object())
        return Skip{};
    if (auto c = delta->find("content");
        c != delta->end() && c->is_string() && !c->get_ref<const std::string&>().empty()) {
        return TextDelta{c->get<std::string>()};
    }
    auto calls = delta->find("tool_calls");
    if (calls == delta->end() || !calls->is_array() || calls->empty())
        return Skip{};
    const json& call = (*calls)[0];
    if (!call.is_object())
        return Skip{};
    ToolCall out;
    auto id = call.find("id");
    out.call_id = id != call.end() && id->is_string() ? id->get<std::string>() : "call_0";
    auto fn = call.find("function");
    if (fn == call.end())
        return Skip{};
    if (fn->is_object()) {
        if (auto n = fn->find("name"); n != fn->end() && n->is_string())
            out.name = n->get<std::string>();
        if (auto a = fn->find("arguments"); a != fn->end() && a->is_string())
            out.arguments = a->get<std::string>();
    }
    if (out.name.empty())
        return Skip{};
    return out;
}

// The same reading in one pass over the text without building a document:
// a model reply is thousands of these payloads. It only notes the members
// the reading looks at; where one of those appears twice in its object (the
// document keeps the last) it gives up and the DOM reading decides.
class PayloadSax {
public:
    using string_t = json::string_t;
    enum class Role : uint8_t { other, root, choices, choice0, delta, calls, call0, function };
    enum class Type : uint8_t { none, string, object, array, other };

    bool ambiguous = false;
    bool root_object = false;
    Type choices = Type::none;
    size_t choices_count = 0;
    Type choice0 = Type::none;
    Type delta = Type::none;
    Type content = Type::none;
    std::string content_text;
    Type calls = Type::none;
    size_t calls_count = 0;
    Type call0 = Type::none;
    Type id = Type::none;
    std::string id_text;
    Type function = Type::none;
    Type name = Type::none;
    std::string name_text;
    Type arguments = Type::none;
    std::string arguments_text;

    bool null() { return scalar(Type::other, nullptr); }
    bool boolean(bool) { return scalar(Type::other, nullptr); }
    bool number_integer(json::number_integer_t) { return scalar(Type::other, nullptr); }
    bool number_unsigned(json::number_unsigned_t) { return scalar(Type::other, nullptr); }
    bool number_float(json::number_float_t, const string_t&) { return scalar(Type::other, nullptr); }
    bool string(string_t& v) { return scalar(Type::string, &v); }
    bool binary(json::binary_t&) { return scalar(Type::other, nullptr); }
    bool start_object(std::size_t) { return open(Type::object); }
    bool start_array(std::size_t) { return open(Type::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& k) {
        Frame& f = stack_.back();
        f.key = Key::other;
        switch (f.role) {
        case Role::root:
            f.key = pick(k, "choices", Key::choices, f);
            break;
        case Role::choice0:
            f.key = pick(k, "delta", Key::delta, f);
            break;
        case Role::delta:
            f.key = pick(k, "content", Key::content, f);
            if (f.key == Key::other)
                f.key = pick(k, "tool_calls", Key::tool_calls, f);
            break;
        case Role::call0:
            f.key = pick(k, "id", Key::id, f);
            if (f.key == Key::other)
                f.key = pick(k, "function", Key::function, f);
            break;
        case Role::function:
            f.key = pick(k, "name", Key::name, f);
            if (f.key == Key::other)
                f.key = pick(k, "arguments", Key::arguments, f);
            break;
        default:
            break;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class Key : uint8_t { other, choices, delta, content, tool_calls, id, function, name, arguments };
    struct Frame {
        Role role;
        bool is_array;
        Key key = Key::other;
        size_t elements = 0; // arrays: values seen so far
        uint16_t seen = 0;   // objects: bit per noted key
    };

    Key pick(const string_t& k, const char* want, Key key, Frame& f) {
        if (k != want)
            return Key::other;
        uint16_t bit = static_cast<uint16_t>(1u << static_cast<unsigned>(key));
        if (f.seen & bit)
            ambiguous = true;
        f.seen |= bit;
        return key;
    }

    // Which member of the reading a value that starts now is, and of what type.
    Role place(Type t, string_t* v) {
        if (stack_.empty()) {
            root_object = t == Type::object;
            return t == Type::object ? Role::root : Role::other;
        }
        Frame& f = stack_.back();
        size_t index = f.is_array ? f.elements++ : 0;
        switch (f.role) {
        case Role::root:
            if (f.key == Key::choices) {
                choices = t;
                choices_count = 0;
                return t == Type::array ? Role::choices : Role::other;
            }
            break;
        case Role::choices:
            ++choices_count;
            if (index == 0) {
                choice0 = t;
                return t == Type::object ? Role::choice0 : Role::other;
            }
            break;
        case Role::choice0:
            if (f.key == Key::delta) {
                delta = t;
                return t == Type::object ? Role::delta : Role::other;
            }
            break;
        case Role::delta:
            if (f.key == Key::content) {
                content = t;
                if (v)
                    content_text = *v;
            } else if (f.key == Key::tool_calls) {
                calls = t;
                calls_count = 0;
                return t == Type::array ? Role::calls : Role::other;
            }
            break;
        case Role::calls:
            ++calls_count;
            if (index == 0) {
                call0 = t;
                return t == Type::object ? Role::call0 : Role::other;
            }
            break;
        case Role::call0:
            if (f.key == Key::id) {
                id = t;
                if (v)
                    id_text = *v;
            } else if (f.key == Key::function) {
                function = t;
                return t == Type::object ? Role::function : Role::other;
            }
            break;
        case Role::function:
            if (f.key == Key::name) {
                name = t;
                if (v)
                    name_text = *v;
            } else if (f.key == Key::arguments) {
                arguments = t;
                if (v)
                    arguments_text = *v;
            }
            break;
        default:
            break;
        }
        return Role::other;
    }

    bool scalar(Type t, string_t* v) {
        place(t, v);
        return true;
    }
    bool open(Type t) {
        Role r = place(t, nullptr);
        stack_.push_back(Frame{r, t == Type::array});
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    std::vector<Frame> stack_;
};

} // namespace

Payload parse_openai_sse_data(std::string_view payload) {
    std::string_view p = text::trim(payload);
    if (p == "[DONE]")
        return Done{};
    if (p.empty())
        return Skip{};
    PayloadSax sax;
    if (!json::sax_parse(p.begin(), p.end(), &sax))
        return Skip{};
    if (sax.ambiguous)
        return parse_payload_dom(p);
    using T = PayloadSax::Type;
    if (!sax.root_object || sax.choices != T::array || sax.choices_count == 0 || sax.choice0 != T::object ||
        sax.delta != T::object)
        return Skip{};
    if (sax.content == T::string && !sax.content_text.empty())
        return TextDelta{std::move(sax.content_text)};
    if (sax.calls != T::array || sax.calls_count == 0 || sax.call0 != T::object)
        return Skip{};
    if (sax.function == T::none)
        return Skip{};
    ToolCall out;
    out.call_id = sax.id == T::string ? std::move(sax.id_text) : "call_0";
    if (sax.name == T::string)
        out.name = std::move(sax.name_text);
    if (sax.arguments == T::string)
        out.arguments = std::move(sax.arguments_text);
    if (out.name.empty())
        return Skip{};
    return out;
}

// ---- factories ----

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
    std::string model = env_text("MIREL_LLM_MODEL").value_or(std::string(kDefaultModel));
    if (auto base = env_text("MIREL_LLM_BASE_URL"); base && !text::is_blank(*base)) {
        std::string b(text::trim(*base));
        std::string key = env_text("MIREL_LLM_API_KEY").value_or("");
        if (starts_with(b, "https://") && text::is_blank(key))
            return nullptr;
        return std::make_shared<EndpointSseFactory>(b, key, model);
    }
    std::filesystem::path dir;
    const char* home_raw = std::getenv("HOME");
    std::string home = home_raw ? home_raw : ".";
    std::filesystem::path home_qex = std::filesystem::path(home) / ".qex";
    if (folder) {
        dir = *folder;
    } else if (auto q = env_text("QEX_HOME")) {
        dir = text::is_blank(*q) ? home_qex : std::filesystem::path(std::string(text::trim(*q)));
    } else if (auto m = env_text("MIREL_QEX_HOME")) {
        dir = text::is_blank(*m) ? home_qex : std::filesystem::path(std::string(text::trim(*m)));
    } else {
        dir = home_qex;
    }
    std::ifstream in(dir / ".credentials.yaml", std::ios::binary);
    if (!in)
        return nullptr;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        return nullptr;
    std::string content = ss.str();
    if (!text::is_valid_utf8(content))
        return nullptr;
    auto key = parse_qex_credentials_yaml(content, kKeyFileEntry);
    if (!key)
        return nullptr;
    return std::make_shared<EndpointSseFactory>(std::string(kDefaultEndpoint), *key, model);
}

std::expected<std::unique_ptr<SseSource>, SseError> EndpointSseFactory::open(const std::string& prompt,
                                                                             const CancelFlag& cancel) {
    return open_stream(prompt, std::nullopt, cancel);
}

std::expected<std::unique_ptr<SseSource>, SseError>
EndpointSseFactory::open_with_model(const std::string& prompt, const std::optional<std::string>& model,
                                    const CancelFlag& cancel) {
    return open_stream(prompt, model, cancel);
}

std::expected<std::unique_ptr<SseSource>, SseError>
EndpointSseFactory::open_stream(const std::string& prompt, const std::optional<std::string>& requested,
                                const CancelFlag& cancel) {
    if (cancel->load())
        return std::unexpected(err(SseErrorClass::Cancelled, "aborted"));
    bool https = starts_with(base_url_, "https://");
    if (https && text::is_blank(api_key_))
        return std::unexpected(err(SseErrorClass::Auth, "no API key"));
    // A key travels in the clear only to this machine.
    bool secure_scheme = starts_with(text::ascii_lower(base_url_), "https://");
    if (!secure_scheme && !api_key_.empty() && !is_loopback_url(base_url_)) {
        return std::unexpected(err(SseErrorClass::Auth, "refusing to send the key over plain HTTP"));
    }
    std::string model = resolve_api_model(requested, default_model_);
    std::string url = completions_url(base_url_);
    json body = {{"messages", json::array({{{"content", prompt}, {"role", "user"}}})},
                 {"model", model},
                 {"stream", true}};
    auto source = std::make_unique<HttpSseSource>(cancel);
    if (auto r = source->start(url, api_key_, body.dump(-1, ' ', false, json::error_handler_t::replace),
                               deadline_);
        !r) {
        return std::unexpected(r.error());
    }
    return source;
}

std::expected<std::unique_ptr<SseSource>, SseError> UnavailableSseFactory::open(const std::string&,
                                                                                const CancelFlag&) {
    return std::unexpected(err(SseErrorClass::Auth, "no model endpoint configured"));
}

std::expected<std::unique_ptr<SseSource>, SseError>
UnavailableSseFactory::open_with_model(const std::string&, const std::optional<std::string>&,
                                       const CancelFlag&) {
    return std::unexpected(err(SseErrorClass::Auth, "no model endpoint configured"));
}

} // namespace mirel_server::http_sse
