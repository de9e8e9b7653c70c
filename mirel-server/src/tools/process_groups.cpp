#include "tools/process_groups.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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
#include <thread>

#include "tools/fd.h"

namespace mirel_server::tools::sandbox {

namespace {

constexpr size_t kGroupSlots = 256;
std::array<std::atomic<pid_t>, kGroupSlots> g_groups{};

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

} // namespace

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
} // namespace mirel_server::tools::sandbox
