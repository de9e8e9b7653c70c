#include "rpc/read_loop.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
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

// The room every connection holds for its current line, in two pools: the
// first kSmallLineBytes of each line come from one, anything beyond from
// the other. A few connections holding huge unfinished lines can use up
// the second pool only, so the short requests of everyone else still find
// room; the application's own (proven) connection draws on neither.
struct Pool {
    std::atomic<size_t> used{0};
    size_t limit;

    bool take(size_t bytes) {
        size_t now = used.load();
        do {
            if (now + bytes > limit)
                return false;
        } while (!used.compare_exchange_weak(now, now + bytes));
        return true;
    }
    void give(size_t bytes) { used.fetch_sub(bytes); }
};
Pool g_short_lines{.limit = kMaxBufferedShortLineBytes};
Pool g_long_lines{.limit = kMaxBufferedLineBytes - kMaxBufferedShortLineBytes};

// The bytes of one connection's current line. Its room is taken from the
// pools before it grows and given back when the line is done.
class LineBuffer {
public:
    LineBuffer() = default;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    // Every byte of the reservation goes back, the kept room included: a
    // connection that ends must leave the pools as it found them.
    ~LineBuffer() { give_back(); }

    // False, and nothing appended, when the pools have no room left for
    // it. `unbounded`: the room is not taken from the pools.
    bool append(std::string_view piece, bool unbounded) {
        const size_t needed = text_.size() + piece.size();
        if (needed > reserved_) {
            const size_t grown =
                std::max(needed, std::min(std::max<size_t>(reserved_ * 2, 8192), kMaxLineBytes));
            if (!unbounded) {
                const size_t short_part =
                    std::min(grown, kSmallLineBytes) - std::min(reserved_, kSmallLineBytes);
                const size_t long_part =
                    std::max(grown, kSmallLineBytes) - std::max(reserved_, kSmallLineBytes);
                if (short_part > 0 && !g_short_lines.take(short_part))
                    return false;
                if (long_part > 0 && !g_long_lines.take(long_part)) {
                    g_short_lines.give(short_part);
                    return false;
                }
                charged_short_ += short_part;
                charged_long_ += long_part;
            }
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
            give_back();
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

    void give_back() {
        g_short_lines.give(std::exchange(charged_short_, 0));
        g_long_lines.give(std::exchange(charged_long_, 0));
    }

    std::string text_;
    size_t reserved_ = 0;
    size_t charged_short_ = 0;
    size_t charged_long_ = 0;
};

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
    std::optional<Request> request = read_plain_request(line);
    if (!request) {
        json value = parse_line(line);
        // An answer to one of the engine's own requests: a text id and no method.
        if (value.is_object() && !value.contains("method")) {
            auto id = value.find("id");
            if (id != value.end() && id->is_string()) {
                conn->pending().route(id->get<std::string>(), value);
                return LineOutcome::Continue;
            }
        }
        request = request_of(std::move(value));
    }
    auto after = dispatch(RouteContext{conn, services, *request});
    if (!after) {
        return std::unexpected(after.error());
    }
    return *after == After::Close ? LineOutcome::Close : LineOutcome::Continue;
}

} // namespace

// The state of one connection's reading: its writer, the line being read,
// and whether the rest of an over-long line is being skipped.
struct ConnectionReader::State {
    int fd = -1;
    std::shared_ptr<const Services> services;
    std::function<void()> on_first_line;
    std::shared_ptr<Connection> conn;
    LineBuffer line;         // bytes of the current line so far
    bool discarding = false; // skipping the rest of an over-long line
    // When the first bytes of the line not yet finished arrived.
    std::optional<std::chrono::steady_clock::time_point> line_began;
    bool lines_finished_in_last_take = false;

    bool line_open() const { return discarding || !line.empty(); }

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
        lines_finished_in_last_take = false;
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
                } else if (!line.append(piece, conn->proven())) {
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
            lines_finished_in_last_take = true;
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
    const auto& kind = s.services->kind;
    // Answers the kind holds back go out before the loop waits for more
    // lines (none are there yet) and before the connection ends.
    const auto settle = [&]() -> std::expected<void, std::string> {
        if (kind && kind->holds_answers(*s.conn)) {
            return kind->settle(s.conn);
        }
        return {};
    };
    const auto ended = [&](std::expected<void, std::string> outcome) -> std::expected<void, std::string> {
        auto settled = settle();
        return outcome ? settled : outcome;
    };
    char chunk[8192];
    for (;;) {
        if (kind && kind->holds_answers(*s.conn)) {
            pollfd p{s.fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 0) {
                if (auto w = settle(); !w) {
                    return std::unexpected(w.error());
                }
            }
        }
        if (s.line_began) {
            const auto limit = s.services->line_time_limit;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*s.line_began + limit -
                                                                           std::chrono::steady_clock::now());
            pollfd p{s.fd, POLLIN, 0};
            int r = 0;
            if (left.count() > 0) {
                do {
                    r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
                } while (r < 0 && errno == EINTR);
            }
            if (r == 0) {
                // The line was begun and never finished in time: its room
                // goes back with the connection.
                logutil::append_log(s.services->log_path, "WARN", kModule, "line.timed_out",
                                    "limitMs=" + std::to_string(limit.count()));
                (void)s.conn->write_json(error_resp("null", ErrorCode::InvalidParams,
                                                    "request line not finished within " +
                                                        std::to_string(limit.count()) +
                                                        " ms; connection closed"));
                return ended({});
            }
        }
        ssize_t n = ::recv(s.fd, chunk, sizeof chunk, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ended(std::unexpected(std::string(std::strerror(errno))));
        }
        if (n == 0) {
            return ended(s.end_of_input());
        }
        const bool was_open = s.line_open();
        auto r = s.take(std::string_view(chunk, static_cast<size_t>(n)));
        if (!r) {
            return ended(std::unexpected(r.error()));
        }
        if (*r == LineOutcome::Close) {
            return ended({});
        }
        // A line still open that was open before keeps its start, unless
        // this chunk finished a line (then the open one began with it).
        if (!s.line_open()) {
            s.line_began.reset();
        } else if (!was_open || s.lines_finished_in_last_take) {
            s.line_began = std::chrono::steady_clock::now();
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
