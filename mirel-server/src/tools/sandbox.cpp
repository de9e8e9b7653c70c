#include "tools/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "text_util.h"

extern char** environ;

namespace mirel_server::tools::sandbox {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// ---- small helpers ----

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

constexpr size_t kMaxReadBytes = 64u * 1024 * 1024;
constexpr size_t kMaxKeptStdout = 1024 * 1024;
constexpr int kMaxLinkHops = 8;

std::vector<std::string> components(const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& c : p)
        out.push_back(c.string());
    return out;
}

bool within(const fs::path& candidate, const fs::path& root) {
    auto c = components(candidate);
    auto r = components(root);
    if (c.size() < r.size())
        return false;
    for (size_t i = 0; i < r.size(); ++i) {
        if (c[i] != r[i])
            return false;
    }
    return true;
}

// Where an open descriptor really is.
std::optional<fs::path> fd_path(int fd) {
    char buf[PATH_MAX + 1];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buf, PATH_MAX);
    if (n <= 0)
        return std::nullopt;
    return fs::path(std::string(buf, static_cast<size_t>(n)));
}

std::optional<fs::path> real_path(const fs::path& p) {
    char buf[PATH_MAX + 1];
    if (!::realpath(p.c_str(), buf))
        return std::nullopt;
    return fs::path(buf);
}

struct RootInfo {
    fs::path canon; // canonical when it exists, else lexically normalised
    bool exists = false;
};

std::expected<RootInfo, ToolError> root_info(const fs::path& root) {
    RootInfo info;
    struct stat st;
    if (::stat(root.c_str(), &st) != 0) {
        info.canon = lexical_normalize(root);
    } else {
        auto real = real_path(root);
        if (!real)
            return std::unexpected(ToolError::Io);
        info.canon = *real;
        info.exists = true;
    }
    // A root of "/" (or nothing at all) would open the whole machine.
    auto comps = components(info.canon);
    if (comps.empty() || (comps.size() == 1 && comps[0] == "/"))
        return std::unexpected(ToolError::SandboxDenied);
    return info;
}

struct Resolved {
    RootInfo root;
    fs::path candidate;
    std::vector<std::string> rel; // components of the candidate below the root
};

enum class Walk { Check, Read, Create };

struct Opened {
    Fd dir;
    std::string final; // empty when the path names the root itself
};

// Opens a folder that a link pointed at, provided it really lies in the root.
std::expected<Fd, ToolError> open_real_dir(const fs::path& real, const fs::path& root) {
    if (!within(real, root))
        return std::unexpected(ToolError::SandboxDenied);
    Fd fd(::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok())
        return std::unexpected(ToolError::Io);
    auto where = fd_path(fd.get());
    if (!where || !within(*where, root))
        return std::unexpected(ToolError::SandboxDenied);
    return fd;
}

// Where a link in `dir` named `name` really leads, when that lies inside the
// root; SandboxDenied when it leads out.
std::expected<fs::path, ToolError> link_target_inside(int dir, const std::string& name,
                                                      const fs::path& root) {
    auto here = fd_path(dir);
    if (!here)
        return std::unexpected(ToolError::Io);
    fs::path link = *here / name;
    // Follow the chain by hand: weakly_canonical leaves a dangling link as it is.
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        char buf[PATH_MAX + 1];
        ssize_t n = ::readlink(link.c_str(), buf, PATH_MAX);
        if (n < 0)
            return std::unexpected(ToolError::Io);
        fs::path target(std::string(buf, static_cast<size_t>(n)));
        if (target.is_relative())
            target = link.parent_path() / target;
        std::error_code ec;
        fs::path real = fs::weakly_canonical(target, ec);
        if (ec)
            return std::unexpected(ToolError::Io);
        if (!fs::is_symlink(fs::symlink_status(real, ec))) {
            if (!within(real, root))
                return std::unexpected(ToolError::SandboxDenied);
            return real;
        }
        link = real;
    }
    return std::unexpected(ToolError::Io);
}

// Walks from the canonical root to the parent of the last component, one
// folder at a time, never following a link whose real target lies outside.
// Check mode stops quietly at the first folder that does not exist.
std::expected<std::optional<Opened>, ToolError> walk(const fs::path& root,
                                                     const std::vector<std::string>& rel, Walk mode) {
    Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok())
        return std::unexpected(ToolError::Io);
    if (rel.empty())
        return std::optional<Opened>(Opened{std::move(dir), ""});
    for (size_t i = 0; i + 1 < rel.size(); ++i) {
        const std::string& comp = rel[i];
        Fd next(::openat(dir.get(), comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.ok() && errno == ENOENT && mode == Walk::Create) {
            if (::mkdirat(dir.get(), comp.c_str(), 0777) != 0 && errno != EEXIST) {
                return std::unexpected(ToolError::Io);
            }
            next = Fd(::openat(dir.get(), comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next.ok()) {
            int e = errno;
            if (e == ENOENT && mode != Walk::Create) {
                if (mode == Walk::Check)
                    return std::optional<Opened>{};
                return std::unexpected(ToolError::Io);
            }
            struct stat st;
            if (::fstatat(dir.get(), comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
                return std::unexpected(ToolError::Io);
            }
            auto here = fd_path(dir.get());
            if (!here)
                return std::unexpected(ToolError::Io);
            auto real = real_path(*here / comp);
            if (!real) {
                // A dangling link: refused when it points out, else nothing to open.
                auto target = link_target_inside(dir.get(), comp, root);
                if (!target)
                    return std::unexpected(target.error());
                if (mode == Walk::Check)
                    return std::optional<Opened>{};
                return std::unexpected(ToolError::Io);
            }
            auto opened = open_real_dir(*real, root);
            if (!opened)
                return std::unexpected(opened.error());
            next = std::move(*opened);
        }
        dir = std::move(next);
    }
    return std::optional<Opened>(Opened{std::move(dir), rel.back()});
}

bool is_link_at(int dir, const std::string& name) {
    struct stat st;
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

std::expected<Resolved, ToolError> resolve(const fs::path& root, std::string_view path) {
    if (text::is_blank(path))
        return std::unexpected(ToolError::InvalidParams);
    auto info = root_info(root);
    if (!info)
        return std::unexpected(info.error());
    fs::path p{std::string(path)};
    fs::path candidate = lexical_normalize(p.is_absolute() ? p : info->canon / p);
    if (!within(candidate, info->canon))
        return std::unexpected(ToolError::SandboxDenied);
    Resolved r{*info, candidate, {}};
    auto c = components(candidate);
    r.rel.assign(c.begin() + static_cast<long>(components(info->canon).size()), c.end());
    if (info->exists) {
        auto w = walk(info->canon, r.rel, Walk::Check);
        if (!w) {
            if (w.error() == ToolError::SandboxDenied)
                return std::unexpected(ToolError::SandboxDenied);
            // Other trouble on the way shows up when the file is used.
        } else if (*w && !(*w)->final.empty() && is_link_at((*w)->dir.get(), (*w)->final)) {
            auto t = link_target_inside((*w)->dir.get(), (*w)->final, info->canon);
            if (!t && t.error() == ToolError::SandboxDenied)
                return std::unexpected(ToolError::SandboxDenied);
        }
    }
    return r;
}

std::vector<std::string> rel_of(const fs::path& inside, const fs::path& root) {
    auto c = components(inside);
    return {c.begin() + static_cast<long>(components(root).size()), c.end()};
}

std::expected<Fd, ToolError> open_for_read(const fs::path& root, std::vector<std::string> rel) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        auto w = walk(root, rel, Walk::Read);
        if (!w)
            return std::unexpected(w.error());
        Opened& o = **w;
        if (o.final.empty())
            return std::move(o.dir); // the root itself; reading fails later
        // O_NONBLOCK keeps a FIFO from hanging the open; the type is checked next.
        Fd fd(::openat(o.dir.get(), o.final.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.ok())
            return fd;
        if (errno != ELOOP)
            return std::unexpected(ToolError::Io);
        auto t = link_target_inside(o.dir.get(), o.final, root);
        if (!t)
            return std::unexpected(t.error());
        rel = rel_of(*t, root);
    }
    return std::unexpected(ToolError::Io);
}

std::expected<void, ToolError> write_at(const fs::path& root, std::vector<std::string> rel,
                                        std::string_view content) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        auto w = walk(root, rel, Walk::Create);
        if (!w)
            return std::unexpected(w.error());
        Opened& o = **w;
        if (o.final.empty())
            return std::unexpected(ToolError::Io);
        if (is_link_at(o.dir.get(), o.final)) {
            auto t = link_target_inside(o.dir.get(), o.final, root);
            if (!t)
                return std::unexpected(t.error());
            rel = rel_of(*t, root);
            continue;
        }
        mode_t keep_mode = 0;
        bool existing = false;
        struct stat st;
        if (::fstatat(o.dir.get(), o.final.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(st.st_mode))
                return std::unexpected(ToolError::Io);
            keep_mode = st.st_mode & 07777;
            existing = true;
        }
        static thread_local std::mt19937_64 rng{std::random_device{}()};
        char tmp[40];
        std::snprintf(tmp, sizeof tmp, ".mirel-%016llx.tmp", static_cast<unsigned long long>(rng()));
        Fd fd(::openat(o.dir.get(), tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.ok())
            return std::unexpected(ToolError::Io);
        auto fail = [&] {
            ::unlinkat(o.dir.get(), tmp, 0);
            return std::unexpected(ToolError::Io);
        };
        if (existing && ::fchmod(fd.get(), keep_mode) != 0)
            return fail();
        std::string_view rest = content;
        while (!rest.empty()) {
            ssize_t n = ::write(fd.get(), rest.data(), rest.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return fail();
            rest.remove_prefix(static_cast<size_t>(n));
        }
        if (::fsync(fd.get()) != 0)
            return fail();
        fd.reset();
        if (::renameat(o.dir.get(), tmp, o.dir.get(), o.final.c_str()) != 0)
            return fail();
        return {};
    }
    return std::unexpected(ToolError::Io);
}

void log_sandbox(logutil::LogSink& log, const char* tool, bool ok) {
    std::string extra = std::string("tool=") + tool + (ok ? " sandbox=ok" : " sandbox=denied");
    log.emit(ok ? "INFO" : "WARN", "tool", "tool.invoked", extra);
}

// ---- process groups started by bash ----

constexpr size_t kGroupSlots = 256;
std::array<std::atomic<pid_t>, kGroupSlots> g_groups{};

void register_group(pid_t g) {
    for (auto& slot : g_groups) {
        pid_t cur = slot.load();
        // Drop groups that have no member left.
        if (cur != 0 && ::kill(-cur, 0) != 0 && errno == ESRCH)
            slot.compare_exchange_strong(cur, 0);
    }
    for (auto& slot : g_groups) {
        pid_t expected = 0;
        if (slot.compare_exchange_strong(expected, g))
            return;
    }
}

void unregister_group(pid_t g) {
    for (auto& slot : g_groups) {
        pid_t cur = g;
        slot.compare_exchange_strong(cur, 0);
    }
}

// True while a member of the group is running. Members that have ended but
// wait for a reaper (orphans whose new parent reaps slowly) do not count:
// they hold nothing and take no signal.
bool group_has_live_members(pid_t group) {
    if (::kill(-group, 0) != 0 && errno == ESRCH)
        return false;
    DIR* d = ::opendir("/proc");
    if (!d)
        return true;
    bool live = false;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        char path[sizeof e->d_name + 16];
        std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
        Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
        if (!fd.ok())
            continue;
        char buf[512];
        ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
        if (n <= 0)
            continue;
        buf[n] = '\0';
        // "pid (comm) state ppid pgrp ...": comm may hold spaces or brackets.
        char* close = std::strrchr(buf, ')');
        if (!close)
            continue;
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (std::sscanf(close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 && pgrp == group &&
            state != 'Z') {
            live = true;
            break;
        }
    }
    ::closedir(d);
    return live;
}

// Async-signal-safe: only kill(2) and atomics.
void kill_registered_groups() {
    for (auto& slot : g_groups) {
        pid_t g = slot.exchange(0);
        if (g > 0)
            ::kill(-g, SIGKILL);
    }
}

extern "C" void end_groups_on_signal(int sig) {
    kill_registered_groups();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void install_group_cleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit([] { kill_registered_groups(); });
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction old {};
            if (::sigaction(sig, nullptr, &old) != 0)
                continue;
            // Only where nobody else handles the signal: the default action
            // still ends the process, after the shells are gone.
            if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL) {
                struct sigaction sa {};
                sa.sa_handler = end_groups_on_signal;
                sigemptyset(&sa.sa_mask);
                ::sigaction(sig, &sa, nullptr);
            }
        }
    });
}

bool ends_with_upper(const std::string& upper, std::string_view suffix) {
    return upper.size() >= suffix.size() &&
           std::string_view(upper).substr(upper.size() - suffix.size()) == suffix;
}

void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what is there; false at end of file.
bool drain_fd(int fd, std::string* keep) {
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            if (keep && keep->size() < kMaxKeptStdout) {
                keep->append(buf, std::min(static_cast<size_t>(n), kMaxKeptStdout - keep->size()));
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
}

} // namespace

const char* tool_error_name(ToolError e) {
    switch (e) {
    case ToolError::SandboxDenied:
        return "SandboxDenied";
    case ToolError::InvalidParams:
        return "InvalidParams";
    case ToolError::NotApproved:
        return "NotApproved";
    case ToolError::Aborted:
        return "Aborted";
    case ToolError::Io:
        return "Io";
    }
    return "Io";
}

bool is_memory_tool(std::string_view tool) {
    return tool == "bot_remember" || tool == "bot_recall" || tool == "bot_forget";
}

bool is_known_tool(std::string_view tool) {
    return tool == "read_file" || tool == "write_file" || tool == "bash" || is_memory_tool(tool);
}

std::expected<ToolArguments, ToolError> parse_tool_arguments(std::string_view tool,
                                                             std::string_view arguments) {
    json args = json::parse(arguments.begin(), arguments.end(), nullptr, false);
    if (args.is_discarded() || !args.is_object())
        args = json::object();
    auto str = [&](const char* key) -> std::optional<std::string> {
        auto it = args.find(key);
        if (it == args.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    if (tool == "read_file" || tool == "bash") {
        auto v = str(tool == "bash" ? "command" : "path");
        if (!v || text::is_blank(*v))
            return std::unexpected(ToolError::InvalidParams);
        return ToolArguments{*v, ""};
    }
    if (tool == "write_file") {
        auto p = str("path");
        auto c = str("content");
        if (!p || !c || text::is_blank(*p))
            return std::unexpected(ToolError::InvalidParams);
        return ToolArguments{*p, *c};
    }
    if (tool == "bot_remember" || tool == "bot_recall" || tool == "bot_forget") {
        const char* key = tool == "bot_remember" ? "text" : tool == "bot_recall" ? "query" : "entryId";
        auto v = str(key);
        if (!v)
            return std::unexpected(ToolError::InvalidParams);
        return ToolArguments{"", *v};
    }
    return std::unexpected(ToolError::InvalidParams);
}

fs::path lexical_normalize(const fs::path& path) {
    fs::path root_part;
    std::vector<fs::path> comps;
    for (const auto& c : path) {
        if (c == "/") {
            root_part = "/";
            continue;
        }
        if (c.empty() || c == ".")
            continue;
        if (c == "..") {
            if (!comps.empty())
                comps.pop_back();
            continue;
        }
        comps.push_back(c);
    }
    fs::path out = root_part;
    for (const auto& c : comps)
        out /= c;
    return out;
}

std::expected<fs::path, ToolError> resolve_in_sandbox(const fs::path& root, std::string_view path) {
    auto r = resolve(root, path);
    if (!r)
        return std::unexpected(r.error());
    return r->candidate;
}

std::expected<std::string, ToolError> read_file(const fs::path& root, std::string_view path,
                                                logutil::LogSink& log) {
    auto r = resolve(root, path);
    if (!r) {
        if (r.error() == ToolError::SandboxDenied)
            log_sandbox(log, "read_file", false);
        return std::unexpected(r.error());
    }
    log_sandbox(log, "read_file", true);
    if (!r->root.exists)
        return std::unexpected(ToolError::Io);
    auto fd = open_for_read(r->root.canon, r->rel);
    if (!fd) {
        if (fd.error() == ToolError::SandboxDenied)
            log_sandbox(log, "read_file", false);
        return std::unexpected(fd.error());
    }
    struct stat st;
    if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected(ToolError::Io);
    if (static_cast<uint64_t>(st.st_size) > kMaxReadBytes)
        return std::unexpected(ToolError::Io);
    ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) & ~O_NONBLOCK);
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd->get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(ToolError::Io);
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
        if (data.size() > kMaxReadBytes)
            return std::unexpected(ToolError::Io);
    }
    if (!text::is_valid_utf8(data))
        return std::unexpected(ToolError::Io);
    return data;
}

std::expected<void, ToolError> write_file(const fs::path& root, std::string_view path,
                                          std::string_view content, bool approved, logutil::LogSink& log) {
    if (!approved)
        return std::unexpected(ToolError::NotApproved);
    auto r = resolve(root, path);
    if (!r) {
        if (r.error() == ToolError::SandboxDenied)
            log_sandbox(log, "write_file", false);
        return std::unexpected(r.error());
    }
    log_sandbox(log, "write_file", true);
    fs::path canon = r->root.canon;
    if (!r->root.exists) {
        std::error_code ec;
        fs::create_directories(canon, ec);
        if (ec)
            return std::unexpected(ToolError::Io);
        auto real = real_path(canon);
        if (!real)
            return std::unexpected(ToolError::Io);
        canon = *real;
    }
    auto w = write_at(canon, r->rel, content);
    if (!w && w.error() == ToolError::SandboxDenied)
        log_sandbox(log, "write_file", false);
    return w;
}

bool is_provider_key_variable(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper == "MIREL_LLM_API_KEY" || ends_with_upper(upper, "_API_KEY") ||
           ends_with_upper(upper, "_APIKEY") || ends_with_upper(upper, "_API_TOKEN") ||
           ends_with_upper(upper, "_AUTH_TOKEN");
}

void reap_process_group(pid_t group, pid_t child) {
    ::kill(-group, SIGTERM);
    bool child_reaped = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!child_reaped) {
            int status;
            pid_t r = ::waitpid(child, &status, WNOHANG);
            if (r == child || (r < 0 && errno == ECHILD))
                child_reaped = true;
        }
        // Done once the shell is reaped and nothing else of its group is left.
        if (child_reaped && !group_has_live_members(group)) {
            unregister_group(group);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-group, SIGKILL);
    if (!child_reaped) {
        int status;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    unregister_group(group);
}

void end_all_process_groups() {
    kill_registered_groups();
}

std::expected<BashResult, ToolError> run_bash(const fs::path& root, std::string_view command, bool approved,
                                              const std::shared_ptr<std::atomic<bool>>& cancel,
                                              logutil::LogSink& log) {
    if (text::is_blank(command))
        return std::unexpected(ToolError::InvalidParams);
    if (!approved)
        return std::unexpected(ToolError::NotApproved);
    struct stat st;
    if (::stat(root.c_str(), &st) != 0)
        return std::unexpected(ToolError::Io);
    auto canon = real_path(root);
    if (!canon)
        return std::unexpected(ToolError::Io);
    if (*canon == "/") {
        log_sandbox(log, "bash", false);
        return std::unexpected(ToolError::SandboxDenied);
    }
    log_sandbox(log, "bash", true);
    install_group_cleanup();

    // Everything the child needs is built before fork: after it, only
    // async-signal-safe calls.
    std::vector<std::string> env_strings;
    for (char** e = environ; e && *e; ++e) {
        std::string_view kv(*e);
        auto eq = kv.find('=');
        if (eq != std::string_view::npos && is_provider_key_variable(kv.substr(0, eq)))
            continue;
        env_strings.emplace_back(kv);
    }
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string shell = "/bin/bash", flag = "-lc", cmd(command);
    char* argv[] = {shell.data(), flag.data(), cmd.data(), nullptr};
    std::string cwd = canon->string();

    int out[2], errp[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return std::unexpected(ToolError::Io);
    if (::pipe2(errp, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return std::unexpected(ToolError::Io);
    }
    Fd out_r(out[0]), out_w(out[1]), err_r(errp[0]), err_w(errp[1]);
    Fd devnull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!devnull.ok())
        return std::unexpected(ToolError::Io);
    pid_t parent = ::getpid();

    pid_t pid = ::fork();
    if (pid < 0)
        return std::unexpected(ToolError::Io);
    if (pid == 0) {
        ::setpgid(0, 0);
        // Ends the shell if the engine dies without cleaning up.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(devnull.get(), 0);
        ::dup2(out_w.get(), 1);
        ::dup2(err_w.get(), 2);
        ::close_range(3, ~0U, 0);
        // The engine ignores SIGPIPE; shell pipelines expect the default.
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    register_group(pid);
    out_w.reset();
    err_w.reset();
    set_nonblocking(out_r.get());
    set_nonblocking(err_r.get());

    BashResult result;
    bool out_open = true, err_open = true;
    int status = 0;
    for (;;) {
        if (cancel && cancel->load()) {
            reap_process_group(pid, pid);
            return std::unexpected(ToolError::Aborted);
        }
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR) {
            reap_process_group(pid, pid);
            return std::unexpected(ToolError::Io);
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (out_open)
            fds[n++] = {out_r.get(), POLLIN, 0};
        if (err_open)
            fds[n++] = {err_r.get(), POLLIN, 0};
        ::poll(n ? fds : nullptr, n, 10);
        if (out_open)
            out_open = drain_fd(out_r.get(), &result.stdout_text);
        if (err_open)
            err_open = drain_fd(err_r.get(), nullptr);
    }
    if (out_open)
        drain_fd(out_r.get(), &result.stdout_text);
    // Background members of the group may live on; they stay listed so that
    // shutdown ends them.
    if (::kill(-pid, 0) != 0 && errno == ESRCH)
        unregister_group(pid);
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!text::is_valid_utf8(result.stdout_text))
        result.stdout_text.clear();
    return result;
}

} // namespace mirel_server::tools::sandbox
