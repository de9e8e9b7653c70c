#include "tools/bash.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "system/secret_env.h"
#include "text/text_util.h"
#include "tools/confinement.h"
#include "tools/fd.h"
#include "tools/process_groups.h"

extern char** environ;

namespace mirel_server::tools::sandbox {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxKeptStdout = 1024 * 1024;

// The argument or environment vector of a child: owned strings and the
// null-terminated pointer array execve(2) takes, built before fork.
class ExecVector {
public:
    ExecVector() = default;
    ExecVector(std::initializer_list<std::string_view> items) {
        for (auto item : items)
            add(item);
    }
    void add(std::string_view item) { strings_.emplace_back(item); }
    // Valid until the next add().
    char** data() {
        pointers_.clear();
        for (auto& s : strings_)
            pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
        return pointers_.data();
    }

private:
    std::deque<std::string> strings_;
    std::vector<char*> pointers_;
};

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

// The variables a shell command inherits from the engine: what a login
// shell and common tools need, nothing else. Everything else (keys, tokens,
// connection strings with passwords, the engine's own socket and settings)
// stays out, whatever its name looks like.
bool inherited_by_tools(std::string_view name) {
    // The locale is LANG, LC_ALL and the standard categories, by name: any
    // other LC_ name (LC_GH_PAT, say) is just a variable, and may hold a key.
    static constexpr std::string_view kNames[] = {"PATH",
                                                  "HOME",
                                                  "USER",
                                                  "LOGNAME",
                                                  "SHELL",
                                                  "LANG",
                                                  "TERM",
                                                  "TMPDIR",
                                                  "TZ",
                                                  "LC_ALL",
                                                  "LC_CTYPE",
                                                  "LC_NUMERIC",
                                                  "LC_TIME",
                                                  "LC_COLLATE",
                                                  "LC_MONETARY",
                                                  "LC_MESSAGES",
                                                  "LC_PAPER",
                                                  "LC_NAME",
                                                  "LC_ADDRESS",
                                                  "LC_TELEPHONE",
                                                  "LC_MEASUREMENT",
                                                  "LC_IDENTIFICATION"};
    for (auto n : kNames) {
        if (name == n)
            return true;
    }
    return false;
}

// 0: leave the limit as the engine has it.
std::atomic<uint64_t> g_tool_descriptor_limit{0};

} // namespace

void set_tool_descriptor_limit(uint64_t soft_limit) {
    g_tool_descriptor_limit.store(soft_limit);
}

std::expected<BashResult, ToolError> run_bash(const fs::path& root, std::string_view command, bool approved,
                                              const std::shared_ptr<std::atomic<bool>>& cancel,
                                              logutil::LogSink& log) {
    if (text::is_blank(command) || text::holds_nul(command))
        return std::unexpected(ToolError::InvalidParams);
    if (!approved)
        return std::unexpected(ToolError::NotApproved);
    // Working in the folder named before a NUL byte is not what was asked.
    if (text::holds_nul(root.native())) {
        log_sandbox(log, "bash", false);
        return std::unexpected(ToolError::InvalidParams);
    }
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
    ExecVector envp;
    for (char** e = environ; e && *e; ++e) {
        std::string_view kv(*e);
        auto eq = kv.find('=');
        if (eq == std::string_view::npos || !inherited_by_tools(kv.substr(0, eq)) ||
            secret_env::is_secret_name(kv.substr(0, eq)))
            continue;
        envp.add(kv);
    }
    ExecVector argv({"/bin/bash", "-lc", command});
    char** child_argv = argv.data();
    char** child_envp = envp.data();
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
    rlimit tool_files{};
    const uint64_t tool_soft = g_tool_descriptor_limit.load();
    const bool lower_files =
        tool_soft != 0 && ::getrlimit(RLIMIT_NOFILE, &tool_files) == 0 && tool_soft < tool_files.rlim_cur;
    if (lower_files)
        tool_files.rlim_cur = static_cast<rlim_t>(tool_soft);

    ShellSpec spec{child_argv,  child_envp,  cwd.c_str(),
                   out_w.get(), err_w.get(), lower_files ? &tool_files : nullptr};
    // The turn's processes are known by its abort flag, which lives as long
    // as the turn.
    std::optional<KeptShell> kept = start_kept_shell(spec, cancel.get());
    if (!kept)
        return std::unexpected(ToolError::Io);
    const int status_r = kept->status_fd;
    out_w.reset();
    err_w.reset();
    set_nonblocking(out_r.get());
    set_nonblocking(err_r.get());
    set_nonblocking(status_r);

    BashResult result;
    bool out_open = true, err_open = true;
    int status = 0;
    size_t status_got = 0;
    for (;;) {
        if (cancel && cancel->load()) {
            end_kept_shell(*kept);
            return std::unexpected(ToolError::Aborted);
        }
        // The keeper writes the shell's wait status when the shell ends; the
        // pipe's end without it means the keeper itself is gone.
        ssize_t got =
            ::read(status_r, reinterpret_cast<char*>(&status) + status_got, sizeof status - status_got);
        if (got > 0) {
            status_got += static_cast<size_t>(got);
            if (status_got == sizeof status)
                break;
            continue;
        }
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            end_kept_shell(*kept);
            return std::unexpected(ToolError::Io);
        }
        pollfd fds[3];
        nfds_t n = 0;
        fds[n++] = {status_r, POLLIN, 0};
        if (out_open)
            fds[n++] = {out_r.get(), POLLIN, 0};
        if (err_open)
            fds[n++] = {err_r.get(), POLLIN, 0};
        ::poll(fds, n, 10);
        if (out_open)
            out_open = drain_fd(out_r.get(), &result.stdout_text);
        if (err_open)
            err_open = drain_fd(err_r.get(), nullptr);
    }
    if (out_open)
        drain_fd(out_r.get(), &result.stdout_text);
    // What the shell left in the background lives on under its keeper until
    // the turn ends.
    shell_returned(*kept);
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!text::is_valid_utf8(result.stdout_text))
        result.stdout_text.clear();
    return result;
}

} // namespace mirel_server::tools::sandbox
