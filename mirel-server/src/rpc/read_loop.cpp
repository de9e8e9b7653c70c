#include "rpc/read_loop.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

#include "log/logutil.h"
#include "rpc/approval_request.h"
#include "rpc/dispatcher.h"
#include "rpc/kind_extension.h"
#include "system/proc_stats.h"
#include "text/text_util.h"

namespace mirel_server::rpc {

namespace {

constexpr const char* kModule = "runtime.uds";

// The bytes every connection holds for its current line, against
// kMaxBufferedLineBytes.
std::atomic<size_t> g_buffered_line_bytes{0};

// The bytes of one connection's current line. Its room is taken from the
// shared budget before it grows and given back when the line is done.
class LineBuffer {
public:
    LineBuffer() = default;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    // Every byte of the reservation goes back, the kept room included: a
    // connection that ends must leave the budget as it found it.
    ~LineBuffer() { g_buffered_line_bytes.fetch_sub(reserved_); }

    // False, and nothing appended, when the budget has no room left for it.
    bool append(std::string_view piece) {
        const size_t needed = text_.size() + piece.size();
        if (needed > reserved_) {
            const size_t grown =
                std::max(needed, std::min(std::max<size_t>(reserved_ * 2, 8192), kMaxLineBytes));
            if (!take(grown - reserved_))
                return false;
            text_.reserve(grown);
            reserved_ = grown;
        }
        text_.append(piece);
        return true;
    }
    // Empties the line; a large buffer is given back rather than kept, and
    // the allocator is told to return the freed pages to the system (a huge
    // line would otherwise leave the process that much larger for good).
    void clear() {
        text_.clear();
        if (reserved_ > kKeptBytes) {
            std::string().swap(text_);
            g_buffered_line_bytes.fetch_sub(reserved_);
            reserved_ = 0;
            proc::give_back_free_memory();
        }
    }
    const std::string& text() const { return text_; }
    size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

private:
    // What a connection may keep between lines without giving it back.
    static constexpr size_t kKeptBytes = 64u * 1024;

    static bool take(size_t bytes) {
        size_t now = g_buffered_line_bytes.load();
        do {
            if (now + bytes > kMaxBufferedLineBytes)
                return false;
        } while (!g_buffered_line_bytes.compare_exchange_weak(now, now + bytes));
        return true;
    }

    std::string text_;
    size_t reserved_ = 0;
};

// Nesting depth of the arrays and objects in `text`, stopping early once it
// passes `limit`; string contents are skipped.
int nesting_depth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit) {
                    return deepest;
                }
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

enum class LineOutcome { Continue, Close };

std::expected<LineOutcome, std::string> serve_line(std::string_view line,
                                                   const std::shared_ptr<Connection>& conn,
                                                   const std::shared_ptr<const Services>& services) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (!text::is_valid_utf8(line)) {
        return std::unexpected(std::string("line is not valid UTF-8"));
    }
    line = text::trim(line);
    if (line.empty()) {
        return LineOutcome::Continue;
    }
    json value = parse_line(line);

    // An answer to one of the engine's own requests: a text id and no method.
    if (value.is_object() && !value.contains("method")) {
        auto id = value.find("id");
        if (id != value.end() && id->is_string()) {
            conn->pending().route(id->get<std::string>(), value);
            return LineOutcome::Continue;
        }
    }

    Request request;
    request.id = "null";
    request.params = json::object();
    if (value.is_object()) {
        if (auto id = value.find("id"); id != value.end() && id->is_string()) {
            request.id = id->get<std::string>();
        }
        if (auto m = value.find("method"); m != value.end() && m->is_string()) {
            request.method = m->get<std::string>();
        }
        if (auto p = value.find("params"); p != value.end()) {
            request.params = *p;
        }
    }
    auto after = dispatch(RouteContext{conn, services, request});
    if (!after) {
        return std::unexpected(after.error());
    }
    return *after == After::Close ? LineOutcome::Close : LineOutcome::Continue;
}

} // namespace

json parse_line(std::string_view line) {
    if (nesting_depth(line, kMaxJsonDepth) > kMaxJsonDepth) {
        return nullptr;
    }
    json value = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    return value.is_discarded() ? json(nullptr) : value;
}

// The state of one connection's reading: its writer, the line being read,
// and whether the rest of an over-long line is being skipped.
struct ConnectionReader::State {
    int fd = -1;
    std::shared_ptr<const Services> services;
    std::function<void()> on_first_line;
    std::shared_ptr<Connection> conn;
    LineBuffer line;         // bytes of the current line so far
    bool discarding = false; // skipping the rest of an over-long line

    void line_complete() {
        if (on_first_line) {
            auto told = std::exchange(on_first_line, {});
            told();
        }
    }

    // The client has stopped sending. A last line without its line feed
    // still counts, unless it is too long to be worth parsing.
    std::expected<void, std::string> end_of_input() {
        if (!discarding && !line.empty()) {
            if (line.size() > kMaxUnfinishedLineBytes) {
                logutil::append_log(services->log_path, "WARN", kModule, "line.unfinished",
                                    "bytes=" + std::to_string(line.size()));
                return {};
            }
            line_complete();
            auto r = serve_line(line.text(), conn, services);
            if (!r) {
                return std::unexpected(r.error());
            }
        }
        return {};
    }

    // Serves the complete lines in `data` and keeps the start of the next.
    std::expected<LineOutcome, std::string> take(std::string_view data) {
        while (!data.empty()) {
            size_t nl = data.find('\n');
            std::string_view piece = data.substr(0, nl);
            if (!discarding) {
                if (line.size() + piece.size() > kMaxLineBytes) {
                    // Never buffer without bound: answer once, then skip to
                    // the line feed and serve the next line.
                    line.clear();
                    discarding = true;
                    logutil::append_log(services->log_path, "WARN", kModule, "line.too_long",
                                        "limit=" + std::to_string(kMaxLineBytes));
                    auto w = conn->write_json(
                        error_resp("null", ErrorCode::InvalidParams,
                                   "request line exceeds " + std::to_string(kMaxLineBytes) + " bytes"));
                    if (!w) {
                        return std::unexpected(w.error());
                    }
                } else if (!line.append(piece)) {
                    // Every connection's unfinished lines together are at
                    // their bound: this client is refused.
                    logutil::append_log(services->log_path, "WARN", kModule, "line.budget_exhausted",
                                        "limit=" + std::to_string(kMaxBufferedLineBytes));
                    (void)conn->write_json(
                        error_resp("null", ErrorCode::RuntimeCrashed,
                                   "the engine holds too many unfinished request lines; connection closed"));
                    return LineOutcome::Close;
                }
            }
            if (nl == std::string_view::npos) {
                break;
            }
            data.remove_prefix(nl + 1);
            if (discarding) {
                discarding = false;
                continue;
            }
            line_complete();
            auto r = serve_line(line.text(), conn, services);
            line.clear();
            if (!r) {
                return std::unexpected(r.error());
            }
            if (*r == LineOutcome::Close) {
                return LineOutcome::Close;
            }
        }
        return LineOutcome::Continue;
    }
};

ConnectionReader::ConnectionReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ConnectionReader::ConnectionReader(ConnectionReader&&) noexcept = default;
ConnectionReader& ConnectionReader::operator=(ConnectionReader&&) noexcept = default;
ConnectionReader::~ConnectionReader() = default;

std::expected<ConnectionReader, std::string> ConnectionReader::open(int fd,
                                                                    std::shared_ptr<const Services> services,
                                                                    std::function<void()> on_first_line) {
    int write_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (write_fd < 0) {
        return std::unexpected(std::string(std::strerror(errno)));
    }
    auto state = std::make_unique<State>();
    state->fd = fd;
    state->services = std::move(services);
    state->on_first_line = std::move(on_first_line);
    state->conn =
        std::make_shared<Connection>(write_fd, state->services->write_stall_limit, state->services->log_path);
    ucred cred{};
    socklen_t cred_len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &cred_len) == 0 && cred_len == sizeof cred)
        state->conn->set_peer_pid(cred.pid);
    state->conn->set_approver(make_connection_approver(state->conn, *state->services));
    if (state->services->kind) {
        state->services->kind->connection_opened(state->conn);
    }
    return ConnectionReader(std::move(state));
}

std::expected<void, std::string> ConnectionReader::run() {
    State& s = *state_;
    char chunk[8192];
    for (;;) {
        ssize_t n = ::recv(s.fd, chunk, sizeof chunk, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(std::string(std::strerror(errno)));
        }
        if (n == 0) {
            return s.end_of_input();
        }
        auto r = s.take(std::string_view(chunk, static_cast<size_t>(n)));
        if (!r) {
            return std::unexpected(r.error());
        }
        if (*r == LineOutcome::Close) {
            return {};
        }
    }
}

std::expected<void, std::string> handle_connection(int fd, std::shared_ptr<const Services> services,
                                                   std::function<void()> on_first_line) {
    auto reader = ConnectionReader::open(fd, std::move(services), std::move(on_first_line));
    if (!reader) {
        return std::unexpected(reader.error());
    }
    return reader->run();
}

} // namespace mirel_server::rpc
