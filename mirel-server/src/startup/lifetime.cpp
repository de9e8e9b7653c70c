#include "startup/lifetime.h"

#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "system/fs_atomic.h"

namespace mirel_server {

namespace {

std::atomic<bool> g_signalled{false};
// The flag a shutdown signal raises; never freed once given.
std::atomic<StopFlag*> g_stop{nullptr};

extern "C" void note_shutdown_signal(int) {
    const int saved = errno;
    g_signalled.store(true);
    if (StopFlag* stop = g_stop.load())
        stop->raise();
    errno = saved;
}

} // namespace

void install_shutdown_signals() {
    struct sigaction sa {};
    sa.sa_handler = note_shutdown_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

void stop_on_shutdown_signal(std::shared_ptr<StopFlag> stop) {
    // Kept for good: the handler may use the flag at any moment from now on.
    static std::shared_ptr<StopFlag> kept;
    kept = std::move(stop);
    g_stop.store(kept.get());
    // A signal that came before the flag was known.
    if (g_signalled.load())
        kept->raise();
}

bool shutdown_signal_received() {
    return g_signalled.load();
}

std::expected<void, std::string> follow_parent(long parent_pid) {
    // In this order: a parent that dies after the check still sends the signal.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
    if (static_cast<long>(::getppid()) != parent_pid)
        return std::unexpected("the process that started the engine (pid " + std::to_string(parent_pid) +
                               ") is no longer its parent");
    return {};
}

std::expected<void, std::string> lock_engine_home(const std::filesystem::path& engine_home) {
    if (!ensure_dir(engine_home, 0700))
        return {};
    const std::filesystem::path file = engine_home / kEngineLockFileName;
    // Never closed: the lock lasts as long as the process. Not inherited by
    // the shells of tools, which could otherwise keep it after the engine.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0)
        return {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        char other[32] = {};
        (void)!::pread(fd, other, sizeof other - 1, 0);
        ::close(fd);
        if (err != EWOULDBLOCK)
            return {};
        std::string pid;
        for (const char* c = other; *c >= '0' && *c <= '9'; ++c)
            pid += *c;
        return std::unexpected("another engine is already running on this engine home" +
                               (pid.empty() ? std::string() : " (pid " + pid + ")"));
    }
    // Written over the last holder's number and cut to length only when
    // that was longer: emptying the file first would free its block and
    // allocate one again, a journal transaction (and on a file system that
    // discards, a discard) on every start.
    const std::string mine = std::to_string(::getpid()) + "\n";
    struct stat st {};
    if (::pwrite(fd, mine.data(), mine.size(), 0) == static_cast<ssize_t>(mine.size()) &&
        ::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(mine.size()))
        (void)!::ftruncate(fd, static_cast<off_t>(mine.size()));
    return {};
}

} // namespace mirel_server
