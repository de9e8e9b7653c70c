#include "tools/process_groups.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "tools/fd.h"

namespace mirel_server::tools::sandbox {

namespace {

constexpr size_t kGroupSlots = 256;
std::array<std::atomic<pid_t>, kGroupSlots> g_groups{};

// Calls visit(pid, state, ppid, pgrp) for each process listed in /proc, in
// the order the folder gives, until visit returns false. False when /proc
// cannot be read.
template <class Visit>
bool for_each_process(Visit&& visit) {
    DIR* d = ::opendir("/proc");
    if (!d)
        return false;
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
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (!close || std::sscanf(close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3)
            continue;
        if (!visit(static_cast<pid_t>(std::atol(e->d_name)), state, ppid, pgrp))
            break;
    }
    ::closedir(d);
    return true;
}

// True while a member of the group is running. Members that have ended but
// wait for a reaper (orphans whose new parent reaps slowly) do not count:
// they hold nothing and take no signal.
bool group_has_live_members(pid_t group) {
    if (::kill(-group, 0) != 0 && errno == ESRCH)
        return false;
    bool live = false;
    const bool listed = for_each_process([&](pid_t, char state, long, long pgrp) {
        live = pgrp == group && state != 'Z';
        return !live;
    });
    return !listed || live;
}

// ---- the guardian ----
//
// A child of the engine in a process group of its own (so that a signal to
// the engine's group spares it), holding the read end of a pipe whose only
// write end is the engine's. Each message is one pid_t: a group to end, or
// its negation when the group has gone. At end of file, which comes when
// the engine has died however it died, it ends every group still listed.

std::mutex g_guardian_mu;
int g_guardian_fd = -1; // write end; -1 while there is no guardian

// Runs in the forked guardian: async-signal-safe calls only.
[[noreturn]] void guard(int in) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_NAME, "mirel-guardian", 0, 0, 0);
    for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE, SIGQUIT})
        ::signal(sig, SIG_IGN);
    ::close_range(0, static_cast<unsigned>(in) - 1, 0);
    ::close_range(static_cast<unsigned>(in) + 1, ~0U, 0);
    pid_t listed[kGroupSlots] = {};
    for (;;) {
        pid_t msg = 0;
        ssize_t n = ::read(in, &msg, sizeof msg);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(sizeof msg))
            break;
        if (msg > 0) {
            for (auto& slot : listed) {
                if (slot == 0) {
                    slot = msg;
                    break;
                }
            }
        } else {
            for (auto& slot : listed) {
                if (slot == -msg)
                    slot = 0;
            }
        }
    }
    for (pid_t g : listed) {
        if (g > 0)
            ::kill(-g, SIGKILL);
    }
    ::_exit(0);
}

// Under g_guardian_mu: sends one message; a guardian that has gone is
// replaced (once) by a new one that is told every listed group.
void tell_guardian_locked(pid_t msg, bool may_replace = true);

bool start_guardian_locked() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0)
        return false;
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(p[0]);
        ::close(p[1]);
        return false;
    }
    if (pid == 0)
        guard(p[0]);
    ::close(p[0]);
    g_guardian_fd = p[1];
    for (auto& slot : g_groups) {
        pid_t g = slot.load();
        if (g > 0)
            tell_guardian_locked(g, false);
    }
    return true;
}

void tell_guardian_locked(pid_t msg, bool may_replace) {
    if (g_guardian_fd < 0)
        return;
    for (;;) {
        ssize_t n = ::write(g_guardian_fd, &msg, sizeof msg);
        if (n == static_cast<ssize_t>(sizeof msg))
            return;
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // The guardian is gone (EPIPE: SIGPIPE is ignored by the engine).
    ::close(g_guardian_fd);
    g_guardian_fd = -1;
    if (msg > 0 && may_replace)
        start_guardian_locked();
}

void tell_guardian(pid_t msg) {
    std::lock_guard lock(g_guardian_mu);
    tell_guardian_locked(msg);
}

// ---- children the engine waits for itself, and orphans ----

std::mutex g_children_mu;
// Set once the first shell is about to start: before that the engine has no
// child and no group to end, and a look through /proc is all cost.
std::atomic<bool> g_children_possible{false};
std::set<pid_t> g_awaited; // shells whose exit status their run_bash takes

// Reaps every ended child nobody else waits for: orphans a command left
// behind, reparented to the engine as their subreaper.
void reap_orphans() {
    std::lock_guard lock(g_children_mu);
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
            return;
        // An awaited shell is reaped by its own waiter, soon; what has ended
        // behind it waits for the next round.
        if (g_awaited.count(info.si_pid))
            return;
        int status;
        ::waitpid(info.si_pid, &status, WNOHANG);
    }
}

// Ends the engine's children other than the awaited shells (which belong
// to listed groups) and the guardian: orphans that left their group.
void kill_other_children() {
    const pid_t self = ::getpid();
    for_each_process([&](pid_t pid, char state, long ppid, long) {
        if (ppid != self || state == 'Z')
            return true;
        char path[64];
        char comm[32] = {};
        std::snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
        Fd cfd(::open(path, O_RDONLY | O_CLOEXEC));
        if (cfd.ok())
            (void)::read(cfd.get(), comm, sizeof comm - 1);
        if (std::strncmp(comm, "mirel-guardian", 14) != 0)
            ::kill(pid, SIGKILL);
        return true;
    });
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

} // namespace

void register_group(pid_t g) {
    for (auto& slot : g_groups) {
        pid_t cur = slot.load();
        // Drop groups that have no member left.
        if (cur != 0 && ::kill(-cur, 0) != 0 && errno == ESRCH && slot.compare_exchange_strong(cur, 0))
            tell_guardian(-cur);
    }
    for (auto& slot : g_groups) {
        pid_t expected = 0;
        if (slot.compare_exchange_strong(expected, g)) {
            tell_guardian(g);
            return;
        }
    }
}

void unregister_group(pid_t g) {
    for (auto& slot : g_groups) {
        pid_t cur = g;
        if (slot.compare_exchange_strong(cur, 0))
            tell_guardian(-g);
    }
}

pid_t fork_awaited_child() {
    // Held across fork, so that the reaper cannot take the new child's
    // status between its birth and its listing.
    std::lock_guard lock(g_children_mu);
    pid_t pid = ::fork();
    if (pid > 0)
        g_awaited.insert(pid);
    return pid;
}

void awaited_child_reaped(pid_t pid) {
    std::lock_guard lock(g_children_mu);
    g_awaited.erase(pid);
}

void install_group_cleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_children_possible.store(true);
        // What a command leaves in the background stays the engine's child.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
        {
            std::lock_guard lock(g_guardian_mu);
            start_guardian_locked();
        }
        try {
            std::thread([] {
                for (;;) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    reap_orphans();
                }
            }).detach();
        } catch (const std::system_error&) {
            // Without the reaper, ended orphans wait as zombies until exit.
        }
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
            awaited_child_reaped(child);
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
    awaited_child_reaped(child);
    unregister_group(group);
}

void end_all_process_groups() {
    if (!g_children_possible.load())
        return;
    kill_registered_groups();
    kill_other_children();
}
} // namespace mirel_server::tools::sandbox
