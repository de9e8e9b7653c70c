#include "rpc/handlers.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "logutil.h"
#include "memory/rpc.h"
#include "roster.h"
#include "rpc/turn_routes.h"
#include "text_util.h"

namespace mirel_server::rpc {

namespace {

constexpr const char* kModule = "runtime.uds";

// ---- runtime ------------------------------------------------------------

std::expected<After, std::string> answer(const RouteContext& ctx, json result) {
    if (auto w = ctx.connection->write_json(result_resp(ctx.request.id, std::move(result))); !w) {
        return std::unexpected(w.error());
    }
    return After::Continue;
}

std::expected<After, std::string> answer_error(const RouteContext& ctx, const std::string& code,
                                               const std::string& message) {
    if (auto w = ctx.connection->write_json(error_resp(ctx.request.id, code, message)); !w) {
        return std::unexpected(w.error());
    }
    return After::Continue;
}

std::expected<After, std::string> runtime_initialize(const RouteContext& ctx) {
    logutil::append_log(ctx.services->log_path, "INFO", kModule, "handshake.ok", "mirel-server");
    return answer(ctx,
                  {
                      {"protocolVersion", "1.0"},
                      {"engineKind", "mirel-server"},
                      {"engineVersion", ctx.services->engine_version},
                      {"capabilities", {"chat.core", "tools.basic", "memory.basic"}},
                      {"initialSnapshot",
                       {{"workspaces", json::array()}, {"bots", json::array()}, {"tags", json::array()}}},
                  });
}

std::expected<After, std::string> runtime_ping(const RouteContext& ctx) {
    return answer(ctx, {{"ok", true}, {"uptimeMs", ctx.services->uptime_ms()}, {"rssBytes", rss_bytes()}});
}

std::expected<After, std::string> runtime_metrics(const RouteContext& ctx) {
    return answer(ctx, {
                           {"engineKind", "mirel-server"},
                           {"coldStartMs", ctx.services->cold_start_ms},
                           {"uptimeMs", ctx.services->uptime_ms()},
                           {"rssBytes", rss_bytes()},
                           {"activeTurns", 0},
                       });
}

std::expected<After, std::string> runtime_shutdown(const RouteContext& ctx) {
    ctx.services->shutdown->store(true, std::memory_order_release);
    if (auto w = ctx.connection->write_json(result_resp(ctx.request.id, {{"ok", true}})); !w) {
        return std::unexpected(w.error());
    }
    return After::Close;
}

// ---- roster -------------------------------------------------------------

std::expected<After, std::string> roster_list(const RouteContext& ctx) {
    json bots = json::array();
    for (const auto& e : roster::shared_roster()->list()) {
        bots.push_back(roster::to_json(e));
    }
    return answer(ctx, {{"bots", std::move(bots)}});
}

std::expected<After, std::string> roster_get(const RouteContext& ctx) {
    const std::string id = trimmed_param(ctx.request.params, "id");
    if (id.empty()) {
        return answer_error(ctx, "INVALID_PARAMS", "id is required");
    }
    auto entry = roster::shared_roster()->get(id);
    return answer(ctx, entry ? roster::to_json(*entry) : json(nullptr));
}

bool member_is_true(const json& params, const char* key) {
    auto it = params.find(key);
    return it != params.end() && it->is_boolean() && it->get<bool>();
}

std::expected<After, std::string> roster_upsert(const RouteContext& ctx) {
    const json& p = ctx.request.params;
    roster::BotEntry entry;
    entry.id = trimmed_param(p, "id");
    entry.name = trimmed_param(p, "name");
    entry.handle = trimmed_param(p, "handle");
    if (entry.handle.empty()) {
        entry.handle = entry.id;
    }
    entry.model = trimmed_param(p, "model");
    entry.tags = list_param(p, "tags");
    const bool is_object = p.is_object();
    entry.workspace_id =
        text_param(p, "workspaceId") ? trimmed_param(p, "workspaceId") : trimmed_param(p, "workspace_id");
    entry.is_group =
        is_object && p.contains("isGroup") ? member_is_true(p, "isGroup") : member_is_true(p, "is_group");
    entry.member_ids = is_object && p.contains("memberIds") && p["memberIds"].is_array()
                           ? list_param(p, "memberIds")
                           : list_param(p, "member_ids");
    auto stored = roster::shared_roster()->upsert(entry);
    if (!stored) {
        return answer_error(ctx, "INVALID_PARAMS", stored.error());
    }
    return answer(ctx, roster::to_json(*stored));
}

std::expected<After, std::string> roster_delete(const RouteContext& ctx) {
    const std::string id = trimmed_param(ctx.request.params, "id");
    if (id.empty()) {
        return answer_error(ctx, "INVALID_PARAMS", "id is required");
    }
    return answer(ctx, roster::shared_roster()->remove(id));
}

// ---- memory -------------------------------------------------------------

// The memory service builds the whole response; a change it reports goes to
// this connection only, right after the response.
std::expected<After, std::string> memory_method(const RouteContext& ctx) {
    auto out =
        memory::rpc::dispatch(ctx.services->memory, ctx.request.method, ctx.request.params, ctx.request.id);
    if (auto w = ctx.connection->write_json(out.response); !w) {
        return std::unexpected(w.error());
    }
    if (out.notification) {
        if (auto w = ctx.connection->write_json(*out.notification); !w) {
            return std::unexpected(w.error());
        }
    }
    return After::Continue;
}

// ---- everything else ----------------------------------------------------

std::expected<After, std::string> not_supported(const RouteContext& ctx) {
    logutil::append_log(ctx.services->log_path, "WARN", kModule, "method.not_supported", ctx.request.method);
    return answer_error(ctx, "NOT_SUPPORTED",
                        "method is not supported by this minimal engine edition: " + ctx.request.method);
}

using Route = std::expected<After, std::string> (*)(const RouteContext&);

struct RouteEntry {
    std::string_view method;
    Route route;
};

// Exact, case-sensitive method names. Methods absent here (everything only
// the other engine kind serves) are answered "NOT_SUPPORTED".
constexpr RouteEntry kRoutes[] = {
    {"runtime/initialize", runtime_initialize},
    {"runtime/ping", runtime_ping},
    {"runtime/metrics", runtime_metrics},
    {"runtime/shutdown", runtime_shutdown},
    {"turn/send", turn_send},
    {"turn/abort", turn_abort},
    {"turn/retry", turn_retry},
    {"turn/snapshot", turn_snapshot},
    {"roster/list", roster_list},
    {"roster/get", roster_get},
    {"roster/upsert", roster_upsert},
    {"roster/delete", roster_delete},
    {"memory/list", memory_method},
    {"memory/read", memory_method},
    {"memory/write", memory_method},
    {"memory/undo", memory_method},
    {"memory/search", memory_method},
    {"memory/journal", memory_method},
};

// ---- reading ------------------------------------------------------------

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

json error_resp(const std::string& id, const std::string& code, const std::string& message) {
    return {{"error", {{"code", code}, {"message", message}, {"retryable", false}}},
            {"id", id},
            {"jsonrpc", "2.0"}};
}

json result_resp(const std::string& id, json result) {
    return {{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

std::optional<std::string> text_param(const json& params, const char* key) {
    if (!params.is_object()) {
        return std::nullopt;
    }
    auto it = params.find(key);
    if (it == params.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::string trimmed_param(const json& params, const char* key) {
    auto v = text_param(params, key);
    return v ? std::string(text::trim(*v)) : std::string();
}

std::vector<std::string> strs_param(const json& value) {
    std::vector<std::string> out;
    if (!value.is_array()) {
        return out;
    }
    for (const auto& el : value) {
        if (el.is_string()) {
            out.push_back(el.get<std::string>());
        }
    }
    return out;
}

std::vector<std::string> list_param(const json& params, const char* key) {
    if (!params.is_object()) {
        return {};
    }
    auto it = params.find(key);
    return it != params.end() && it->is_array() ? strs_param(*it) : std::vector<std::string>{};
}

json parse_line(std::string_view line) {
    if (nesting_depth(line, kMaxJsonDepth) > kMaxJsonDepth) {
        return nullptr;
    }
    json value = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    return value.is_discarded() ? json(nullptr) : value;
}

std::expected<After, std::string> dispatch(const RouteContext& ctx) {
    for (const auto& r : kRoutes) {
        if (r.method == ctx.request.method) {
            return r.route(ctx);
        }
    }
    return not_supported(ctx);
}

std::expected<void, std::string> handle_connection(int fd, std::shared_ptr<const Services> services) {
    int write_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (write_fd < 0) {
        return std::unexpected(std::string(std::strerror(errno)));
    }
    auto conn = std::make_shared<Connection>(write_fd);
    conn->set_approver(make_connection_approver(conn, *services));

    std::string line;        // bytes of the current line so far
    bool discarding = false; // skipping the rest of an over-long line
    char chunk[8192];
    for (;;) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(std::string(std::strerror(errno)));
        }
        if (n == 0) {
            // A last line without its line feed still counts.
            if (!discarding && !line.empty()) {
                auto r = serve_line(line, conn, services);
                if (!r) {
                    return std::unexpected(r.error());
                }
            }
            return {};
        }
        std::string_view data(chunk, static_cast<size_t>(n));
        while (!data.empty()) {
            size_t nl = data.find('\n');
            std::string_view piece = data.substr(0, nl);
            if (!discarding) {
                if (line.size() + piece.size() > kMaxLineBytes) {
                    // Never buffer without bound: answer once, then skip to
                    // the line feed and serve the next line.
                    line.clear();
                    line.shrink_to_fit();
                    discarding = true;
                    logutil::append_log(services->log_path, "WARN", kModule, "line.too_long",
                                        "limit=" + std::to_string(kMaxLineBytes));
                    auto w = conn->write_json(
                        error_resp("null", "INVALID_PARAMS",
                                   "request line exceeds " + std::to_string(kMaxLineBytes) + " bytes"));
                    if (!w) {
                        return std::unexpected(w.error());
                    }
                } else {
                    line.append(piece);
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
            auto r = serve_line(line, conn, services);
            line.clear();
            if (!r) {
                return std::unexpected(r.error());
            }
            if (*r == LineOutcome::Close) {
                return {};
            }
        }
    }
}

} // namespace mirel_server::rpc
