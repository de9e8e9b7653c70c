#include "tools/process_groups.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace mirel_server::tools::sandbox {

namespace {

// ---- the keeper ------------------------------------------------------------
//
// Runs in a child forked from the (threaded) engine: only system calls and
// plain code on its own memory, no allocation, no locks.

// The keeper's end of the socket pair it shares with the engine: the shell's
// wait status goes out on it; its end of file (the engine closed its end,
// or died) means: end everything.
constexpr int kLinkFd = 3;

// Signals a keeper ignores (a signal to the engine's group or session must
// not end it before it has ended what it keeps); the shell gets them back,
// and SIGXFSZ, which the engine ignores, as well: tools under a file-size
// limit expect the default.
constexpr int kIgnoredSignals[] = {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};

void sleep_ms(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

long now_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// The processes of the system as (pid, parent) pairs, read from /proc
// without allocating. Room for more processes than a desktop runs; beyond
// it, the next round sees the rest.
constexpr size_t kMaxProcesses = 32768;
pid_t g_pids[kMaxProcesses];
pid_t g_parents[kMaxProcesses];
bool g_mine[kMaxProcesses];

struct Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

long parse_long(const char* s, const char** end) {
    long v = 0;
    bool neg = false;
    if (*s == '-') {
        neg = true;
        ++s;
    }
    while (*s >= '0' && *s <= '9')
        v = v * 10 + (*s++ - '0');
    *end = s;
    return neg ? -v : v;
}

// The parent of `pid` from /proc/<pid>/stat ("pid (comm) state ppid ..."),
// 0 when it cannot be read. The name may hold spaces and brackets: the
// fields follow its last ')'.
pid_t parent_of(const char* pid_text) {
    char path[64] = "/proc/";
    size_t n = 6;
    for (const char* p = pid_text; *p && n < sizeof path - 8; ++p)
        path[n++] = *p;
    std::memcpy(path + n, "/stat", 6);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[512];
    ssize_t got = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (got <= 0)
        return 0;
    buf[got] = '\0';
    const char* close = nullptr;
    for (const char* p = buf; *p; ++p) {
        if (*p == ')')
            close = p;
    }
    if (!close || !close[1] || !close[2] || !close[3] || !close[4])
        return 0;
    const char* end = nullptr;
    return static_cast<pid_t>(parse_long(close + 4, &end)); // past ") S "
}

// Calls `visit(name, pid)` for every process in /proc (`name` is its
// folder's name), reading the folder without allocating.
template <class Visit> void for_each_process(Visit&& visit) {
    int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    alignas(8) char buf[8192];
    for (;;) {
        long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (n <= 0)
            break;
        for (long off = 0; off < n;) {
            auto* e = reinterpret_cast<Dirent64*>(buf + off);
            off += e->d_reclen;
            if (e->d_name[0] < '0' || e->d_name[0] > '9')
                continue;
            const char* end = nullptr;
            visit(e->d_name, static_cast<pid_t>(parse_long(e->d_name, &end)));
        }
    }
    ::close(dir);
}

// Sends `sig` to every descendant of this process; the number signalled.
size_t signal_descendants(int sig) {
    size_t count = 0;
    for_each_process([&](const char* name, pid_t pid) {
        if (count == kMaxProcesses)
            return;
        g_pids[count] = pid;
        g_parents[count] = parent_of(name);
        g_mine[count] = false;
        ++count;
    });
    // Marks descendants generation by generation until nothing changes.
    const pid_t self = ::getpid();
    bool grew = true;
    while (grew) {
        grew = false;
        for (size_t i = 0; i < count; ++i) {
            if (g_mine[i])
                continue;
            bool child = g_parents[i] == self;
            for (size_t j = 0; !child && j < count; ++j)
                child = g_mine[j] && g_pids[j] == g_parents[i];
            if (child) {
                g_mine[i] = true;
                grew = true;
            }
        }
    }
    size_t signalled = 0;
    for (size_t i = 0; i < count; ++i) {
        if (g_mine[i] && ::kill(g_pids[i], sig) == 0)
            ++signalled;
    }
    return signalled;
}

// Reaps every ended child; reports the shell's status once. True while the
// keeper has children at all.
bool reap_children(pid_t shell, bool& shell_reported) {
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(-1, &status, WNOHANG);
        if (r > 0) {
            if (r == shell && !shell_reported) {
                shell_reported = true;
                ssize_t w;
                do {
                    w = ::write(kLinkFd, &status, sizeof status);
                } while (w < 0 && errno == EINTR);
            }
            continue;
        }
        if (r == 0)
            return true;
        if (errno == EINTR)
            continue;
        return errno != ECHILD;
    }
}

// Ends every descendant: SIGTERM, up to 1.5 s for them to go, then SIGKILL
// round after round (each round finds what the last one's victims left,
// now the keeper's children) until the keeper has no child left.
[[noreturn]] void end_everything(pid_t shell, bool shell_reported) {
    signal_descendants(SIGTERM);
    const long deadline = now_ms() + 1500;
    while (reap_children(shell, shell_reported) && now_ms() < deadline)
        sleep_ms(10);
    while (reap_children(shell, shell_reported)) {
        signal_descendants(SIGKILL);
        sleep_ms(5);
    }
    ::_exit(0);
}

[[noreturn]] void keep(const ShellSpec& spec, int link) {
    ::setpgid(0, 0);
    for (int sig : kIgnoredSignals)
        ::signal(sig, SIG_IGN);
    ::signal(SIGCHLD, SIG_DFL);
    // Orphans of the shell's processes come to the keeper, not the engine.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
        ::_exit(127);
    // Descriptors: the shell's three at 0-2 (standard input from the null
    // device, opened here), the link at 3, nothing else (above all no other
    // keeper's link, whose end of file must come when the engine closes it).
    // The engine's descriptors go first: an engine at its limit leaves the
    // keeper none free for what follows.
    int keep_fds[3] = {spec.stdout_fd, spec.stderr_fd, link};
    std::sort(std::begin(keep_fds), std::end(keep_fds));
    unsigned from = 0;
    for (int fd : keep_fds) {
        if (static_cast<unsigned>(fd) > from)
            ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
        from = static_cast<unsigned>(fd) + 1;
    }
    ::close_range(from, ~0U, 0);
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int moved[4] = {null, spec.stdout_fd, spec.stderr_fd, link};
    for (int& fd : moved) {
        fd = ::fcntl(fd, F_DUPFD, 16);
        if (fd < 0)
            ::_exit(127);
    }
    for (int i = 0; i < 4; ++i) {
        if (::dup2(moved[i], i) < 0)
            ::_exit(127);
    }
    ::close_range(4, ~0U, 0);

    const pid_t keeper = ::getpid();
    pid_t shell = ::fork();
    if (shell < 0)
        ::_exit(127);
    if (shell == 0) {
        ::setpgid(0, 0);
        // The shell itself goes with a keeper that is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != keeper)
            ::_exit(127);
        ::close_range(3, ~0U, 0);
        if (spec.files)
            (void)::setrlimit(RLIMIT_NOFILE, spec.files);
        for (int sig : kIgnoredSignals)
            ::signal(sig, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::chdir(spec.cwd) != 0)
            ::_exit(127);
        ::execve(spec.argv[0], spec.argv, spec.envp);
        ::_exit(127);
    }
    ::setpgid(shell, shell);
    // The shell's output pipes are the shell's alone: the engine sees their
    // end when the shell's processes close them.
    null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int i = 0; i < 3; ++i) {
        if (null >= 0)
            ::dup2(null, i);
        else
            ::close(i);
    }
    if (null > 2)
        ::close(null);

    bool shell_reported = false;
    for (;;) {
        pollfd p{kLinkFd, POLLIN, 0};
        int r = ::poll(&p, 1, 20);
        if (r > 0)
            end_everything(shell, shell_reported);
        if (!reap_children(shell, shell_reported))
            ::_exit(0); // the shell has ended and left nothing behind
    }
}

// ---- the engine's side -----------------------------------------------------

struct Keeper {
    pid_t pid;
    int link; // the engine's end; its end of file ends the keeper's processes
    const void* owner;
    bool shut = false; // link shut down, to be closed by the shell's waiter
};

// The lists are never destroyed: the reaper thread runs until the process
// ends, after the destructors of statics have run.
std::mutex g_mu;
std::vector<Keeper>& g_keepers = *new std::vector<Keeper>;
// Keepers whose exit status the engine takes itself (while their shell runs).
std::vector<pid_t>& g_awaited = *new std::vector<pid_t>;
std::atomic<bool> g_started{false};

bool awaited_locked(pid_t pid) {
    return std::find(g_awaited.begin(), g_awaited.end(), pid) != g_awaited.end();
}

// Under g_mu: ends the links of the keepers `pick` chooses and forgets
// them. The link of a keeper whose shell another thread still waits on is
// that thread's to close (it reads it): it is only shut down here, which
// ends the keeper's processes and the waiter's read alike, and closed when
// the waiter is done (`by_waiter`).
template <class Pick> void release_locked(Pick&& pick, bool by_waiter = false) {
    std::erase_if(g_keepers, [&](Keeper& k) {
        if (!pick(k))
            return false;
        if (!by_waiter && awaited_locked(k.pid)) {
            if (!k.shut)
                ::shutdown(k.link, SHUT_RDWR);
            k.shut = true;
            return false;
        }
        ::close(k.link);
        return true;
    });
}

// Reaps every ended child nobody else waits for: keepers whose shell has
// returned, and orphans of a keeper that was itself killed.
void reap_orphans() {
    std::lock_guard lock(g_mu);
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
            return;
        // An awaited keeper is reaped by its own waiter, soon; what has
        // ended behind it waits for the next round.
        if (awaited_locked(info.si_pid))
            return;
        int status;
        ::waitpid(info.si_pid, &status, WNOHANG);
        release_locked([&](const Keeper& k) { return k.pid == info.si_pid; });
    }
}

// Waits up to `ms` for `pid` (a child) to end; true when it was reaped.
bool wait_child(pid_t pid, long ms) {
    const long deadline = now_ms() + ms;
    for (;;) {
        int status;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        if (now_ms() >= deadline)
            return false;
        sleep_ms(5);
    }
}

// SIGKILL to every child of the engine that is not a keeper: processes a
// killed keeper left, which came to the engine as their subreaper.
void kill_strays() {
    std::vector<pid_t> keepers;
    {
        std::lock_guard lock(g_mu);
        for (const auto& k : g_keepers)
            keepers.push_back(k.pid);
        keepers.insert(keepers.end(), g_awaited.begin(), g_awaited.end());
    }
    const pid_t self = ::getpid();
    for_each_process([&](const char* name, pid_t pid) {
        if (parent_of(name) == self && std::find(keepers.begin(), keepers.end(), pid) == keepers.end())
            ::kill(pid, SIGKILL);
    });
}

} // namespace

void install_group_cleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_started.store(true);
        // What a killed keeper leaves stays the engine's child.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
        try {
            std::thread([] {
                for (;;) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    reap_orphans();
                }
            }).detach();
        } catch (const std::system_error&) {
            // Without the reaper, ended keepers wait as zombies until exit.
        }
    });
}

std::optional<KeptShell> start_kept_shell(const ShellSpec& spec, const void* owner) {
    // One socket pair serves both ways (the status out, the end in): a
    // command costs the engine as few descriptors as it can, which an engine
    // near its limit needs.
    int link[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0)
        return std::nullopt;
    pid_t pid;
    {
        // Held across fork, so that the reaper cannot take the keeper's
        // status between its birth and its listing.
        std::lock_guard lock(g_mu);
        pid = ::fork();
        if (pid == 0)
            keep(spec, link[1]);
        if (pid > 0) {
            g_awaited.push_back(pid);
            g_keepers.push_back({pid, link[0], owner});
        }
    }
    ::close(link[1]);
    if (pid < 0) {
        ::close(link[0]);
        return std::nullopt;
    }
    return KeptShell{pid, link[0]};
}

void shell_returned(const KeptShell& shell) {
    std::lock_guard lock(g_mu);
    std::erase(g_awaited, shell.keeper);
    // A command outside any turn keeps nothing past its own end, nor one
    // whose processes were ended while it ran.
    release_locked([&](const Keeper& k) { return k.pid == shell.keeper && (k.owner == nullptr || k.shut); },
                   true);
}

void end_kept_shell(const KeptShell& shell) {
    {
        std::lock_guard lock(g_mu);
        release_locked([&](const Keeper& k) { return k.pid == shell.keeper; }, true);
    }
    // The keeper needs about 1.5 s for processes that ignore SIGTERM; one
    // that does not end in far more than that is not doing its job.
    if (!wait_child(shell.keeper, 10000)) {
        ::kill(shell.keeper, SIGKILL);
        wait_child(shell.keeper, 10000);
        kill_strays();
    }
    std::lock_guard lock(g_mu);
    std::erase(g_awaited, shell.keeper);
}

void end_kept_processes(const void* owner) {
    if (!g_started.load() || owner == nullptr)
        return;
    std::lock_guard lock(g_mu);
    release_locked([&](const Keeper& k) { return k.owner == owner; });
}

void end_all_process_groups() {
    if (!g_started.load())
        return;
    std::vector<pid_t> keepers;
    {
        std::lock_guard lock(g_mu);
        for (const auto& k : g_keepers)
            keepers.push_back(k.pid);
        release_locked([](const Keeper&) { return true; });
    }
    // Each keeper ends its processes at once; together they take about as
    // long as the slowest (1.5 s for a process that ignores SIGTERM).
    const long deadline = now_ms() + 3000;
    for (pid_t k : keepers) {
        const long left = deadline - now_ms();
        if (left > 0)
            wait_child(k, left);
    }
    kill_strays();
}

} // namespace mirel_server::tools::sandbox
